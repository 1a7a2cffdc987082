#pragma once
// Section "AT" of Cfg.ini.

#include <QString>

#include "infra/uIniSection.h"

class TIniOpt : public TIniSection<TIniOpt> {
public:
    void LoadSettings(const TIniFile* Ini);
    void SaveSettings(TIniFile* Ini) const;

    int ATUartSendIntervalMs() const { return FATUartSendIntervalMs; }
    void SetATUartSendIntervalMs(int A) { FATUartSendIntervalMs = A; }
    int ATUdpSendIntervalMs() const { return FATUdpSendIntervalMs; }
    void SetATUdpSendIntervalMs(int A) { FATUdpSendIntervalMs = A; }
    int ATMaxReSendNum() const { return FATMaxReSendNum; }
    void SetATMaxReSendNum(int A) { FATMaxReSendNum = A; }
    bool ATWaitModuleRespond() const { return FATWaitModuleRespond; }
    void SetATWaitModuleRespond(bool A) { FATWaitModuleRespond = A; }
    bool ATShowStream() const { return FATShowStream; }
    void SetATShowStream(bool A) { FATShowStream = A; }
    // The most text the window's log holds, in MiB (LogMaxMiB; 256 unless set, and for a value below 1);
    // past it the oldest entries go.
    int ATLogMaxMiB() const { return FATLogMaxMiB; }
    void SetATLogMaxMiB(int A) { FATLogMaxMiB = A > 0 ? A : DefaultLogMaxMiB; }
    qint64 LogByteLimit() const { return qint64(FATLogMaxMiB) << 20; }

    // The log also written to a file as it is logged (LogToFile, LogFile), a new file begun past
    // LogFileMaxMiB MiB (64 unless set, and for a value below 1).
    bool ATLogToFile() const { return FATLogToFile; }
    void SetATLogToFile(bool A) { FATLogToFile = A; }
    QString ATLogFile() const { return FATLogFile; }
    void SetATLogFile(const QString& A) { FATLogFile = A; }
    int ATLogFileMaxMiB() const { return FATLogFileMaxMiB; }
    void SetATLogFileMaxMiB(int A) { FATLogFileMaxMiB = A > 0 ? A : DefaultLogFileMaxMiB; }

    // The plan file last applied or exported into (PlanFile), where the next file dialog starts.
    QString ATPlanFile() const { return FATPlanFile; }
    void SetATPlanFile(const QString& A) { FATPlanFile = A; }

    static constexpr int DefaultLogMaxMiB = 256;
    static constexpr int DefaultLogFileMaxMiB = 64;

private:
    int FATUartSendIntervalMs = 1200;
    int FATUdpSendIntervalMs = 1000;
    int FATMaxReSendNum = 3;
    bool FATWaitModuleRespond = true;
    bool FATShowStream = true;
    int FATLogMaxMiB = DefaultLogMaxMiB;
    bool FATLogToFile = false;
    QString FATLogFile;
    int FATLogFileMaxMiB = DefaultLogFileMaxMiB;
    QString FATPlanFile;
};
