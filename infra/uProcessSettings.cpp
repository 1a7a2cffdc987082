#include "infra/uProcessSettings.h"

std::unique_ptr<TIniOpt> gIniOpt;
std::unique_ptr<TIniSearch> gIniSearch;
std::unique_ptr<TIniSys> gIniSys;
std::unique_ptr<TIniReflo> gIniReflo;

namespace {

template <class T> void CreateLoaded(std::unique_ptr<T>& AObj, const QString& AsPath) {
    AObj = std::make_unique<T>();
    AObj->LoadFromFile(AsPath);
}

template <class T> bool SaveAndFree(std::unique_ptr<T>& AObj, const QString& AsPath) {
    if (!AObj) return true;
    const bool ok = AObj->SaveToFile(AsPath);
    AObj.reset();
    return ok;
}

} // namespace

void CreateProcessSettings(const QString& AsCfgIniPath) {
    CreateLoaded(gIniOpt, AsCfgIniPath);
    CreateLoaded(gIniReflo, AsCfgIniPath);
    CreateLoaded(gIniSearch, AsCfgIniPath);
    CreateLoaded(gIniSys, AsCfgIniPath);
}

bool SaveAndFreeProcessSettings(const QString& AsCfgIniPath) {
    bool ok = SaveAndFree(gIniSys, AsCfgIniPath);
    ok = SaveAndFree(gIniSearch, AsCfgIniPath) && ok;
    ok = SaveAndFree(gIniReflo, AsCfgIniPath) && ok;
    ok = SaveAndFree(gIniOpt, AsCfgIniPath) && ok;
    return ok;
}
