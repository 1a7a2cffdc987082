#include "workbench/uAppEntry.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uIniFile.h"
#include "infra/uProcessSettings.h"
#include "infra/uSettingsDir.h"
#include "platform/uQuitSignals.h"
#include "reflash/uIniReflo.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

int ModelArgument(const QStringList& AArgs) {
    if (AArgs.size() < 2) return -1;
    bool ok = false;
    const int value = AArgs.at(1).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

bool UdpArgument(const QStringList& AArgs) {
    return AArgs.size() > 2 && AArgs.at(2) == QLatin1String("--udp");
}

namespace {

// At the end there is no window left to show a failed write in: it goes to stderr.
void SaveSettingsOrSay() {
    if (!SaveAndFreeProcessSettings(GetCfgIniPath())) ReportWriteFailureAtExit(LastWriteError());
}

} // namespace

int RunConfigToolWith(const QStringList& AArgs, const TVariant& AVariant, TEntryHooks AHooks) {
    if (!AHooks.Window.StartProgram)
        AHooks.Window.StartProgram = [](const QString& p, const QStringList& a) {
            return QProcess::startDetached(p, a, QFileInfo(p).absolutePath());
        };
    RegisterRefloSettings();
    SetSettingsFolder(AVariant.sFolder);
    CreateProcessSettings(GetCfgIniPath());
    const int argument = ModelArgument(AArgs);
    if (argument == 0) {
        // Hand over to the launcher; a launcher that cannot be started is not reported.
        AHooks.Window.StartProgram(LauncherPath(), {QStringLiteral("0")});
        SaveSettingsOrSay();
        return 0;
    }
    if (argument > 0 && AVariant.KnowsModel(argument)) iSelect = argument;
    if (AVariant.RegisterTexts) AVariant.RegisterTexts();

    auto window = std::make_unique<TfrmMain>(AVariant, AHooks.Window);
    if (AHooks.WindowCreated) AHooks.WindowCreated(*window);
    window->show();
    if (UdpArgument(AArgs)) window->StartInNetworkOperation();
    const int rc = AHooks.RunLoop ? AHooks.RunLoop(*window) : QApplication::exec();
    // Settings first, then the window (which writes Language.ini and SoftCfg.ini as it goes).
    SaveSettingsOrSay();
    window.reset();
    return rc;
}

int RunConfigTool(int argc, char** argv, const TVariant& AVariant) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(AVariant.sDesktopId);
    QuitOnTerminationSignals();
    return RunConfigToolWith(QCoreApplication::arguments(), AVariant);
}
