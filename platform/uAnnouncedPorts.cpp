#include "platform/uAnnouncedPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/uDiagnostics.h"
#include "platform/uOwnerRule.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

QString AnnouncedPortsDir() {
    const QByteArray own = qgetenv("ORVEX_PORTS_DIR");
    if (!own.isEmpty()) return QString::fromLocal8Bit(own);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return QString::fromLocal8Bit(runtime) + QStringLiteral("/orvex-ports");
    return QStringLiteral("/tmp/orvex-ports-%1").arg(getuid());
}

namespace {

// The folder is used only when it keeps the owner rule: in /tmp another local user could otherwise create it
// first (or a link by its name) and plant links of their choosing.
bool IsTrustedFolder(const QString& AsDir, bool AbWarn) {
    const QString breach = OwnerRuleBreach(AsDir, TeOwnedKind::okFolder);
    if (breach.isEmpty()) return true;
    if (AbWarn)
        qCWarning(lcPlatformSerial).noquote() << "not using the ports folder" << AsDir << ":" << breach;
    return false;
}

// Creates the folder for this user only (mode 0700) when it is missing.
bool EnsureOwnFolder(const QString& AsDir) {
    const QFileInfo info(AsDir);
    if (!QDir().mkpath(info.absolutePath())) return false;
    if (::mkdir(QFile::encodeName(AsDir).constData(), 0700) != 0 && errno != EEXIST) return false;
    return IsTrustedFolder(AsDir, true);
}

} // namespace

QString AnnouncePort(const QString& AsName, const QString& AsDevice) {
    const QString dir = AnnouncedPortsDir();
    if (!EnsureOwnFolder(dir)) return QString();
    const QString link = dir + QLatin1Char('/') + AsName;
    QFile::remove(link);
    return QFile::link(AsDevice, link) ? link : QString();
}

void WithdrawPort(const QString& AsLinkPath) {
    if (!AsLinkPath.isEmpty()) QFile::remove(AsLinkPath);
}

QStringList AnnouncedPorts() {
    QStringList out;
    if (!IsTrustedFolder(AnnouncedPortsDir(), false)) return out;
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
