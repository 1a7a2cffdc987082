#pragma once
// The host's plug-in manager: loaders for folders of plug-in files, the start that loads them and lets them
// register their services, the service tree, the notification manager, and what the host hands every
// plug-in (its language, its main window).
//
// A module is a Qt plug-in (`*.so`) whose metadata names IQPluginModule. It is loaded by absolute path;
// a file that is not such a plug-in is skipped without running any of its code, and the skip is reported.
// Modules are code run with the user's rights: a folder, or a file, that breaks the owner rule
// (platform/uOwnerRule.h) is not used at all, and that is reported too.

#include "plugin_platform/uQNotifyManager.h"
#include "plugin_platform/uQServices.h"

#include <QList>
#include <QString>

#include <memory>

class QPluginLoader;

// Where the modules are: the files of a folder with one extension, sub-folders searched or not.
struct TQSoLoader {
    QString sFolder;
    QString sExtension = QStringLiteral(".so");
    bool bIncludeSubFolders = false;
};

class TQPluginManager : public IQPluginManager {
public:
    enum class TeSkipped { skFile, skFolder };
    using TSkipEvent = std::function<void(TeSkipped AeWhat, const QString& AsPath, const QString& AsReason)>;

    TQPluginManager(QWidget* AHostWindow = nullptr, IQLocalizer* ALocalizer = nullptr);
    // Releases the modules (Stop).
    ~TQPluginManager() override;

    QList<TQSoLoader>& Loaders() { return FLoaders; }
    void AddLoader(const TQSoLoader& ALoader) { FLoaders.append(ALoader); }
    // Loads every module of every loader, in file-name order, and lets each register its services.
    // A module already loaded by this manager is not loaded again. Nothing is loaded from a folder that
    // breaks the owner rule, nor a file that does.
    void Start();
    // Lets every module remove its services, then empties the tree. The libraries stay loaded until
    // the process ends.
    void Stop();
    // A file of a loader's folder that was not loaded, or a folder that was not used, and why.
    void RegisterOnSkipped(TSkipEvent AEvent) { FOnSkipped = std::move(AEvent); }
    // The absolute paths of the modules loaded.
    QStringList Modules() const;

    IQServices* Services() override { return FRoot.get(); }
    std::shared_ptr<IQService> ByPath(const QString& AsPath) override { return FRoot->ByPath(AsPath); }
    std::shared_ptr<IQService> ById(const QUuid& AId, bool AbGetInstance) override;
    IQNotifyManager* NotifyManager() override { return &FNotify; }
    TQNotifyManager* Notifications() { return &FNotify; }
    IQLocalizer* Localizer() override { return FLocalizer; }
    QWidget* HostWindow() override { return FHostWindow; }
    QString SettingsFile() const override { return FsSettingsFile; }
    void SetSettingsFile(const QString& AsPath) { FsSettingsFile = AsPath; }

private:
    struct TModule {
        QString sFile;
        std::unique_ptr<QPluginLoader> Loader;
        IQPluginModule* Module = nullptr;
    };
    void StartLoader(const TQSoLoader& ALoader);
    void LoadFile(const QString& AsFile);
    void Skip(TeSkipped AeWhat, const QString& AsPath, const QString& AsReason);

    QWidget* FHostWindow;
    IQLocalizer* FLocalizer;
    QString FsSettingsFile;
    QList<TQSoLoader> FLoaders;
    std::vector<TModule> FModules;
    std::shared_ptr<TQServices> FRoot;
    TQNotifyManager FNotify;
    TSkipEvent FOnSkipped;
};
