#pragma once
// The private test network a test runs in (scripts/testnet, TESTNET in orvex_add_test), and simulated
// modules on its modules' host: orvex-modsim --udp started there through nsenter, stopped with the fixture
// (SIGTERM, so it writes its --stats file).

#include <QHostAddress>
#include <QProcess>
#include <QtTest>

namespace TestNet {

// Empty inside the test network; otherwise why the test cannot run here.
inline QString SkipReason() {
    const QByteArray skip = qgetenv("ORVEX_TESTNET_SKIP");
    if (!skip.isEmpty()) return QString::fromLocal8Bit(skip);
    if (qEnvironmentVariableIsEmpty("ORVEX_TESTNET_MODULES_PID"))
        return QStringLiteral("needs the test network: run it as scripts/testnet -- <this test>");
    return QString();
}

inline QString ToolIp() {
    return qEnvironmentVariable("ORVEX_TESTNET_TOOL_IP");
}
// The AiIndex-th module address of the modules' host.
inline QString ModuleIp(int AiIndex = 0) {
    return QHostAddress(QHostAddress(qEnvironmentVariable("ORVEX_TESTNET_FIRST_IP")).toIPv4Address() +
                        static_cast<quint32>(AiIndex))
        .toString();
}

// The tool's address on each network and a process in each network's modules' host (scripts/testnet
// --networks K); one of each outside such a network.
inline QStringList ToolIps() {
    return qEnvironmentVariable("ORVEX_TESTNET_TOOL_IPS", ToolIp()).split(' ', Qt::SkipEmptyParts);
}
inline QStringList HostPids() {
    return qEnvironmentVariable("ORVEX_TESTNET_MODULES_PIDS",
                                qEnvironmentVariable("ORVEX_TESTNET_MODULES_PID"))
        .split(' ', Qt::SkipEmptyParts);
}

} // namespace TestNet

class TModsimUdp {
public:
    // AArgs after "--udp"; AiModules: how many "IP:PORT MAC" lines to wait for; AsHostPid: the modules'
    // host it runs in (that of the first network unless given).
    TModsimUdp(const QStringList& AArgs, int AiModules = 1, const QString& AsHostPid = QString()) {
        FProc.setProcessChannelMode(QProcess::SeparateChannels);
        const QString host =
            AsHostPid.isEmpty() ? qEnvironmentVariable("ORVEX_TESTNET_MODULES_PID") : AsHostPid;
        FProc.start(QStringLiteral("nsenter"),
                    QStringList{"-t", host, "-n", QStringLiteral(ORVEX_MODSIM_PATH), "--udp"} + AArgs);
        if (!FProc.waitForStarted(5000)) return;
        QDeadlineTimer deadline(10000);
        while (FLines.size() < AiModules && !deadline.hasExpired() && FProc.state() == QProcess::Running) {
            if (!FProc.canReadLine()) FProc.waitForReadyRead(100);
            while (FProc.canReadLine())
                FLines.append(QString::fromLocal8Bit(FProc.readLine()).trimmed());
        }
    }
    ~TModsimUdp() { Stop(); }

    bool Ok() const { return !FLines.isEmpty() && FProc.state() == QProcess::Running; }
    // "IP:PORT MAC" per module.
    const QStringList& Lines() const { return FLines; }
    QString Mac(int AiIndex = 0) const { return FLines.value(AiIndex).section(' ', 1); }
    QByteArray Stderr() { return FErr += FProc.readAllStandardError(); }
    // Ends the simulator as a user would (SIGTERM); true when it ended with status 0.
    bool Stop() {
        if (FProc.state() == QProcess::NotRunning) return FProc.exitCode() == 0;
        FProc.terminate();
        if (!FProc.waitForFinished(5000)) {
            FProc.kill();
            FProc.waitForFinished(3000);
            return false;
        }
        Stderr();
        return FProc.exitStatus() == QProcess::NormalExit && FProc.exitCode() == 0;
    }

private:
    QProcess FProc;
    QStringList FLines;
    QByteArray FErr;
};
