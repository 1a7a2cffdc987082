#include "infra/uIniOpt.h"

#include "infra/uGlobals.h"

namespace {
const QString Section = QStringLiteral("AT");
}

void TIniOpt::LoadSettings(const TIniFile* Ini) {
    if (!Ini) return;
    FATUartSendIntervalMs =
        Ini->ReadInteger(Section, QStringLiteral("ATUartSendIntervalMs"), DefaultUartSendIntervalMs);
    FATUdpSendIntervalMs =
        Ini->ReadInteger(Section, QStringLiteral("ATUdpSendIntervalMs"), DefaultUdpSendIntervalMs);
    FATMaxReSendNum = Ini->ReadInteger(Section, QStringLiteral("ATMaxReSendNum"), 3);
    FATWaitModuleRespond = Ini->ReadBool(Section, QStringLiteral("WaitModuleRespond"), bWaitModuleRespond);
    FATShowStream = Ini->ReadBool(Section, QStringLiteral("ShowStream"), bShowStream);
    SetATLogMaxMiB(Ini->ReadInteger(Section, QStringLiteral("LogMaxMiB"), DefaultLogMaxMiB));
    FATLogToFile = Ini->ReadBool(Section, QStringLiteral("LogToFile"), false);
    FATLogFile = Ini->ReadString(Section, QStringLiteral("LogFile"), QString());
    SetATLogFileMaxMiB(Ini->ReadInteger(Section, QStringLiteral("LogFileMaxMiB"), DefaultLogFileMaxMiB));
    FATPlanFile = Ini->ReadString(Section, QStringLiteral("PlanFile"), QString());
}

void TIniOpt::SaveSettings(TIniFile* Ini) const {
    if (!Ini) return;
    Ini->WriteInteger(Section, QStringLiteral("ATUartSendIntervalMs"), FATUartSendIntervalMs);
    Ini->WriteInteger(Section, QStringLiteral("ATUdpSendIntervalMs"), FATUdpSendIntervalMs);
    Ini->WriteInteger(Section, QStringLiteral("ATMaxReSendNum"), FATMaxReSendNum);
    Ini->WriteBool(Section, QStringLiteral("ShowStream"), bShowStream);
    Ini->WriteInteger(Section, QStringLiteral("LogMaxMiB"), FATLogMaxMiB);
    Ini->WriteBool(Section, QStringLiteral("LogToFile"), FATLogToFile);
    Ini->WriteString(Section, QStringLiteral("LogFile"), FATLogFile);
    Ini->WriteInteger(Section, QStringLiteral("LogFileMaxMiB"), FATLogFileMaxMiB);
    Ini->WriteString(Section, QStringLiteral("PlanFile"), FATPlanFile);
}
