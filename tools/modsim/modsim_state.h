#pragma once
// The simulated module's settings in a file (--state FILE): a small JSON object,
//   {"model": 1, "params": {"CH": "65", "WMODE": "TRANS", ...}}
// written whole to a temporary file and renamed over the old one after every change.

#include <QMap>
#include <QString>

struct TSimState {
    int iModel = 0;
    QMap<QString, QString> Params;
};

// A missing file is no error: AbFound is false and the state is empty (factory defaults).
bool SimLoadState(const QString& AsPath, TSimState& AState, bool& AbFound, QString& AsError);
bool SimSaveState(const QString& AsPath, const TSimState& AState, QString& AsError);
