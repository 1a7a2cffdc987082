#include "platform/uAnnouncedPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString AnnouncedPortsDir() {
    const QByteArray own = qgetenv("ORVEX_PORTS_DIR");
    if (!own.isEmpty()) return QString::fromLocal8Bit(own);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return QString::fromLocal8Bit(runtime) + QStringLiteral("/orvex-ports");
    return QStringLiteral("/tmp/orvex-ports-%1").arg(getuid());
}

QString AnnouncePort(const QString& AsName, const QString& AsDevice) {
    const QString dir = AnnouncedPortsDir();
    if (!QDir().mkpath(dir)) return QString();
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString link = dir + QLatin1Char('/') + AsName;
    QFile::remove(link);
    return QFile::link(AsDevice, link) ? link : QString();
}

void WithdrawPort(const QString& AsLinkPath) {
    if (!AsLinkPath.isEmpty()) QFile::remove(AsLinkPath);
}

QStringList AnnouncedPorts() {
    QStringList out;
    const QDir dir(AnnouncedPortsDir());
    const QFileInfoList entries =
        dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink()) continue;
        if (QFileInfo::exists(entry.symLinkTarget()))
            out.append(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    return out;
}
