#pragma once
// Serial ports that programs announce without a driver behind them (the simulated module's
// pseudo-terminals): a symbolic link per port in one well-known folder, which the port list also scans.
//
// The folder is $ORVEX_PORTS_DIR when set, else $XDG_RUNTIME_DIR/orvex-ports, else /tmp/orvex-ports-<uid>.

#include <QString>
#include <QStringList>

QString AnnouncedPortsDir();
// Creates the folder if needed and a link named AsName to AsDevice; returns the link's path or empty.
QString AnnouncePort(const QString& AsName, const QString& AsDevice);
void WithdrawPort(const QString& AsLinkPath);
// Paths of the announced ports whose target still exists, sorted by name. Stale links are removed.
QStringList AnnouncedPorts();
