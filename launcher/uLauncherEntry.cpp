#include "launcher/uLauncherEntry.h"

#include "infra/uCommon.h"
#include "launcher/uIniHomepage.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

bool ToolCommand(int AiModel, TToolCommand& ACommand) {
    switch (AiModel) {
    case 1:
    case 2:
        ACommand.sProgram = QStringLiteral("LoRa-A/Orvex-LoRa-A");
        break;
    case 3:
    case 4:
        ACommand.sProgram = QStringLiteral("LoRa-B/Orvex-LoRa-B");
        break;
    default:
        return false;
    }
    ACommand.Args = QStringList{QString::number(AiModel)};
    return true;
}

bool StartTool(int AiModel, const TFrmmain::TStartProgram& AStartProgram) {
    TToolCommand command;
    if (!ToolCommand(AiModel, command)) return false;
    return AStartProgram(GetAppPath() + command.sProgram, command.Args);
}

int DirectModel(const QStringList& AArgs, int AiSelect, bool AbAutoSelect) {
    if (AArgs.size() >= 2) {
        bool ok = false;
        const int model = AArgs.at(1).trimmed().toInt(&ok, 10);
        return ok && model >= 1 && model <= 4 ? model : 0;
    }
    return AbAutoSelect && AiSelect >= 1 && AiSelect <= 4 ? AiSelect : 0;
}

int RunLauncherWith(const QStringList& AArgs, TLauncherHooks AHooks) {
    if (!AHooks.StartProgram)
        AHooks.StartProgram = [](const QString& p, const QStringList& a) {
            return QProcess::startDetached(p, a, QFileInfo(p).absolutePath());
        };
    gIniHomepage.LoadFromFile(GetCfgIniPath());
    int rc = 0;
    // A start from the command line or the automatic choice leaves both settings as they were.
    if (const int model = DirectModel(AArgs, iHomeSelect, bAutoSelect); model != 0) {
        StartTool(model, AHooks.StartProgram);
    } else {
        TFrmmain window(AHooks.StartProgram);
        window.show();
        rc = AHooks.RunLoop ? AHooks.RunLoop(window) : QApplication::exec();
    }
    gIniHomepage.SaveToFile(GetCfgIniPath());
    return rc;
}
