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

private:
    QString FSearchWord = DefaultSearchWord;
    int FSearchPort = DefaultSearchPort;
};
