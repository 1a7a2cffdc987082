#pragma once
// Notification names and identifiers, subscriptions and delivery.

#include "plugin_platform/uQPlugins.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <map>

class TQNotifyManager : public IQNotifyManager {
public:
    TQNotifyManager();
    ~TQNotifyManager() override;

    int IdByName(const QString& AsName) override;
    QString NameOfId(int AId) const override;
    void Subscribe(int AId, IQNotify* ANotify) override;
    void Unsubscribe(int AId, IQNotify* ANotify) override;
    void Send(int AId, const TQParams& AParams) override;

    // Drops every subscription of ANotify (a receiver that goes away).
    void UnsubscribeAll(IQNotify* ANotify);
    int SubscriberCount(int AId) const;

private:
    void Deliver(int AId, const TQParams& AParams);

    QStringList FNames; // the identifier is the position
    QHash<QString, int> FIds;
    std::map<int, QList<IQNotify*>> FSubscribers;
    // Sends from other threads are queued to the thread of this object; it goes with the manager, so a
    // queued send never reaches a manager that is gone.
    QObject FContext;
};
