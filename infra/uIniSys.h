#pragma once
// Section "System" of Cfg.ini: the language, and the process-wide model index and serial port name.

#include <QString>

#include "infra/uIniSection.h"

class TIniSys : public TIniSection<TIniSys> {
public:
    void LoadSettings(const TIniFile* Ini);
    void SaveSettings(TIniFile* Ini) const;

    int SystemLocale() const { return FSystemLocale; }
    void SetSystemLocale(int A) { FSystemLocale = A; }

private:
    int FSystemLocale = -1;
};
