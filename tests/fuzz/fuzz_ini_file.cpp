// Settings files (Cfg.ini, SoftCfg.ini) edited by hand: any bytes, then every value form read back.
#include "infra/uIniFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TIniFile ini(QStringLiteral("/nonexistent/fuzz.ini"));
    ini.LoadText(bytes);
    for (const QString& section : ini.Sections())
        for (const QString& key : ini.Keys(section)) {
            (void)ini.ReadString(section, key, QString());
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
        }
    return 0;
}
