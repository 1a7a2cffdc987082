#pragma once
// Developer diagnostics: one logging category per subsystem, silent below warnings by default.
// Switch them on with QT_LOGGING_RULES, e.g. QT_LOGGING_RULES="orvex.*.debug=true".

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPlatformSerial) // orvex.platform.serial: the port component
Q_DECLARE_LOGGING_CATEGORY(lcPlatformNet)    // orvex.platform.net: local addresses, UDP port owners
Q_DECLARE_LOGGING_CATEGORY(lcPlatformJobs)   // orvex.platform.jobs: the job scheduler
Q_DECLARE_LOGGING_CATEGORY(lcPlatformProc)   // orvex.platform.process: console programs on a terminal
Q_DECLARE_LOGGING_CATEGORY(lcLinkTrx)        // orvex.link.trx: queue steps, sends, resends, matches
Q_DECLARE_LOGGING_CATEGORY(lcLinkSerial)     // orvex.link.serial: port control and serial transceiver
Q_DECLARE_LOGGING_CATEGORY(lcLinkUdp)        // orvex.link.udp: UDP server and network transceiver
Q_DECLARE_LOGGING_CATEGORY(lcLinkPlan)       // orvex.link.plan: modules brought to a plan, step by step
Q_DECLARE_LOGGING_CATEGORY(lcInfraSettings)  // orvex.infra.settings: settings and language files
Q_DECLARE_LOGGING_CATEGORY(lcReflashServer)  // orvex.reflash.server: upgrade-mode packet, BOOTP
Q_DECLARE_LOGGING_CATEGORY(lcReflashTftp)    // orvex.reflash.tftp: TFTP transfers
Q_DECLARE_LOGGING_CATEGORY(lcReflashUpgrade) // orvex.reflash.upgrade: one module's upgrade steps
Q_DECLARE_LOGGING_CATEGORY(lcWorkbench)      // orvex.workbench: the main window's concerns
Q_DECLARE_LOGGING_CATEGORY(lcWorkbenchLog)   // orvex.workbench.log: the log box (clears, searches, saves)
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)        // orvex.plugins: plug-in loading and notifications
Q_DECLARE_LOGGING_CATEGORY(lcPluginReflo)    // orvex.plugins.reflo: the serial firmware upgrade window
Q_DECLARE_LOGGING_CATEGORY(lcLauncher)       // orvex.launcher

// What the exception being handled says, for a diagnostic line; call it only inside a catch block.
QString CurrentExceptionText();
