/*
 * Runs the launcher from loading its settings to saving them. RunLauncherWith fills in missing
 * hooks, reads the settings into iHomeSelect and bAutoSelect, and asks DirectModel whether a model
 * is already settled. If so, StartTool finds the program through ToolCommand, checks the file and
 * starts it; otherwise, or when that fails, the window takes over and calls StartTool with the
 * same start hook. Loading has to come first, since DirectModel's arguments and the window both
 * depend on those variables.
 */
#include "launcher/uLauncherEntry.h"

#include "infra/uCommon.h"
#include "launcher/uIniHomepage.h"

#include "infra/uIniFile.h"
#include "platform/uDiagnostics.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>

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
    // Two models share each program, so the number tells the tool which one is meant: 3 and 4 both
    // start LoRa-B, with "3" or "4" as argument.
    ACommand.Args = QStringList{QString::number(AiModel)};
    return true;
}

namespace {

// The launcher has no language menu: its messages follow the system's language, as the tools' first
// start does.
QString LauncherText(const char* AsEnglish, const char* AsChinese) {
    return QString::fromUtf8(QLocale().language() == QLocale::Chinese ? AsChinese : AsEnglish);
}

} // namespace

bool StartTool(int AiModel, const TFrmmain::TStartProgram& AStartProgram, QString* AsWhy) {
    TToolCommand command;
    // An index without a tool leaves AsWhy untouched; the window stays open only when it gets a
    // reason, so here it closes without a message.
    if (!ToolCommand(AiModel, command)) return false;
    const QString program = QDir::cleanPath(GetAppPath() + command.sProgram);
    const QFileInfo info(program);
    // AStartProgram is the last link of this chain, so nothing is started unless the file passed
    // the tests before it. An empty why stands for success.
    QString why;
    if (!info.exists())
        why = LauncherText("the program does not exist", "程序不存在");
    else if (!info.isFile())
        why = LauncherText("it is not a program file", "它不是程序文件");
    else if (!info.isExecutable())
        why = LauncherText("it is not executable (chmod +x)", "它没有执行权限 (chmod +x)");
    else if (!AStartProgram(program, command.Args))
        why = LauncherText("the system could not start it", "系统无法启动它");
    if (why.isEmpty()) return true;
    qCWarning(lcLauncher).noquote() << "cannot start" << program << ":" << why;
    // Both values go in with one arg call, so a "%2" inside the path is not taken for a place
    // marker.
    if (AsWhy)
        *AsWhy = LauncherText("Cannot start %1:\n%2", "无法启动 %1：\n%2")
                     .arg(QDir::toNativeSeparators(program), why);
    return false;
}

// An argument decides alone: "3" gives 3, while "7" or "abc" gives 0 and opens the window even
// with the automatic choice on.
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
            // Started detached, the tool lives on after the launcher has saved its settings and
            // ended.
            return QProcess::startDetached(p, a, QFileInfo(p).absolutePath());
        };
    if (!AHooks.Message)
        AHooks.Message = [](const QString& AsText) {
            QMessageBox::warning(nullptr, QStringLiteral("Orvex-LoRa"), AsText);
        };
    gIniHomepage.LoadFromFile(GetCfgIniPath());
    int rc = 0;
    // A start from the command line or the automatic choice leaves both settings as they were. When the
    // tool cannot be started the user is told why and may choose again.
    QString why;
    const int model = DirectModel(AArgs, iHomeSelect, bAutoSelect);
    if (model == 0 || !StartTool(model, AHooks.StartProgram, &why)) {
        if (!why.isEmpty()) AHooks.Message(why);
        TFrmmain window(AHooks.StartProgram, AHooks.Message);
        window.show();
        rc = AHooks.RunLoop ? AHooks.RunLoop(window) : QApplication::exec();
    }
    if (!gIniHomepage.SaveToFile(GetCfgIniPath()))
        std::fprintf(stderr, "Orvex_LoRa: settings not saved: %s\n", qPrintable(LastWriteError()));
    return rc;
}
