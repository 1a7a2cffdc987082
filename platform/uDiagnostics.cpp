#include "platform/uDiagnostics.h"

#include <exception>

Q_LOGGING_CATEGORY(lcPlatformSerial, "orvex.platform.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformNet, "orvex.platform.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformJobs, "orvex.platform.jobs", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformProc, "orvex.platform.process", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkTrx, "orvex.link.trx", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkSerial, "orvex.link.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkUdp, "orvex.link.udp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkPlan, "orvex.link.plan", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInfraSettings, "orvex.infra.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReflashServer, "orvex.reflash.server", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReflashTftp, "orvex.reflash.tftp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReflashUpgrade, "orvex.reflash.upgrade", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWorkbench, "orvex.workbench", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWorkbenchLog, "orvex.workbench.log", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlugins, "orvex.plugins", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPluginReflo, "orvex.plugins.reflo", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLauncher, "orvex.launcher", QtWarningMsg)

QString CurrentExceptionText() {
    try {
        // Rethrows the current exception to find its type, so this may only be called while one is
        // being handled; otherwise throw ends the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}
