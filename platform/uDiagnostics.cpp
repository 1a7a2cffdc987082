#include "platform/uDiagnostics.h"

Q_LOGGING_CATEGORY(lcPlatformSerial, "orvex.platform.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformNet, "orvex.platform.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformJobs, "orvex.platform.jobs", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkTrx, "orvex.link.trx", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkSerial, "orvex.link.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLinkUdp, "orvex.link.udp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInfraSettings, "orvex.infra.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReflashServer, "orvex.reflash.server", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReflashTftp, "orvex.reflash.tftp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWorkbench, "orvex.workbench", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlugins, "orvex.plugins", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLauncher, "orvex.launcher", QtWarningMsg)
