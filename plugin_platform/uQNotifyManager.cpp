/*
 * Gives notification names small integer identifiers, keeps a list of receivers for each
 * identifier, and passes what is sent to those receivers. An identifier has to come from IdByName
 * before Subscribe accepts it. Send either delivers at once or queues the call to the thread that
 * FContext lives on. The tables have no lock and Send is the one method that looks at the thread,
 * so the others belong on that thread.
 */
#include "plugin_platform/uQNotifyManager.h"

#include "platform/uDiagnostics.h"

#include <QThread>

TQNotifyManager::TQNotifyManager() = default;
TQNotifyManager::~TQNotifyManager() = default;

int TQNotifyManager::IdByName(const QString& AsName) {
    const auto it = FIds.constFind(AsName);
    if (it != FIds.constEnd()) return it.value();
    // Taken before the append, so the first name gets 0 and the second 1. Names are not removed,
    // so an identifier keeps its meaning for the manager's life.
    const int id = static_cast<int>(FNames.size());
    FNames.append(AsName);
    FIds.insert(AsName, id);
    return id;
}

QString TQNotifyManager::NameOfId(int AId) const {
    return AId >= 0 && AId < FNames.size() ? FNames.at(AId) : QString();
}

void TQNotifyManager::Subscribe(int AId, IQNotify* ANotify) {
    if (!ANotify || AId < 0 || AId >= FNames.size()) return;
    QList<IQNotify*>& list = FSubscribers[AId];
    // A repeated subscription changes nothing, so one Unsubscribe ends it.
    if (!list.contains(ANotify)) list.append(ANotify);
}

void TQNotifyManager::Unsubscribe(int AId, IQNotify* ANotify) {
    const auto it = FSubscribers.find(AId);
    if (it == FSubscribers.end()) return;
    it->second.removeAll(ANotify);
    // Empty lists are dropped from the map. This can happen in the middle of Deliver, when a
    // receiver unsubscribes.
    if (it->second.isEmpty()) FSubscribers.erase(it);
}

void TQNotifyManager::UnsubscribeAll(IQNotify* ANotify) {
    for (auto it = FSubscribers.begin(); it != FSubscribers.end();) {
        it->second.removeAll(ANotify);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = it->second.isEmpty() ? FSubscribers.erase(it) : std::next(it);
    }
}

int TQNotifyManager::SubscriberCount(int AId) const {
    const auto it = FSubscribers.find(AId);
    return it == FSubscribers.end() ? 0 : static_cast<int>(it->second.size());
}

void TQNotifyManager::Send(int AId, const TQParams& AParams) {
    if (QThread::currentThread() != FContext.thread()) {
        // The lambda holds its own copy of the parameters, as the caller's may be gone when the
        // event loop runs it. Send returns before anyone is told.
        QMetaObject::invokeMethod(
            &FContext, [this, AId, AParams] { Deliver(AId, AParams); }, Qt::QueuedConnection);
        return;
    }
    Deliver(AId, AParams);
}

void TQNotifyManager::Deliver(int AId, const TQParams& AParams) {
    const auto it = FSubscribers.find(AId);
    if (it == FSubscribers.end()) return;
    qCDebug(lcPlugins).noquote() << "notify" << NameOfId(AId) << "to" << it->second.size() << "subscribers";
    // A subscriber may subscribe or unsubscribe while it is told: each one still subscribed gets it once.
    const QList<IQNotify*> receivers = it->second;
    for (IQNotify* r : receivers) {
        // Looked up afresh, as the entry behind "it" may have been erased by an earlier receiver.
        // With A and B subscribed, A unsubscribing B means B is passed over. The count test comes
        // first because at() throws for a missing key.
        if (!FSubscribers.count(AId) || !FSubscribers.at(AId).contains(r)) continue;
        bool fireNext = true;
        r->Notify(AId, AParams, fireNext);
        if (!fireNext) break;
    }
}
