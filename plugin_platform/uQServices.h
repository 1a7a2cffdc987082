#pragma once
// The service tree: folders holding services in the order they were added. The host's manager makes the
// tree; plug-ins add their services to it.

#include "plugin_platform/uQPlugins.h"

#include <vector>

class TQServices : public IQServices, public std::enable_shared_from_this<TQServices> {
public:
    explicit TQServices(const QString& AsName);

    void* QueryInterface(const char* AIid) override;
    QUuid Id() const override { return FId; }
    QString Name() const override { return FsName; }
    std::shared_ptr<IQService> GetInstance() override { return shared_from_this(); }

    int Count() const override { return static_cast<int>(FItems.size()); }
    std::shared_ptr<IQService> Items(int AiIndex) const override;
    std::shared_ptr<IQService> ByPath(const QString& AsPath) const override;
    IQServices* ForcePath(const QString& AsPath) override;
    bool Add(std::shared_ptr<IQService> AService) override;
    bool Remove(const QString& AsName) override;

    // The service with that identifier in this folder or below, or null.
    std::shared_ptr<IQService> FindById(const QUuid& AId) const;

private:
    QUuid FId;
    QString FsName;
    std::vector<std::shared_ptr<IQService>> FItems;
};
