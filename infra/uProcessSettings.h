#pragma once
// The settings objects every tool holds for its whole run: created and loaded from Cfg.ini before the
// main window exists, saved in reverse order and freed after its message loop has ended.
//
// The sections of this library are built in; a library with a section of its own (the upgrade library's
// "Reflo") registers it with a rank that fixes its place in the order.

#include "infra/uIniOpt.h"
#include "infra/uIniSearch.h"
#include "infra/uIniSys.h"

#include <QString>

#include <functional>
#include <memory>

extern std::unique_ptr<TIniOpt> gIniOpt;
extern std::unique_ptr<TIniSearch> gIniSearch;
extern std::unique_ptr<TIniSys> gIniSys;

// One process-wide section: loaded in rising rank, saved (and freed) in falling rank.
struct TProcessSettingsSection {
    int iRank = 0;
    std::function<void(const QString& AsPath)> CreateLoaded;
    std::function<bool(const QString& AsPath)> SaveAndFree; // false when the save failed
};

// Ranks of the sections; in a fresh Cfg.ini the sections stand in falling rank (the save order).
enum TProcessSettingsRank { psrOpt = 10, psrReflo = 20, psrSearch = 30, psrSys = 40 };

// Adds a section; call before CreateProcessSettings (a static registrar does it at program start).
bool RegisterProcessSettingsSection(TProcessSettingsSection ASection);

// The section held in AObj, of a class with LoadFromFile and SaveToFile.
template <class T> TProcessSettingsSection ProcessSettingsSectionOf(std::unique_ptr<T>& AObj, int AiRank) {
    return {AiRank,
            [&AObj](const QString& AsPath) {
                AObj = std::make_unique<T>();
                AObj->LoadFromFile(AsPath);
            },
            [&AObj](const QString& AsPath) {
                if (!AObj) return true;
                const bool ok = AObj->SaveToFile(AsPath);
                AObj.reset();
                return ok;
            }};
}

// Creates every section in rising rank (gIniOpt, the registered ones, gIniSearch, gIniSys), each loaded from
// AsCfgIniPath.
void CreateProcessSettings(const QString& AsCfgIniPath);
// Saves every section in falling rank to AsCfgIniPath, freeing each after its save. False when any save
// failed (the file then keeps what the last good save left).
bool SaveAndFreeProcessSettings(const QString& AsCfgIniPath);
