/*
 * Checks one path's own type, owner and write permissions and returns the first breach found as
 * text. The folders above it are not looked at.
 */
#include "platform/uOwnerRule.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString OwnerRuleBreach(const QString& AsPath, TeOwnedKind AeKind) {
    if (AsPath.isEmpty()) return QStringLiteral("no path");
    // "dir/" would make lstat follow a link named dir.
    const QString path = QDir::cleanPath(AsPath);
    struct stat st {};
    // lstat describes a link itself, so the link test below can see it. A path that cannot be
    // examined counts as a breach, with the system's error text.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
    if (AeKind == TeOwnedKind::okFolder && !S_ISDIR(st.st_mode)) return QStringLiteral("not a folder");
    if (AeKind == TeOwnedKind::okFile && !S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("owned by uid %1, neither this user nor root").arg(st.st_uid);
    // The mask drops the file type and keeps the permission and special bits: 0100664 shows as
    // "mode 0664".
    const QString mode = QStringLiteral("mode %1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    const bool group = st.st_mode & S_IWGRP;
    const bool others = st.st_mode & S_IWOTH;
    if (group && others) return QStringLiteral("writable by its group and by others, %1").arg(mode);
    if (group) return QStringLiteral("writable by its group, %1").arg(mode);
    if (others) return QStringLiteral("writable by others, %1").arg(mode);
    return {};
}
