// Orvex_LoRa: the launcher that starts the configuration tool for the chosen model.

#include "infra/uCommon.h"
#include "infra/uSettingsDir.h"
#include "launcher/uLauncherEntry.h"
#include "platform/uCrashHandler.h"
#include "platform/uQuitSignals.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("orvex-lora"));
    const QString program = QCoreApplication::applicationFilePath();
    // The report goes where the settings go: an installed launcher's folder is not the user's.
    InstallCrashHandler(QFile::encodeName(SettingsDir().sDir).toStdString(),
                        QFileInfo(program).fileName().toStdString(),
                        GetFileVersionText(program).toStdString());
    QuitOnTerminationSignals();
    return RunLauncherWith(QCoreApplication::arguments());
}
