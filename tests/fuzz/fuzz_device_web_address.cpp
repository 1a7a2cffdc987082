// The web address the device list opens for a module: built from the address the module's search answer
// gave, which is outside bytes. Whatever came, the result is empty or "http://" with four decimal numbers.
#include "link/uParseImpl.h"
#include "workbench/uDeviceList.h"

#include <QHostAddress>

#include <cstdint>

namespace {

void Check(const QString& AsIp) {
    const QString url = DeviceWebAddress(AsIp);
    if (url.isEmpty()) return;
    const QString host = url.mid(7);
    if (!url.startsWith(QLatin1String("http://")) || QHostAddress(host).toString() != host ||
        QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
    Check(QString::fromLatin1(bytes));
    Check(QString::fromUtf8(bytes));
    // As it arrives: a search answer that becomes a device.
    TMultiOrderParse parser(QStringLiteral("Orvex.Find"));
    TDevices devices;
    const TSocketBinding binding{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.7"), 48899, 48899, 0};
    parser.AddNewDev(&devices, QString::fromLatin1(bytes) + QStringLiteral(",02000A09000A,N,V1"), binding);
    parser.AddNewDev(&devices, QString::fromUtf8(bytes), binding);
    for (int i = 0; i < devices.Count(); ++i)
        Check(devices.Items(i)->DsIp);
    return 0;
}
