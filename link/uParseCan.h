#pragma once
// Status reports of gateway modules: an 8-byte packet AA 00 cmd v3 v2 v1 v0 55, given as hex text.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class TDevice;

struct TrCanStatus {
    bool bValid = false;
    std::uint8_t CanCmd = 0;
    std::uint32_t CanValue = 0;
};

using TRcvCanStatusEvent = std::function<void(TDevice* ADev, std::uint8_t ACanCmd, std::uint32_t ACanValue)>;

class IParseCan {
public:
    virtual ~IParseCan() = default;
    virtual TrCanStatus GetCanStatus(const QString& AsText) = 0;
};

class TCanStatusParse : public IParseCan {
public:
    // The 8 raw bytes of a status packet as they come over the network: AA 00 cmd v3 v2 v1 v0 55.
    static bool IsStatusPacket(const QByteArray& AData);
    // Spaces anywhere are ignored; anything but a well-formed packet gives bValid false.
    TrCanStatus GetCanStatus(const QString& AsText) override;
};
