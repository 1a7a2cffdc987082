#pragma once
// "orvex-cli serve": the upgrade server with one observer that grants every TFTP read request with one file
// (from a given byte on), for handing a module a file by hand and for trying TFTP clients against the server.

#include "reflash/uRefloIntf.h"

#include <QString>

#include <cstdio>
#include <functional>

class TCliServeObserver : public IObserver_Reflo {
public:
    // AOut receives one line per request and completion.
    TCliServeObserver(const QString& AsFileName, qint64 AiSkip, std::function<void(const QString&)> AOut);

    void HandleBootpPkt(const TBootpPacket&, const TUdpBindingInfo&) override {}
    void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess, std::unique_ptr<QIODevice>& AStream,
                        QString& AsRefusal) override;
    void HandleTftpUdpRead(const QByteArray&, const TUdpBindingInfo&) override {}
    void ParamInit(const QString&, const QString&, const QString&, const QString&) override {}
    bool StartUp(const QString&, const QString&, const QString&, const QString&) override { return true; }
    QString GetDevIp() override { return QString(); }
    bool GetbEnable() override { return true; }
    void SetbEnable(bool) override {}

private:
    QString FsFileName;
    qint64 FiSkip;
    std::function<void(const QString&)> FOut;
};

struct TCliServeOptions {
    QString sFileName;
    qint64 iSkip = 0;
    QString sBindIp; // empty: every local IPv4 address
};

// Runs the server until the process is told to stop (Ctrl+C, SIGTERM). Returns the exit status: 0 after a
// normal stop, 1 when the server could not start, 2 for a file that cannot be served or a bad address.
int RunServe(const TCliServeOptions& AOptions);
