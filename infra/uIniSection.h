#pragma once
// What every settings section class has besides its own keys: opening the file, loading or saving
// the section, closing it. The class gives LoadSettings and SaveSettings.

#include "infra/uIniFile.h"

template <class TSection> class TIniSection {
public:
    void LoadFromFile(const QString& FileName) {
        const TIniFile ini(FileName);
        static_cast<TSection*>(this)->LoadSettings(&ini);
    }
    // False when the file could not be written; the old file is then left as it was.
    bool SaveToFile(const QString& FileName) const {
        TIniFile ini(FileName);
        static_cast<const TSection*>(this)->SaveSettings(&ini);
        return ini.UpdateFile();
    }
};
