/*
 * Decides which folder holds a program's settings and makes that folder usable. LocateSettingsDir
 * only works out an answer from its arguments and the file system, PrepareSettingsDir acts on it,
 * and SettingsDir joins the two and keeps the result in file-level variables. SetSettingsFolder
 * discards that result, so it has to run before the path is first used.
 */
#include "infra/uSettingsDir.h"

#include "platform/uDiagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString WithSlash(QString AsDir) {
    if (!AsDir.endsWith(QLatin1Char('/'))) AsDir += QLatin1Char('/');
    return AsDir;
}

// AT_EACCESS makes the check use the effective user; without it the real user would be tested,
// which can differ in a set-user-ID process.
bool EffectiveUserMayWrite(const QString& AsDir) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(AsDir).constData(), W_OK, AT_EACCESS) == 0;
}

// Each missing folder of the path is made for this user only; folders that exist are left as they are.
bool MakeOwnPath(const QString& AsDir, QString* AsError) {
    // The loop puts a '/' before each part, so the path is taken as absolute:
    // "/home/u/.config/orvex-lora/LoRa-A/" gives five parts and up to five mkdir calls.
    const QStringList parts = QDir::cleanPath(AsDir).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        // Accepting EEXIST makes a separate existence test needless, and another process making
        // the same folder at the same moment does no harm. A plain file of that name gives EEXIST
        // too, hence the isDir check after the loop.
        if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) continue;
        if (AsError)
            *AsError =
                QStringLiteral("cannot make %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (QFileInfo(AsDir).isDir()) return true;
    if (AsError) *AsError = QStringLiteral("%1 is not a folder").arg(AsDir);
    return false;
}

QString gsFolder;
bool gbDecided = false;
TSettingsDir gDir;

} // namespace

TSettingsDir LocateSettingsDir(const QString& AsProgramDir, const QString& AsFolder,
                               const QString& AsConfigHome, const QString& AsHome,
                               const std::function<bool(const QString&)>& AIsWritable) {
    TSettingsDir out;
    out.sProgramDir = WithSlash(AsProgramDir);
    // The root is the program's own folder for the launcher and the parent folder for a tool:
    // "/opt/x/LoRa-A/" becomes "/opt/x/".
    const QString root = AsFolder.isEmpty()
                             ? out.sProgramDir
                             : WithSlash(QDir::cleanPath(out.sProgramDir + QStringLiteral("..")));
    const bool writable = AIsWritable ? AIsWritable(out.sProgramDir) : EffectiveUserMayWrite(out.sProgramDir);
    // The mark is looked up in the root, not in a tool's folder, so one file there switches the
    // launcher and the tools together.
    out.bPerUser = !writable || QFileInfo::exists(root + QLatin1String(PerUserSettingsMark));
    if (!out.bPerUser) {
        out.sDir = out.sProgramDir;
        return out;
    }
    // XDG: a relative $XDG_CONFIG_HOME is invalid and is ignored.
    const QString configHome =
        QDir::isAbsolutePath(AsConfigHome) ? AsConfigHome : WithSlash(AsHome) + QStringLiteral(".config");
    // With an empty AsFolder the joined text ends in '/', which cleanPath removes and WithSlash
    // puts back, so sDir ends in one slash either way.
    out.sDir = WithSlash(QDir::cleanPath(configHome + QStringLiteral("/orvex-lora/") + AsFolder));
    return out;
}

bool PrepareSettingsDir(const TSettingsDir& ADir, QString* AsError) {
    if (!ADir.bPerUser) return true;
    if (!MakeOwnPath(ADir.sDir, AsError)) return false;
    for (const char* name : {"Cfg.ini", "SoftCfg.ini"}) {
        const QString own = ADir.sDir + QLatin1String(name);
        const QString shipped = ADir.sProgramDir + QLatin1String(name);
        // QFile::copy goes through a temporary file, so a half copy never stands in for the user's file.
        if (!QFileInfo::exists(own) && QFileInfo(shipped).isFile() && !QFile::copy(shipped, own))
            qCWarning(lcInfraSettings).noquote() << "cannot copy the defaults" << shipped << "to" << own;
    }
    return true;
}

void SetSettingsFolder(const QString& AsFolder) {
    gsFolder = AsFolder;
    gbDecided = false;
}

// The reference is to gDir itself, so a later decision also changes what earlier callers hold.
const TSettingsDir& SettingsDir() {
    if (gbDecided) return gDir;
    // Before the application object exists the program's folder is not known yet: decide again next time.
    gbDecided = QCoreApplication::instance() != nullptr;
    const QString program = gbDecided ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    gDir = LocateSettingsDir(program, gsFolder, qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
    QString error;
    // A failure is only logged and the path is returned all the same; once gbDecided is set, the
    // folder is not tried again until SetSettingsFolder is called.
    if (!PrepareSettingsDir(gDir, &error))
        qCWarning(lcInfraSettings).noquote() << "settings folder:" << error;
    qCInfo(lcInfraSettings).noquote()
        << "settings" << (gDir.bPerUser ? "per user in" : "beside the program in") << gDir.sDir;
    return gDir;
}
