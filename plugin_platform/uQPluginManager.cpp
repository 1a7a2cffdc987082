/*
 * Finds plug-in files in the configured folders, loads those that pass its checks, and lets each
 * register with this manager. Start goes through the loaders, StartLoader gathers and filters the
 * files, and LoadFile checks and loads one of them. Refusals go through Skip, to the log and the
 * host's callback, so that callback has to be set before Start to hear of them. Stop undoes the
 * registrations in reverse and leaves an empty service tree.
 */
#include "plugin_platform/uQPluginManager.h"

#include "platform/uDiagnostics.h"
#include "platform/uOwnerRule.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSet>

TQPluginManager::TQPluginManager(QWidget* AHostWindow, IQLocalizer* ALocalizer)
    : FHostWindow(AHostWindow), FLocalizer(ALocalizer), FRoot(std::make_shared<TQServices>(QString())) {}

TQPluginManager::~TQPluginManager() {
    // Runs while the members still exist, so a module may still use the tree and the notifications
    // in its Unregister.
    Stop();
}

void TQPluginManager::Start() {
    for (const TQSoLoader& l : FLoaders)
        StartLoader(l);
}

void TQPluginManager::StartLoader(const TQSoLoader& ALoader) {
    // An absolute path without a trailing slash: the walk over the sub-folders below compares
    // lengths with it.
    const QString top = QDir::cleanPath(QFileInfo(ALoader.sFolder).absoluteFilePath());
    if (!QFileInfo::exists(top)) return; // nothing to load, nothing to warn of
    const QString breach = OwnerRuleBreach(top, TeOwnedKind::okFolder);
    if (!breach.isEmpty()) return Skip(TeSkipped::skFolder, top, breach);
    QStringList files;
    const QDirIterator::IteratorFlags flags =
        ALoader.bIncludeSubFolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
    QDirIterator it(top, {QLatin1Char('*') + ALoader.sExtension}, QDir::Files | QDir::System, flags);
    while (it.hasNext())
        files.append(QFileInfo(it.next()).absoluteFilePath());
    // The directory iterator promises no order; sorting keeps the load order the same from run to
    // run.
    files.sort();
    QSet<QString> badFolders; // sub-folders found breaking the rule, named once
    for (const QString& f : files) {
        // Every sub-folder between the loader's folder and the file keeps the rule too.
        QString bad;
        // Climbs from the file's folder and stops at the loader's own, checked above. With top
        // "/a/p" and the file "/a/p/x/y/m.so" it tests "/a/p/x/y", then "/a/p/x"; "/a/p" is no
        // longer than top and ends the walk.
        for (QString dir = QFileInfo(f).absolutePath(); dir.size() > top.size() && bad.isEmpty();
             dir = QFileInfo(dir).absolutePath())
            if (!OwnerRuleBreach(dir, TeOwnedKind::okFolder).isEmpty()) bad = dir;
        if (bad.isEmpty()) {
            LoadFile(f);
        } else if (!badFolders.contains(bad)) {
            badFolders.insert(bad);
            Skip(TeSkipped::skFolder, bad, OwnerRuleBreach(bad, TeOwnedKind::okFolder));
        }
    }
}

void TQPluginManager::LoadFile(const QString& AsFile) {
    // Covers a second Start and two loaders that reach the same folder. Paths are compared as
    // text.
    for (const TModule& m : FModules)
        if (m.sFile == AsFile) return;
    const QString breach = OwnerRuleBreach(AsFile, TeOwnedKind::okFile);
    if (!breach.isEmpty()) return Skip(TeSkipped::skFile, AsFile, breach);
    auto loader = std::make_unique<QPluginLoader>(AsFile);
    // The metadata is read from the file without loading it: nothing of a foreign file is run.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) return Skip(TeSkipped::skFile, AsFile, loader->errorString());
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(IQPluginModule_iid))
        return Skip(TeSkipped::skFile, AsFile, QStringLiteral("a plug-in of another kind (%1)").arg(iid));
    // The first point where code of the library runs, so the owner rule, the metadata and the
    // interface identifier are all checked before it.
    QObject* root = loader->instance();
    auto* module = qobject_cast<IQPluginModule*>(root);
    if (!module) return Skip(TeSkipped::skFile, AsFile, loader->errorString());
    qCDebug(lcPlugins).noquote() << "loaded" << AsFile;
    // Recorded before Register is called, so Stop will unregister it whatever Register does with
    // the manager.
    FModules.push_back({AsFile, std::move(loader), module});
    module->Register(this);
}

void TQPluginManager::Skip(TeSkipped AeWhat, const QString& AsPath, const QString& AsReason) {
    qCDebug(lcPlugins).noquote() << "skipped" << (AeWhat == TeSkipped::skFolder ? "folder" : "file") << AsPath
                                 << ":" << AsReason;
    if (FOnSkipped) FOnSkipped(AeWhat, AsPath, AsReason);
}

void TQPluginManager::Stop() {
    // Last loaded, first released; the libraries themselves stay mapped (their code may still be on the
    // stack of whatever called us, and Qt keeps them for the process anyway).
    for (auto it = FModules.rbegin(); it != FModules.rend(); ++it)
        it->Module->Unregister(this);
    FModules.clear();
    // A new empty root, not null: ById and ByPath use FRoot without a test, and Start may be
    // called again.
    FRoot = std::make_shared<TQServices>(QString());
}

QStringList TQPluginManager::Modules() const {
    QStringList files;
    for (const TModule& m : FModules)
        files.append(m.sFile);
    return files;
}

std::shared_ptr<IQService> TQPluginManager::ById(const QUuid& AId, bool AbGetInstance) {
    std::shared_ptr<IQService> service = FRoot->FindById(AId);
    // GetInstance may make a new object, so it is called only when the caller asks for an
    // instance.
    return service && AbGetInstance ? service->GetInstance() : service;
}
