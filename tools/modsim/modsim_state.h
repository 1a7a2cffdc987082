#pragma once
// The simulated module's settings in a file (--state FILE): a small JSON object,
//   {"model": 1, "params": {"CH": "65", "WMODE": "TRANS", ...}, "version": "V1.1.0"}
// written whole to a temporary file and renamed over the old one after every change. "version" is there
// once a network upgrade installed a firmware.

#include <QList>
#include <QMap>
#include <QString>

struct TSimState {
    int iModel = 0;
    QMap<QString, QString> Params;
    QString sVersion; // installed by a network upgrade; empty: none
};

// A missing file is no error: AbFound is false and the state is empty (factory defaults).
bool SimLoadState(const QString& AsPath, TSimState& AState, bool& AbFound, QString& AsError);
bool SimSaveState(const QString& AsPath, const TSimState& AState, QString& AsError);

// What one module received in a run (--stats): search words answered, and each command word counted as
// TSimModule::CommandCounts does. Written at exit as {"modules": [{"ip", "port", "mac", "searches",
// "commands": {"VER": 1, "CH=": 1, ...}}, ...]}.
struct TSimStats {
    QString sIp;
    int iPort = 0;
    QString sMac;
    int iSearches = 0;
    QMap<QString, int> Commands;
};
bool SimSaveStats(const QString& AsPath, const QList<TSimStats>& AStats, QString& AsError);
