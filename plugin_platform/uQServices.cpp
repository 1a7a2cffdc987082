/*
 * Implements a folder of services and the walks through a tree of such folders. Paths are cut into
 * names and followed one folder at a time, while a search by identifier goes down through every
 * sub-folder. Both walks ask each service through Supports whether it is a folder. Folders share
 * ownership of what they hold, and names are kept unique within a folder so that a path leads to
 * one service.
 */
#include "plugin_platform/uQServices.h"

#include <QStringList>

namespace {

QStringList PathParts(const QString& AsPath) {
    // Empty parts are dropped: "/Forms//Uart/" gives "Forms" and "Uart". An empty path gives no
    // parts, so ByPath returns null and ForcePath the folder itself.
    return AsPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The child of that name; the tree is walked through the interface only, as a plug-in may add a folder of
// its own making.
std::shared_ptr<IQService> ChildOf(const IQServices* AFolder, const QString& AsName) {
    for (int i = 0; i < AFolder->Count(); ++i)
        if (auto s = AFolder->Items(i); s && s->Name() == AsName) return s;
    return nullptr;
}

// Depth first: a service is tested before what lies below it, and a folder's content before its
// next sibling. The starting folder itself is not compared.
std::shared_ptr<IQService> FindIn(const IQServices* AFolder, const QUuid& AId) {
    for (int i = 0; i < AFolder->Count(); ++i) {
        const std::shared_ptr<IQService> s = AFolder->Items(i);
        if (!s) continue;
        if (s->Id() == AId) return s;
        if (const auto* folder = Supports<IQServices>(s.get()))
            if (auto found = FindIn(folder, AId)) return found;
    }
    return nullptr;
}

} // namespace

TQServices::TQServices(const QString& AsName) : FId(QUuid::createUuid()), FsName(AsName) {}

void* TQServices::QueryInterface(const char* AIid) {
    // The cast to IQServices comes before the turn into void*, because Supports casts the void*
    // straight back to that type and the class has more than one base.
    return qstrcmp(AIid, IQServices::IID) == 0 ? static_cast<IQServices*>(this) : nullptr;
}

std::shared_ptr<IQService> TQServices::Items(int AiIndex) const {
    return AiIndex >= 0 && AiIndex < Count() ? FItems[static_cast<size_t>(AiIndex)] : nullptr;
}

std::shared_ptr<IQService> TQServices::ByPath(const QString& AsPath) const {
    std::shared_ptr<IQService> current;
    const IQServices* folder = this;
    for (const QString& part : PathParts(AsPath)) {
        // Names are left but the last service found is no folder: "Uart/Reflo/X" gives null when
        // Reflo is a plain service.
        if (!folder) return nullptr;
        current = ChildOf(folder, part);
        if (!current) return nullptr;
        folder = Supports<IQServices>(current.get());
    }
    return current;
}

IQServices* TQServices::ForcePath(const QString& AsPath) {
    IQServices* folder = this;
    for (const QString& part : PathParts(AsPath)) {
        std::shared_ptr<IQService> child = ChildOf(folder, part);
        if (!child) {
            child = std::make_shared<TQServices>(part);
            // Folders made for earlier parts of the path stay when a later part fails.
            if (!folder->Add(child)) return nullptr;
        }
        folder = Supports<IQServices>(child.get());
        if (!folder) return nullptr;
    }
    // A plain pointer that owns nothing: it is good for as long as the tree holds the folder.
    return folder;
}

bool TQServices::Add(std::shared_ptr<IQService> AService) {
    if (!AService || ChildOf(this, AService->Name())) return false;
    FItems.push_back(std::move(AService));
    return true;
}

bool TQServices::Remove(const QString& AsName) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if ((*it)->Name() == AsName) {
            // A service may close its window as it goes: it leaves the folder first.
            const std::shared_ptr<IQService> gone = *it;
            // Only the local pointer may now keep the service alive, and it is released on return,
            // after the list has been put in order.
            FItems.erase(it);
            return true;
        }
    return false;
}

std::shared_ptr<IQService> TQServices::FindById(const QUuid& AId) const {
    return FindIn(this, AId);
}
