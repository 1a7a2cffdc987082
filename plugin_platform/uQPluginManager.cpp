#include "plugin_platform/uQPluginManager.h"

#include "platform/uDiagnostics.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

TQPluginManager::TQPluginManager(QWidget* AHostWindow, IQLocalizer* ALocalizer)
    : FHostWindow(AHostWindow), FLocalizer(ALocalizer), FRoot(std::make_shared<TQServices>(QString())) {}

TQPluginManager::~TQPluginManager() {
    Stop();
}

void TQPluginManager::Start() {
    for (const TQSoLoader& l : FLoaders) {
        QStringList files;
        const QDirIterator::IteratorFlags flags =
            l.bIncludeSubFolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags;
        QDirIterator it(l.sFolder, {QLatin1Char('*') + l.sExtension}, QDir::Files, flags);
        while (it.hasNext())
            files.append(QFileInfo(it.next()).absoluteFilePath());
        files.sort();
        for (const QString& f : files)
            LoadFile(f);
    }
}

void TQPluginManager::LoadFile(const QString& AsFile) {
    for (const TModule& m : FModules)
        if (m.sFile == AsFile) return;
    auto loader = std::make_unique<QPluginLoader>(AsFile);
    // The metadata is read from the file without loading it: nothing of a foreign file is run.
    const QJsonObject meta = loader->metaData();
    if (meta.isEmpty()) return Skip(AsFile, loader->errorString());
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid != QLatin1String(IQPluginModule_iid))
        return Skip(AsFile, QStringLiteral("a plug-in of another kind (%1)").arg(iid));
    QObject* root = loader->instance();
    auto* module = qobject_cast<IQPluginModule*>(root);
    if (!module) return Skip(AsFile, loader->errorString());
    qCDebug(lcPlugins).noquote() << "loaded" << AsFile;
    FModules.push_back({AsFile, std::move(loader), module});
    module->Register(this);
}

void TQPluginManager::Skip(const QString& AsFile, const QString& AsReason) {
    qCDebug(lcPlugins).noquote() << "skipped" << AsFile << ":" << AsReason;
    if (FOnSkipped) FOnSkipped(AsFile, AsReason);
}

void TQPluginManager::Stop() {
    // Last loaded, first released; the libraries themselves stay mapped (their code may still be on the
    // stack of whatever called us, and Qt keeps them for the process anyway).
    for (auto it = FModules.rbegin(); it != FModules.rend(); ++it)
        it->Module->Unregister(this);
    FModules.clear();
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
    return service && AbGetInstance ? service->GetInstance() : service;
}
