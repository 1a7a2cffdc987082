#pragma once
// The simulated module as a test's peer: started with the given options on a pseudo-terminal of its
// own, announced in a temporary ports folder, stopped with the fixture.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TModsimProcess {
public:
    explicit TModsimProcess(const QStringList& AArgs) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_PORTS_DIR", FPortsDir.path());
        FProc.setProcessEnvironment(env);
        FProc.setProcessChannelMode(QProcess::SeparateChannels);
        FProc.start(QStringLiteral(ORVEX_MODSIM_PATH), AArgs);
        if (FProc.waitForStarted(5000)) {
            for (int i = 0; i < 50 && !FProc.canReadLine(); ++i)
                FProc.waitForReadyRead(100);
            FsPort = QString::fromLocal8Bit(FProc.readLine()).trimmed();
        }
    }
    ~TModsimProcess() { Stop(); }

    QString Port() const { return FsPort; }
    // What the simulator wrote to stderr so far (--verbose lines, warnings).
    QByteArray Stderr() { return FErr += FProc.readAllStandardError(); }
    QString PortsDir() const { return FPortsDir.path(); }
    bool Ok() const { return FsPort.startsWith("/dev/"); }
    void Stop() {
        if (FProc.state() == QProcess::NotRunning) return;
        FProc.terminate();
        if (!FProc.waitForFinished(3000)) {
            FProc.kill();
            FProc.waitForFinished(3000);
        }
    }
    void Kill() {
        FProc.kill();
        FProc.waitForFinished(3000);
    }

private:
    QTemporaryDir FPortsDir;
    QProcess FProc;
    QString FsPort;
    QByteArray FErr;
};
