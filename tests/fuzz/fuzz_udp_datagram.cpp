// Datagrams from the network: the input is cut into datagrams at every 0xFF byte; the first byte of each
// names the sender (one of four peers), the rest is the datagram as it came. The network transceiver routes
// each: a known peer to reply matching, an unknown one to the search-answer parser. Found devices are read
// (their queues refilled and stepped) between datagrams; with no binding nothing leaves.
#include "link/uModelCmds.h"
#include "link/uUdpTrx.h"

#include "tests/fuzz/uFuzzApp.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    EnsureFuzzApp();

    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TUdpTrx trx;
    trx.SendTimer()->stop();
    trx.SetDevModel(1);
    trx.RegisterOnRcvQuery([](TDevice*, TQueryOrder* o) { (void)o->Params()->sParamsQueried.size(); });
    for (const QByteArray& datagram : bytes.split('\xFF')) {
        const int peer = datagram.isEmpty() ? 0 : static_cast<unsigned char>(datagram[0]) % 4;
        const TSocketBinding binding{QStringLiteral("10.9.0.1"),
                                     QStringLiteral("10.9.0.%1").arg(10 + peer / 2), 48899,
                                     static_cast<std::uint16_t>(48899 + peer % 2), 0};
        trx.UDPRead(datagram.mid(1), binding);
        for (int i = 0; i < trx.Devices()->Count(); ++i)
            QueueAllQueries(trx.Devices()->Items(i));
        trx.tmrSendTimer();
    }
    return 0;
}
