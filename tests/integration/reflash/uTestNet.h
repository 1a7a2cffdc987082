#pragma once
// A small test network without root: the test re-runs itself under `unshare -rn` (a private network
// namespace, where ports 9, 67, 68 and 69 bind; plain `unshare -n` when it runs as root), and there builds a
// veth pair to a second namespace, the "peer host":
//
//   this namespace: v0 10.13.0.1/24 (+ 10.13.0.11/24)  <--veth-->  peer namespace: v1 10.13.0.2/24
//
// Programs run in the peer with PeerCommand(); sockets are opened there with OpenPeerUdp(). Where
// `unshare -rn` is not allowed, Ready() is false and SkipReason() says why: the tests then skip.
//
// Use ORVEX_TESTNET_MAIN(TestClass) in place of QTEST_MAIN.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include "platform/uLocalAddr.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace TestNet {

inline const QString HostIp = QStringLiteral("10.13.0.1");
inline const QString HostIp2 = QStringLiteral("10.13.0.11");
inline const QString PeerIp = QStringLiteral("10.13.0.2");

struct TState {
    bool bReady = false;
    QString sSkipReason;
    std::unique_ptr<QProcess> Peer; // `sleep` in the peer namespace; its pid names the namespace
    QString sSetUpFailure;          // the step of SetUp that failed, with what it printed
};
inline TState& State() {
    static TState s;
    return s;
}
inline bool Ready() {
    return State().bReady;
}
inline QString SkipReason() {
    return State().sSkipReason;
}
inline qint64 PeerPid() {
    return State().Peer ? State().Peer->processId() : 0;
}

// A child that must not outlive the test (a crashed test would leave it holding the namespace).
inline void EndsWithTheTest(QProcess& AProcess) {
    AProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Runs a command here; its exit status (-1 when it could not start or took longer than AiTimeoutMs).
inline int Run(const QString& AsProgram, const QStringList& AArgs, QByteArray* AOutput = nullptr,
               int AiTimeoutMs = 30000) {
    QProcess p;
    EndsWithTheTest(p);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AsProgram, AArgs);
    if (!p.waitForStarted(5000)) return -1;
    if (!p.waitForFinished(AiTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (AOutput) *AOutput = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The program and arguments that run ACommand in the peer namespace.
inline QStringList PeerCommand(const QStringList& ACommand) {
    return QStringList{"nsenter", "-t", QString::number(PeerPid()), "-n", "--"} + ACommand;
}
inline int RunInPeer(const QStringList& ACommand, QByteArray* AOutput = nullptr, int AiTimeoutMs = 30000) {
    const QStringList c = PeerCommand(ACommand);
    return Run(c.front(), c.mid(1), AOutput, AiTimeoutMs);
}

// A UDP socket that lives in the peer namespace, bound to AsIp:AiPort, for use on this thread.
inline std::unique_ptr<QUdpSocket> OpenPeerUdp(const QString& AsIp, quint16 AiPort) {
    int fd = -1;
    std::thread([&] { // a thread of its own enters the peer namespace; the socket stays there
        const QByteArray ns = QByteArray("/proc/") + QByteArray::number(PeerPid()) + "/ns/net";
        const int nsFd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
        if (nsFd >= 0 && ::unshare(CLONE_FS) == 0 && ::setns(nsFd, CLONE_NEWNET) == 0)
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (nsFd >= 0) ::close(nsFd);
    })
        .join();
    if (fd < 0) return nullptr;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(AiPort);
    a.sin_addr.s_addr = htonl(QHostAddress(AsIp).toIPv4Address());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) return nullptr;
    return socket;
}

// The next datagram on ASocket within AiMs while the event loop runs; an invalid datagram on time-out.
inline QNetworkDatagram NextDatagram(QUdpSocket& ASocket, int AiMs = 3000) {
    if (!ASocket.hasPendingDatagrams()) [[maybe_unused]]
        const bool arrived = QTest::qWaitFor([&] { return ASocket.hasPendingDatagrams(); }, AiMs);
    return ASocket.hasPendingDatagrams() ? ASocket.receiveDatagram() : QNetworkDatagram();
}

inline bool Sh(const QString& AsScript) {
    QByteArray output;
    const int status = Run("sh", {"-c", AsScript}, &output);
    if (status != 0)
        State().sSetUpFailure = QStringLiteral("%1: exit %2: %3")
                                    .arg(AsScript)
                                    .arg(status)
                                    .arg(QString::fromLocal8Bit(output).trimmed());
    return status == 0;
}

inline bool SetUp() {
    TState& s = State();
    if (!Sh("ip link set lo up")) return false;
    s.Peer = std::make_unique<QProcess>();
    EndsWithTheTest(*s.Peer);
    s.Peer->start("unshare", {"-n", "sleep", "3600"});
    if (!s.Peer->waitForStarted(5000)) {
        s.sSetUpFailure =
            QStringLiteral("the peer (unshare -n sleep) did not start: ") + s.Peer->errorString();
        return false;
    }
    const QString ours = QFile::symLinkTarget("/proc/self/ns/net");
    const QString peerNs = QStringLiteral("/proc/%1/ns/net").arg(PeerPid());
    if (!QTest::qWaitFor([&] { return QFile::symLinkTarget(peerNs) != ours; }, 5000)) {
        s.sSetUpFailure = QStringLiteral("the peer never had a network namespace of its own");
        return false;
    }
    const QString pid = QString::number(PeerPid());
    if (!Sh("ip link add v0 type veth peer name v1 && ip link set v1 netns " + pid + " && ip addr add " +
            HostIp + "/24 dev v0 && ip addr add " + HostIp2 + "/24 dev v0 && ip link set v0 up"))
        return false;
    QByteArray output;
    if (RunInPeer({"sh", "-c",
                   "ip link set lo up && ip addr add " + PeerIp +
                       "/24 dev v1 && ip link set v1 up && ip route add 255.255.255.255 dev v1"},
                  &output) != 0) {
        s.sSetUpFailure = QStringLiteral("the peer's addresses: ") + QString::fromLocal8Bit(output).trimmed();
        return false;
    }
    // The link needs a moment before the interface counts as running.
    if (QTest::qWaitFor([] { return LocalIpv4Addresses() == QStringList{HostIp, HostIp2}; }, 10000))
        return true;
    s.sSetUpFailure =
        QStringLiteral("the local addresses stayed ") + LocalIpv4Addresses().join(QLatin1Char(' '));
    return false;
}

inline void TearDown() {
    TState& s = State();
    if (s.Peer) {
        s.Peer->kill();
        s.Peer->waitForFinished();
        s.Peer.reset();
    }
}

// Re-runs the program under `unshare -rn` unless it already runs there; true when it should go on here.
inline bool EnterNamespace(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ORVEX_TESTNET")) return true;
    for (const char* tool : {"unshare", "nsenter", "ip"})
        if (QStandardPaths::findExecutable(tool).isEmpty() &&
            QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty()) {
            State().sSkipReason = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(tool);
            return true;
        }
    // Root needs no user namespace, and without one programs that set their groups (in.tftpd) work too.
    const char* flags = ::geteuid() == 0 ? "-n" : "-rn";
    if (QProcess::execute("unshare", {flags, "true"}) != 0) {
        State().sSkipReason =
            QStringLiteral("unshare -rn is not allowed here (no unprivileged network namespaces)");
        return true;
    }
    qputenv("ORVEX_TESTNET", "1");
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>(flags), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    State().sSkipReason = QStringLiteral("cannot run unshare");
    return true;
}

} // namespace TestNet

#define ORVEX_TESTNET_MAIN(TestObject)                                                                       \
    int main(int argc, char** argv) {                                                                        \
        TestNet::EnterNamespace(argc, argv);                                                                 \
        QCoreApplication app(argc, argv);                                                                    \
        if (qEnvironmentVariableIsSet("ORVEX_TESTNET") && TestNet::SkipReason().isEmpty()) {                 \
            TestNet::State().bReady = TestNet::SetUp();                                                      \
            if (!TestNet::State().bReady) {                                                                  \
                qCritical("the test network could not be built inside the namespace: %s",                    \
                          qPrintable(TestNet::State().sSetUpFailure));                                       \
                TestNet::TearDown();                                                                         \
                return 1;                                                                                    \
            }                                                                                                \
        }                                                                                                    \
        TestObject tc;                                                                                       \
        const int rc = QTest::qExec(&tc, argc, argv);                                                        \
        TestNet::TearDown();                                                                                 \
        return rc;                                                                                           \
    }
