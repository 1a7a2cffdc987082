#pragma once
// orvex-cli run to its end as a test's child: exit status (-1 when it crashed or hung), output, time taken.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

struct TCliRun {
    int iExit = -1;
    QByteArray Out;
    QByteArray Err;
    qint64 iMs = 0;
};

// AsPortsDir: the ports folder it sees (ORVEX_PORTS_DIR), or the test's own. AWrapper: a program and its
// options that run orvex-cli (setpriv, ...); empty: it runs directly.
inline TCliRun RunCli(const QStringList& AArgs, const QString& AsPortsDir = QString(),
                      const QStringList& AWrapper = {}) {
    QProcess cli;
    if (!AsPortsDir.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_PORTS_DIR", AsPortsDir);
        cli.setProcessEnvironment(env);
    }
    QElapsedTimer clock;
    clock.start();
    if (AWrapper.isEmpty())
        cli.start(QStringLiteral(ORVEX_CLI_PATH), AArgs);
    else
        cli.start(AWrapper.front(), AWrapper.mid(1) + QStringList{QStringLiteral(ORVEX_CLI_PATH)} + AArgs);
    if (!cli.waitForFinished(120000)) cli.kill();
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1, cli.readAllStandardOutput(),
            cli.readAllStandardError(), clock.elapsed()};
}
