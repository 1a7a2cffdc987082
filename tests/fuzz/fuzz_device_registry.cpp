// The device registry under network traffic: the input is cut into datagrams at every 0xFF byte; the first
// byte of each names where it came from (two local addresses, three peer addresses, two peer ports), the
// rest is the datagram as it came: search answers, replies, junk. A first byte of 0xFE clears the list
// instead, 0xFD starts a search (out of both local addresses) and 0xFC ends its wait. The registry holds at
// most six devices. Found devices are read between datagrams. After each step the registry must hold: at
// most the cap; every device found by its key unless another module took its address, which no other
// device holds; every MAC, and every MAC on a local address, found by one lookup as the first device that
// has it; every name and version within its cap.
#include "infra/uLogSinks.h"
#include "link/uModelCmds.h"
#include "link/uUdpTrx.h"

#include "tests/fuzz/uFuzzApp.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int Cap = 6;

void Require(bool AbHolds) {
    if (!AbHolds) std::abort();
}

void CheckRegistry(const TDevices& ADevs) {
    Require(ADevs.Count() <= Cap);
    for (int i = 0; i < ADevs.Count(); ++i) {
        TDevice* dev = ADevs.Items(i);
        Require(ADevs.Contains(dev));
        const bool taken = dev->Reach == TReach::rhAddressTaken;
        Require(ADevs.HoldsKey(dev) != taken);
        Require(taken == !dev->DsAddressTakenBy.isEmpty());
        TDevice* firstOfMac = nullptr;
        TDevice* firstOnNet = nullptr;
        for (int j = 0; j <= i; ++j) {
            TDevice* other = ADevs.Items(j);
            if (other->DsMac != dev->DsMac) continue;
            if (!firstOfMac) firstOfMac = other;
            if (!firstOnNet && other->BindIP() == dev->BindIP()) firstOnNet = other;
        }
        Require(ADevs.GetDevByMac(dev->DsMac) == firstOfMac);
        Require(ADevs.GetDevByNetMac(dev->BindIP(), dev->DsMac) == firstOnNet);
        Require(dev->DsName.size() <= MaxIdentityField && dev->DsVer.size() <= MaxIdentityField);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    EnsureFuzzApp();

    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TUdpTrx trx;
    trx.SendTimer()->stop();
    trx.SetDevModel(1);
    trx.SetMaxDevices(Cap);
    trx.CreatLogCtrl(std::make_shared<TRecordingLogSink>());
    for (const QByteArray& datagram : bytes.split('\xFF')) {
        const int from = datagram.isEmpty() ? 0 : static_cast<unsigned char>(datagram[0]);
        if (from == 0xFE) {
            trx.SetCurrentDev(nullptr);
            trx.Devices()->Clear();
            continue;
        }
        if (from == 0xFD || from == 0xFC) {
            if (from == 0xFD)
                trx.SearchSent({QStringLiteral("10.9.0.1"), QStringLiteral("10.9.0.2")});
            else
                trx.EndSearch();
            CheckRegistry(*trx.Devices());
            continue;
        }
        const TSocketBinding binding{QStringLiteral("10.9.0.%1").arg(1 + from % 2),
                                     QStringLiteral("10.9.0.%1").arg(10 + from / 2 % 3), 48899,
                                     static_cast<std::uint16_t>(48899 + from / 6 % 2), from % 2};
        trx.UDPRead(datagram.mid(1), binding);
        CheckRegistry(*trx.Devices());
        for (int i = 0; i < trx.Devices()->Count(); ++i)
            if (trx.Devices()->Items(i)->Queue().IsEmpty()) QueueAllQueries(trx.Devices()->Items(i));
        trx.tmrSendTimer();
    }
    return 0;
}
