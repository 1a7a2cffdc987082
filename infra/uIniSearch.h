#pragma once
// Section "Search" of Cfg.ini: the search word and port of network operation.

#include "infra/uGlobals.h"

#include <QString>

#include "infra/uIniSection.h"

class TIniSearch : public TIniSection<TIniSearch> {
public:
    void LoadSettings(const TIniFile* Ini);
    void SaveSettings(TIniFile* Ini) const;

    QString SearchWord() const { return FSearchWord; }
    void SetSearchWord(const QString& A) { FSearchWord = A; }
    int SearchPort() const { return FSearchPort; }
    void SetSearchPort(int A) { FSearchPort = A; }
    // The most devices the search answers make (key MaxDevices, 1 to 65536). Read only: the key is kept as
    // a user wrote it, and a file without it gets none.
    int MaxDevices() const { return FMaxDevices; }
    void SetMaxDevices(int A) { FMaxDevices = A; }

    static constexpr int MaxMaxDevices = 65536;

private:
    QString FSearchWord = DefaultSearchWord;
    int FSearchPort = DefaultSearchPort;
    int FMaxDevices = DefaultMaxDevices;
};
