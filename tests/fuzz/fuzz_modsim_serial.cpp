// What the simulated module takes from the serial line: the input is cut into blocks at every 0xFF byte and
// fed to a module whose model and modes the first byte names, a quiet gap after each block; the handshake
// and the command lines of configuration mode run on whatever arrives.
#include "tools/modsim/modsim_module.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const unsigned char first = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes[0]);
    TSimOptions options;
    options.bEcho = (first & 4) != 0;
    options.bStartInConfig = (first & 8) != 0;
    options.bNoHandshakeInConfig = (first & 16) != 0;
    options.iDropEvery = 3;
    TSimModule module(*SimModel(1 + first % 4), options);
    qint64 now = 0;
    for (const QByteArray& block : bytes.mid(1).split('\xFF')) {
        for (const TSimAnswer& a : module.Feed(block, now))
            (void)a.Data.size();
        now += 25;
        for (const TSimAnswer& a : module.EndBlock(now))
            (void)a.Data.size();
    }
    return 0;
}
