/*
 * Offers one file to TFTP clients through the upgrade server until the process is told to quit.
 * RunServe checks the file and the bind address, starts the server with a TCliServeObserver
 * registered on it, and then stays in the Qt event loop. The observer answers a read request with
 * a stream on the file and reports it through FOut, which RunServe points at Print. Those report
 * lines go to standard output, while start-up errors and the server's log go to standard error.
 */
#include "tools/cli/uCliServe.h"

#include "infra/uLogSinks.h"
#include "platform/uLocalAddr.h"
#include "platform/uQuitSignals.h"
#include "reflash/uRefloSvr.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString PeerText(const TPeerInfo& APeer) {
    return APeer.sPeerIp + QLatin1Char(':') + QString::number(APeer.iPeerPort);
}

void Print(const QString& AsLine) {
    std::fprintf(stdout, "%s\n", AsLine.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

TCliServeObserver::TCliServeObserver(const QString& AsFileName, qint64 AiSkip,
                                     std::function<void(const QString&)> AOut)
    : FsFileName(AsFileName), FiSkip(AiSkip), FOut(std::move(AOut)) {}

void TCliServeObserver::HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                                       std::unique_ptr<QIODevice>& AStream, QString& AsRefusal) {
    // The file is opened anew for a request, so concurrent transfers have separate read positions.
    auto file = std::make_unique<QFile>(FsFileName);
    if (!file->open(QIODevice::ReadOnly)) {
        AsRefusal = file->errorString();
        FOut(QStringLiteral("request %1 refused: %2").arg(PeerText(PeerInfo), AsRefusal));
        return;
    }
    // The size is compared first because QFile::seek may accept a position past the end. A skip
    // equal to the size passes and serves 0 bytes; with 1000 bytes and a skip of 200, the stream
    // starts at byte 200 and 800 bytes are reported.
    if (FiSkip > file->size() || !file->seek(FiSkip)) {
        AsRefusal = QStringLiteral("the file is shorter than %1 bytes").arg(FiSkip);
        FOut(QStringLiteral("request %1 refused: %2").arg(PeerText(PeerInfo), AsRefusal));
        return;
    }
    FOut(QStringLiteral("request %1 served %2 from byte %3 (%4 bytes)")
             .arg(PeerText(PeerInfo), FsFileName)
             .arg(FiSkip)
             .arg(file->size() - FiSkip));
    // Ownership goes to the caller here, so the log line above has to read the size before the
    // move.
    AStream = std::move(file);
    GrantAccess = true;
}

void TCliServeObserver::HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    FOut(QStringLiteral("complete %1 %2").arg(PeerText(PeerInfo), Success ? "success" : "failure"));
}

int RunServe(const TCliServeOptions& AOptions) {
    const QFileInfo info(AOptions.sFileName);
    if (!info.isFile() || !info.isReadable()) {
        std::fprintf(stderr, "orvex-cli: serve: cannot read %s\n",
                     AOptions.sFileName.toLocal8Bit().constData());
        return 2;
    }
    TRefloSvr::TAddressSource addresses = LocalIpv4Interfaces;
    if (!AOptions.sBindIp.isEmpty()) {
        const std::optional<TLocalAddr> bound = LocalIpv4InterfaceOf(AOptions.sBindIp);
        if (!bound) {
            std::fprintf(stderr, "orvex-cli: serve: %s is no address of this computer\n",
                         AOptions.sBindIp.toLocal8Bit().constData());
            return 2;
        }
        // The lambda holds its own copy of the address, so it stays valid however long the server
        // keeps it.
        addresses = [bound] { return std::vector<TLocalAddr>{*bound}; };
    }
    QuitOnTerminationSignals();
    auto server = std::make_shared<TRefloSvr>(addresses);
    server->CreatLogCtrl(std::make_shared<TTerminalLogSink>(stderr, isatty(fileno(stderr)) != 0));
    TCliServeObserver observer(AOptions.sFileName, AOptions.iSkip, Print);
    server->RegisterObserver(&observer);
    if (!server->StartServer()) {
        std::fprintf(stderr, "orvex-cli: serve: the upgrade server could not start (see the log above)\n");
        return 1;
    }
    QStringList ips;
    for (const TLocalAddr& a : addresses())
        ips.append(a.sIp);
    Print(QStringLiteral("serving %1 from byte %2 on %3 (Ctrl+C ends)")
              .arg(QFileInfo(AOptions.sFileName).absoluteFilePath())
              .arg(AOptions.iSkip)
              .arg(ips.join(QLatin1Char(' '))));
    const int rc = QCoreApplication::exec();
    // The server was given a plain pointer to a local object, so it is withdrawn while the
    // observer still exists.
    server->UnregisterObserver(&observer);
    return rc;
}
