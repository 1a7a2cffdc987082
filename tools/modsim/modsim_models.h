#pragma once
// The command tables of the simulated module: one table per model (modsim_models.cpp), each word with its
// access, factory default and value forms, as the tools' parameter panels use them.

#include "tools/modsim/modsim_values.h"

#include <QString>

#include <vector>

enum class TSimAccess {
    saFirmware,  // read only; answers the firmware version (VER)
    saRead,      // read only; answers the stored value (NID on variant A)
    saReadWrite, // query and set
};

struct TSimWord {
    QString sWord;
    TSimAccess Access = TSimAccess::saReadWrite;
    QString sDefault;               // factory value as comma text
    std::vector<TSimValue> Values;  // one form per comma-separated value of a set
    bool bMasterSlave = false;      // needs firmware SimMasterSlaveMinVersion or newer, else ERR-2
    TSimCrossCheck CrossCheck = {}; // optional rule between the values
};

struct TSimModel {
    int iModel = 0;
    QString sName;           // "RN3X-A", ...
    QString sVariant;        // "A" or "B"
    QString sDefaultVersion; // firmware version when --version is not given
    std::vector<TSimWord> Words;

    // The word (letter case ignored) or null when this model does not have it.
    const TSimWord* Find(const QString& AsWord) const;
};

// Firmware before this version answers the master/slave words (RSNUM, TMODE, SLOT) with ERR-2; the tools
// then say "check the firmware version", as the panel's firmware note warns.
inline const QString SimMasterSlaveMinVersion = QStringLiteral("V1.0.2");

// Actions every model takes without parameters: leave configuration mode, restart, factory defaults.
inline const QStringList SimActionWords = {QStringLiteral("ENTM"), QStringLiteral("Z"),
                                           QStringLiteral("RELD")};

// Model 1 to 4, or null.
const TSimModel* SimModel(int AiModel);
