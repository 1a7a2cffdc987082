// What the simulated module takes from the network: the input is cut into datagrams at every 0xFF byte and
// fed to a module of the model the first byte names; each datagram is executed line by line.
#include "tools/modsim/modsim_module.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    const int model = bytes.isEmpty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 4;
    TSimOptions options;
    options.bEcho = model % 2 == 0;
    options.iDropEvery = 3;
    TSimModule module(*SimModel(model), options);
    for (const QByteArray& datagram : bytes.mid(1).split('\xFF'))
        for (const TSimAnswer& a : module.FeedDatagram(datagram))
            (void)a.Data.size();
    return 0;
}
