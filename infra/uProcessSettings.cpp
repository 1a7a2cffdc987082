/*
 * Merges the built-in sections with the registered ones, ordered by rank, then walks that order
 * forward to create and load, and backward to save and free. Each walk builds the list anew, so
 * every registration must be done before the first walk.
 */
#include "infra/uProcessSettings.h"

#include <algorithm>
#include <vector>

std::unique_ptr<TIniOpt> gIniOpt;
std::unique_ptr<TIniSearch> gIniSearch;
std::unique_ptr<TIniSys> gIniSys;

namespace {

// Built on first use, so registrars in other libraries may run before this file's statics.
std::vector<TProcessSettingsSection>& Registered() {
    static std::vector<TProcessSettingsSection> sections;
    return sections;
}

std::vector<TProcessSettingsSection> SectionsByRank() {
    std::vector<TProcessSettingsSection> all{ProcessSettingsSectionOf(gIniOpt, psrOpt),
                                             ProcessSettingsSectionOf(gIniSearch, psrSearch),
                                             ProcessSettingsSectionOf(gIniSys, psrSys)};
    all.insert(all.end(), Registered().begin(), Registered().end());
    // Stable, so sections of equal rank keep the order they were added in, built-in ones first. A
    // registered section of rank 20 lands between psrOpt (10) and psrSearch (30).
    std::stable_sort(
        all.begin(), all.end(),
        [](const TProcessSettingsSection& a, const TProcessSettingsSection& b) { return a.iRank < b.iRank; });
    return all;
}

} // namespace

bool RegisterProcessSettingsSection(TProcessSettingsSection ASection) {
    Registered().push_back(std::move(ASection));
    return true;
}

void CreateProcessSettings(const QString& AsCfgIniPath) {
    for (const TProcessSettingsSection& s : SectionsByRank())
        s.CreateLoaded(AsCfgIniPath);
}

bool SaveAndFreeProcessSettings(const QString& AsCfgIniPath) {
    const std::vector<TProcessSettingsSection> sections = SectionsByRank();
    bool ok = true;
    // The save stands left of &&, so a section is still saved and freed after an earlier one
    // failed.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
        ok = it->SaveAndFree(AsCfgIniPath) && ok;
    return ok;
}
