#pragma once
// The settings objects every tool holds for its whole run: created and loaded from Cfg.ini before the
// main window exists, saved in reverse order and freed after its message loop has ended.

#include "infra/uIniOpt.h"
#include "infra/uIniSearch.h"
#include "infra/uIniSys.h"

#include "reflash/uIniReflo.h"

#include <QString>

#include <memory>

extern std::unique_ptr<TIniOpt> gIniOpt;
extern std::unique_ptr<TIniSearch> gIniSearch;
extern std::unique_ptr<TIniSys> gIniSys;
extern std::unique_ptr<TIniReflo> gIniReflo;

// Creates gIniOpt, gIniReflo, gIniSearch, gIniSys in that order, each loaded from AsCfgIniPath.
void CreateProcessSettings(const QString& AsCfgIniPath);
// Saves gIniSys, gIniSearch, gIniReflo, gIniOpt in that order to AsCfgIniPath, freeing each after its
// save. False when any save failed (the file then keeps what the last good save left).
bool SaveAndFreeProcessSettings(const QString& AsCfgIniPath);
