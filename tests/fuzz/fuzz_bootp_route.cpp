// BOOTP requests as they arrive at port 67, through the server's acceptance and its routing to three
// upgrades running at once, mixed with TFTP read requests, transfer ends, count-down ticks and closed
// windows. Whatever arrives, a BOOTP reply goes only to an upgrade's own module (or, with the MAC not
// verified, to one module with the file's tag), never to two modules in one attempt; the file is granted
// once per attempt, to the address the reply gave, after it; success needs the end of the granted transfer;
// the upgrade-mode packet goes again only until a module has been answered.
//
// Input: a sequence of records, each starting with a byte whose value modulo 5 picks the event:
//   0 BOOTP: flags, then either raw bytes (flags bit 6: a length byte and up to 255 bytes, padded with zeros
//     to 300) or a module's request (MAC and tag picked by the flags) with up to 7 byte edits (position,
//     value); flags bit 0: sent from an address (not 0.0.0.0:68), bit 1: arrived on another network
//   1 read request: address byte, port byte     2 transfer end: address byte, port byte, success byte
//   3 tick: seconds byte                         4 close and restart: which upgrade

#include "infra/uRichEditCtrl.h"
#include "reflash/uRefloMachine.h"
#include "reflash/uRefloSvr.h"
#include "uFuzzApp.h"

#include <QIODevice>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

void Check(bool AbHolds) {
    if (!AbHolds) __builtin_trap();
}

class TDiscardSink : public ILogSink {
public:
    void AppendEntry(const TLogEntry&) override {}
    qint64 LineCount() const override { return 0; }
    void Clear() override {}
};

const QString LocalIp = QStringLiteral("10.9.0.1");
constexpr int LocalInterface = 2;
const std::array<QString, 4> Ips = {QStringLiteral("10.9.0.10"), QStringLiteral("10.9.0.11"),
                                    QStringLiteral("10.9.0.12"), QStringLiteral("10.9.0.99")};
const std::array<QString, 4> Macs = {QStringLiteral("02000A09000A"), QStringLiteral("02000A09000B"),
                                     QStringLiteral("02000A09000C"), QStringLiteral("DEADBEEF0001")};
const std::array<QByteArray, 3> Tags = {QByteArrayLiteral("R3XA"), QByteArrayLiteral("R52B"),
                                        QByteArrayLiteral("\n\x01\xff ")};

// One upgrade as the server sees it, with what it did recorded for the checks.
class TFuzzUpgrade : public IObserver_Reflo {
public:
    TRefloMachine Machine;
    int iModule = 0;
    bool bNoChkMac = false;
    QByteArray Tag;
    int iReplies = 0;  // in the request being routed
    QString sReplyMac; // whom it answered then
    int iGrants = 0;   // in this attempt
    bool bGranted = false;
    QString sAnswered; // the MAC this attempt answered

    void Start(qint64 AiNowMs) {
        TRefloMachine::TStart s;
        s.Image = {QStringLiteral("fw.bin"), Tag + "payload", 11, QString()};
        s.sMac = Macs[static_cast<size_t>(iModule)];
        s.sDevIp = Ips[static_cast<size_t>(iModule)];
        s.sSvrIp = LocalIp;
        s.iSvrInterface = LocalInterface;
        s.bNoChkMac = bNoChkMac;
        Check(Machine.Start(s, AiNowMs).bSendUpMode);
        iGrants = 0;
        bGranted = false;
        sAnswered.clear();
    }

    void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override {
        const TRefloMachine::TAnswer a = Machine.BootpRequest(ABootpPkt, ABinding, 0);
        if (!a.BootpReply) return;
        ++iReplies;
        const QString mac = ABootpPkt.MacText();
        sReplyMac = mac;
        Check(TRefloMachine::IsModuleSender(ABinding) && ABinding.iInterfaceIndex == LocalInterface);
        Check(ABootpPkt.FirmwareTag() == Tag && (mac == Machine.DevMac() || bNoChkMac));
        Check(sAnswered.isEmpty() || sAnswered == mac);
        sAnswered = mac;
        const std::optional<TBootpPacket> reply = TBootpPacket::FromBytes(*a.BootpReply);
        Check(reply && reply->ulYIAddr == *WireIpv4(Machine.DevIp()) && reply->MacText() == mac);
    }
    void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override {
        const bool before = Machine.Outcome() == TRefloMachine::TOutcome::roSucceeded;
        Machine.TransferEnded(Success, PeerInfo);
        if (!before && Machine.Outcome() == TRefloMachine::TOutcome::roSucceeded)
            Check(Success && bGranted && PeerInfo == Machine.TransferPeer());
    }
    void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess, std::unique_ptr<QIODevice>&,
                        QString& AsRefusal) override {
        const bool waited = Machine.State() == TRefloMachine::TState::rsWaitTftp;
        const TRefloMachine::TAnswer a = Machine.ReadRequest(PeerInfo);
        if (!a.bGrant) {
            if (!a.sWhy.isEmpty()) AsRefusal = a.sWhy;
            return;
        }
        Check(!GrantAccess && waited && PeerInfo.sPeerIp == Machine.DevIp() && !sAnswered.isEmpty());
        Check(++iGrants == 1);
        bGranted = true;
        GrantAccess = true;
    }
    void HandleTftpUdpRead(const QByteArray&, const TUdpBindingInfo&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&) override { return true; }
    QString GetDevIp() override { return Machine.DevIp(); }
    bool GetbEnable() override { return Machine.Running(); }
    void SetbEnable(bool) override {}
    TBootpClaim ClaimBootp(const TBootpPacket& ABootpPkt, const TUdpBindingInfo& ABinding) override {
        return Machine.Claim(ABootpPkt, ABinding);
    }
};

QByteArray ModuleRequest(const QString& AsMac, const QByteArray& ATag) {
    QByteArray b(TBootpPacket::Size, '\0');
    b[0] = 1;
    b[1] = 1;
    b[2] = 6;
    b.replace(28, 6, QByteArray::fromHex(AsMac.toLatin1()));
    b.replace(44, 4, ATag);
    return b;
}

struct TReader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool More() const { return p < end; }
    std::uint8_t Byte() { return p < end ? *p++ : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    EnsureFuzzApp();
    static TRefloSvr server([] {
        return std::vector<TLocalAddr>{{LocalIp, "10.9.255.255", "v0", LocalInterface, 16}};
    });
    static const bool logging = [] {
        server.CreatLogCtrl(std::make_shared<TDiscardSink>());
        return true;
    }();
    (void)logging;

    std::array<TFuzzUpgrade, 3> upgrades;
    upgrades[0].iModule = 0, upgrades[0].bNoChkMac = true, upgrades[0].Tag = Tags[0];
    upgrades[1].iModule = 1, upgrades[1].bNoChkMac = false, upgrades[1].Tag = Tags[0];
    upgrades[2].iModule = 2, upgrades[2].bNoChkMac = true, upgrades[2].Tag = Tags[1];
    qint64 now = 0;
    for (TFuzzUpgrade& u : upgrades) {
        u.Start(now);
        server.RegisterObserver(&u);
    }

    TReader in{AData, AData + ASize};
    while (in.More()) {
        switch (in.Byte() % 5) {
        case 0: {
            const std::uint8_t flags = in.Byte();
            QByteArray datagram;
            if (flags & 0x40) {
                const int n = in.Byte();
                for (int i = 0; i < n && in.More(); ++i)
                    datagram.append(static_cast<char>(in.Byte()));
                if (flags & 0x80) datagram = datagram.leftJustified(TBootpPacket::Size, '\0', true);
            } else {
                datagram = ModuleRequest(Macs[(flags >> 2) & 3], Tags[((flags >> 4) & 3) % Tags.size()]);
                for (int edits = in.Byte() % 8; edits > 0; --edits) {
                    const int at = ((in.Byte() << 8) | in.Byte()) % TBootpPacket::Size;
                    datagram[at] = static_cast<char>(in.Byte());
                }
            }
            const std::optional<TBootpPacket> request = AcceptedBootpRequest(datagram);
            if (!request) break;
            TUdpBindingInfo arrival{LocalIp, 67, (flags & 1) ? "10.9.0.77" : "0.0.0.0",
                                    68,      0,  (flags & 2) ? LocalInterface + 1 : LocalInterface};
            std::array<bool, 3> running{};
            for (size_t i = 0; i < upgrades.size(); ++i) {
                upgrades[i].iReplies = 0;
                running[i] = upgrades[i].Machine.Running();
            }
            server.NotifyBootpPkt(*request, arrival);
            int replies = 0;
            for (const TFuzzUpgrade& u : upgrades) {
                replies += u.iReplies;
                // Never the module of another running upgrade.
                for (size_t i = 0; i < upgrades.size(); ++i)
                    if (u.iReplies && &upgrades[i] != &u && running[i])
                        Check(u.sReplyMac != upgrades[i].Machine.DevMac());
            }
            Check(replies <= 1); // one module's request, one answer
            break;
        }
        case 1: {
            const TPeerInfo peer{Ips[in.Byte() % Ips.size()],
                                 static_cast<std::uint16_t>(1000 + in.Byte() % 4)};
            bool grant = false;
            std::unique_ptr<QIODevice> stream;
            server.NotifyReadFile(peer, grant, stream);
            break;
        }
        case 2: {
            const TPeerInfo peer{Ips[in.Byte() % Ips.size()],
                                 static_cast<std::uint16_t>(1000 + in.Byte() % 4)};
            server.NotifyTftpTransferComplete(in.Byte() & 1, peer);
            break;
        }
        case 3:
            now += in.Byte() * 1000;
            for (TFuzzUpgrade& u : upgrades)
                // The upgrade-mode packet goes again only while the module has not been answered.
                if (u.Machine.Tick(now).bSendUpMode)
                    Check(u.Machine.State() == TRefloMachine::TState::rsWaitBootp && u.sAnswered.isEmpty());
            break;
        case 4: {
            TFuzzUpgrade& u = upgrades[in.Byte() % upgrades.size()];
            u.Machine.Close();
            u.Start(now);
            break;
        }
        }
    }
    for (TFuzzUpgrade& u : upgrades)
        server.UnregisterObserver(&u);
    return 0;
}
