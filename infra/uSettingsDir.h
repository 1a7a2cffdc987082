#pragma once
// Where a program keeps its settings files (Cfg.ini, SoftCfg.ini, Language.ini) and the launcher its crash
// reports: the one place that decides it.
//
// Beside the program when the program's folder can be written (the bundle of ./run, a copy on a USB
// stick): Cfg.ini and Language.ini in the program's folder and SoftCfg.ini in the current directory, as
// always. Otherwise per user, in $XDG_CONFIG_HOME/orvex-lora/<folder>/ (default ~/.config/orvex-lora/),
// <folder> being the program's folder below the program root as in the bundle: none for the launcher,
// "LoRa-A" or "LoRa-B" for a tool. The installed package puts the file PerUserSettingsMark into its program
// root, so that a program run by root, who can write there, does not leave files in /usr either.

#include <QString>

#include <functional>

inline constexpr const char* PerUserSettingsMark = "settings-per-user";

struct TSettingsDir {
    bool bPerUser = false;
    QString sDir;        // where the settings files go, with a trailing '/'
    QString sProgramDir; // the program's folder, with a trailing '/': per user, its files are the defaults
};

// The decision for a program in AsProgramDir that lies at AsFolder below the program root. AsConfigHome is
// $XDG_CONFIG_HOME (used only when it is an absolute path), AsHome the user's home folder. AIsWritable says
// whether this user may write into a folder; by default the system is asked for the effective user.
TSettingsDir LocateSettingsDir(const QString& AsProgramDir, const QString& AsFolder,
                               const QString& AsConfigHome, const QString& AsHome,
                               const std::function<bool(const QString&)>& AIsWritable = {});

// Makes a per-user folder that is missing (mode 0700, like each missing folder above it) and copies
// Cfg.ini and SoftCfg.ini of the program's folder into it where it has none of its own, so the defaults an
// administrator (or a read-only copy of the bundle) left there are where the user starts. Nothing to do
// beside the program. False, with the reason, when the folder cannot be made.
bool PrepareSettingsDir(const TSettingsDir& ADir, QString* AsError = nullptr);

// The running program's folder below the program root; set at start, before the first settings path is
// asked for. Unset means the program root (the launcher).
void SetSettingsFolder(const QString& AsFolder);
// The running program's settings folder: decided, and prepared, at the first call after SetSettingsFolder.
const TSettingsDir& SettingsDir();
