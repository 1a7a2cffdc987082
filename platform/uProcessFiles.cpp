/*
 * Searches the descriptor links under a proc folder for a target that the caller's test accepts,
 * finds a process's program through its exe link, and words the message about an occupied port.
 */
#include "platform/uProcessFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

std::int64_t FindProcessWithOpenFile(const std::function<bool(const QByteArray& ATarget)>& AMatches,
                                     const QString& AsProcRoot, std::int64_t AiSkipPid) {
    const QStringList pids = QDir(AsProcRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        // Entries that are not process numbers, such as "sys", fail the conversion.
        if (!ok || pid <= 0 || pid == AiSkipPid) continue;
        const QString fdDir = AsProcRoot + QLatin1Char('/') + name + QStringLiteral("/fd");
        // QDir::System is needed for links to devices and for targets like "socket:[12345]", which
        // name no existing file. A folder that may not be read gives an empty list, so that
        // process is passed over.
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            char link[4096];
            const QByteArray path = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
            const ssize_t n = ::readlink(path.constData(), link, sizeof link);
            // readlink adds no terminating zero, so the length comes from n; a descriptor closed
            // since the listing gives -1 and is skipped.
            if (n > 0 && AMatches(QByteArray(link, static_cast<qsizetype>(n)))) return pid;
        }
    }
    return 0;
}

QString GetProcessPath(std::int64_t AiPid, const QString& AsProcRoot) {
    if (AiPid <= 0) return {};
    return QFileInfo(AsProcRoot + QLatin1Char('/') + QString::number(AiPid) + QStringLiteral("/exe"))
        .symLinkTarget();
}

QString PortHolderText(const QString& AsOccupied, const QString& AsPort, std::int64_t AiPid,
                       const QString& AsPath, const QString& AsUnseen) {
    const bool seen = AiPid > 0;
    QString path = seen ? AsPath : QStringLiteral("unknown");
    if (!seen && !AsUnseen.isEmpty()) path += QStringLiteral(" (%1)").arg(AsUnseen);
    return QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
        .arg(AsOccupied, AsPort, seen ? QString::number(AiPid) : QStringLiteral("unknown"), path);
}
