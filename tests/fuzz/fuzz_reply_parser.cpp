// Replies from a module: the input is cut into received blocks at every 0xFF byte and fed to a
// transceiver whose device has a query, a set and a restart queued; send ticks run between blocks.
#include "tests/unit/link/uTestTrx.h"

#include "tests/fuzz/uFuzzApp.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    EnsureFuzzApp();

    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    TTestTrx trx;
    TDevice* dev = trx.Devices()->Add();
    dev->DbChecked = true;
    dev->Orders().AddQuery(QStringLiteral("VER"));
    dev->Orders().AddSave(QStringLiteral("CH"), QStringLiteral("17"));
    dev->Orders().AddManager(QStringLiteral("Z"));
    for (int i = 0; i < dev->Orders().Count(); ++i)
        dev->Enqueue(dev->Orders().Items(i));
    trx.RegisterOnRcvQuery([](TDevice*, TQueryOrder* o) { (void)o->Params()->sParamsQueried.size(); });
    trx.tmrSendTimer();
    for (const QByteArray& block : bytes.split('\xFF')) {
        trx.PerformParseOrder(dev, QString::fromLatin1(block));
        trx.tmrSendTimer();
    }
    return 0;
}
