#include "reflash/uIniReflo.h"

#include "infra/uProcessSettings.h"
#include "reflash/uRefloFleet.h"

#include <algorithm>

std::unique_ptr<TIniReflo> gIniReflo;

namespace {
const QString Section = QStringLiteral("Reflo");
} // namespace

void RegisterRefloSettings() {
    // A static local is initialised once, so only the first call registers the section.
    static const bool registered =
        RegisterProcessSettingsSection(ProcessSettingsSectionOf(gIniReflo, psrReflo));
    Q_UNUSED(registered);
}

TIniReflo::TIniReflo() : FiFleetParallel(TRefloFleet::DefaultParallel) {}

void TIniReflo::SetFleetParallel(int A) {
    FiFleetParallel = std::clamp(A, 1, TRefloFleet::MaxParallel);
}

void TIniReflo::LoadSettings(const TIniFile* Ini) {
    if (!Ini) return;
    FRefloDevMac = Ini->ReadString(Section, QStringLiteral("DevMac"), QString());
    FRefloDevIp = Ini->ReadString(Section, QStringLiteral("DevIp"), QString());
    FRefloLoIp = Ini->ReadString(Section, QStringLiteral("LoIp"), QString());
    FRefloPath = Ini->ReadString(Section, QStringLiteral("Path"), QString());
    FRefloChkMac = Ini->ReadBool(Section, QStringLiteral("ChkMac"), true);
    SetFleetParallel(
        Ini->ReadInteger(Section, QStringLiteral("FleetParallel"), TRefloFleet::DefaultParallel));
}

void TIniReflo::SaveSettings(TIniFile* Ini) const {
    if (!Ini) return;
    Ini->WriteString(Section, QStringLiteral("DevMac"), FRefloDevMac);
    Ini->WriteString(Section, QStringLiteral("DevIp"), FRefloDevIp);
    Ini->WriteString(Section, QStringLiteral("LoIp"), FRefloLoIp);
    Ini->WriteString(Section, QStringLiteral("Path"), FRefloPath);
    Ini->WriteBool(Section, QStringLiteral("ChkMac"), FRefloChkMac);
    Ini->WriteInteger(Section, QStringLiteral("FleetParallel"), FiFleetParallel);
}
