#pragma once
// The launcher's Cfg.ini, section "System": the model last chosen in the window and whether to start
// its tool next time without asking. Both values are process-wide variables, not members.

#include "infra/uIniSection.h"

// The model index last chosen in the window (0: none).
extern int iHomeSelect;
// Start the tool for iHomeSelect without showing the window.
extern bool bAutoSelect;

class TIniHomepage : public TIniSection<TIniHomepage> {
public:
    void LoadSettings(const TIniFile* Ini);
    void SaveSettings(TIniFile* Ini) const;
};

extern TIniHomepage gIniHomepage;
