// Orvex_LoRa: the launcher that starts the configuration tool for the chosen model.

#include "infra/uCommon.h"
#include "launcher/uLauncherEntry.h"
#include "platform/uCrashHandler.h"
#include "platform/uQuitSignals.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    InstallCrashHandler(QFileInfo(program).absolutePath().toStdString(),
                        QFileInfo(program).fileName().toStdString(),
                        GetFileVersionText(program).toStdString());
    QuitOnTerminationSignals();
    return RunLauncherWith(QCoreApplication::arguments());
}
