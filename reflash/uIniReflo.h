#pragma once
// Section "Reflo" of Cfg.ini: the last inputs of the network firmware upgrade dialog.

#include "infra/uIniSection.h"

#include <QString>

class TIniReflo : public TIniSection<TIniReflo> {
public:
    void LoadSettings(const TIniFile* Ini);
    void SaveSettings(TIniFile* Ini) const;

    QString RefloDevMac() const { return FRefloDevMac; }
    void SetRefloDevMac(const QString& A) { FRefloDevMac = A; }
    QString RefloDevIp() const { return FRefloDevIp; }
    void SetRefloDevIp(const QString& A) { FRefloDevIp = A; }
    QString RefloLoIp() const { return FRefloLoIp; }
    void SetRefloLoIp(const QString& A) { FRefloLoIp = A; }
    QString RefloPath() const { return FRefloPath; }
    void SetRefloPath(const QString& A) { FRefloPath = A; }
    bool RefloChkMac() const { return FRefloChkMac; }
    void SetRefloChkMac(bool A) { FRefloChkMac = A; }

private:
    QString FRefloDevMac;
    QString FRefloDevIp;
    QString FRefloLoIp;
    QString FRefloPath;
    bool FRefloChkMac = true;
};
