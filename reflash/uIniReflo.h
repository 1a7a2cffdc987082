#pragma once
// Section "Reflo" of Cfg.ini: the last inputs of the network firmware upgrade dialog.

#include "infra/uIniSection.h"

#include <QString>

#include <memory>

class TIniReflo : public TIniSection<TIniReflo> {
public:
    TIniReflo();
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
    // How many modules the fleet upgrade dialog upgrades at a time.
    int FleetParallel() const { return FiFleetParallel; }
    void SetFleetParallel(int A);

private:
    QString FRefloDevMac;
    QString FRefloDevIp;
    QString FRefloLoIp;
    QString FRefloPath;
    bool FRefloChkMac = true;
    int FiFleetParallel;
};

// The process-wide instance: created, loaded and saved with the other settings sections (its rank puts
// it between "AT" and "Search") once a program that carries the upgrade library has registered it.
extern std::unique_ptr<TIniReflo> gIniReflo;
// Adds the section to the process settings; call before CreateProcessSettings. Calling again does nothing.
void RegisterRefloSettings();
