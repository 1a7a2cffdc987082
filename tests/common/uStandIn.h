#pragma once
// The flash loader's stand-in (stand_in_loader.c) as a test drives it: its script, what it recorded, and
// whether anything of its process group is still alive.

#include "tests/common/uTestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/types.h>

class TStandIn {
public:
    // The script it follows the next time it runs; the records of the last run are cleared.
    explicit TStandIn(const QStringList& AScript = {}) {
        SetScript(AScript);
        qputenv("ORVEX_STANDIN_SCRIPT", Path("script").toLocal8Bit());
        qputenv("ORVEX_STANDIN_ARGV", Path("argv").toLocal8Bit());
        qputenv("ORVEX_STANDIN_PID", Path("pid").toLocal8Bit());
        qputenv("ORVEX_STANDIN_INPUT", Path("input").toLocal8Bit());
    }
    ~TStandIn() {
        for (const char* name :
             {"ORVEX_STANDIN_SCRIPT", "ORVEX_STANDIN_ARGV", "ORVEX_STANDIN_PID", "ORVEX_STANDIN_INPUT"})
            qunsetenv(name);
    }

    void SetScript(const QStringList& AScript) {
        for (const char* f : {"argv", "pid", "input"})
            QFile::remove(Path(f));
        QFile script(Path("script"));
        if (script.open(QIODevice::WriteOnly)) script.write((AScript.join('\n') + '\n').toUtf8());
    }
    QStringList Arguments() const {
        QStringList args = QString::fromUtf8(ReadAll(Path("argv"))).split('\n');
        args.removeLast();
        return args;
    }
    QByteArray Input() const { return ReadAll(Path("input")); }
    pid_t Pid() const { return static_cast<pid_t>(ReadAll(Path("pid")).trimmed().toLong()); }

    // Whether the process ignores SIGTERM (set by the script step "ignore-term").
    static bool IgnoresTerm(pid_t AiPid) {
        for (const QByteArray& line : ReadAll("/proc/" + QString::number(AiPid) + "/status").split('\n'))
            if (line.startsWith("SigIgn:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 14) & 1;
        return false;
    }

    // The process has ended (a zombie waiting for its parent counts as ended); cheaper than LiveInGroup.
    static bool HasEnded(pid_t AiPid) {
        const QByteArray stat = ReadAll("/proc/" + QString::number(AiPid) + "/stat");
        return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
    }

    // Processes of the group that are alive (zombies waiting for their parent count as ended).
    static int LiveInGroup(pid_t AiGroup) {
        int live = 0;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool isPid = false;
            entry.toInt(&isPid);
            if (!isPid) continue;
            const QByteArray stat = ReadAll("/proc/" + entry + "/stat");
            // pid (comm) state ppid pgrp ...: the fields after the last ')'.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 2 && fields[2].toLong() == AiGroup && fields[0] != "Z") ++live;
        }
        return live;
    }

private:
    QString Path(const char* AsName) const { return FDir.filePath(QString::fromLatin1(AsName)); }

    QTemporaryDir FDir;
};
