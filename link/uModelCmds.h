#pragma once
// What each product model is asked and told: the query list registered on a device, and the set orders
// of a save-all in their order. The windows and the command-line tool share these.

#include "link/uDevice.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// Model indexes: 1 RN3X-A, 2 RN52-A (variant A); 3 RN34-B, 4 RN52-B (variant B). A tool started without a
// model it knows serves its family's modules in general.
enum class TProductFamily { pfA, pfB };
bool IsVariantBModel(int AiModel);
// The family a model index belongs to (variant A for every index that is not a variant B model).
TProductFamily FamilyOfModel(int AiModel);

// Query words in the order they are read, for a model of a family (an unknown model gets the family's
// general list).
QStringList ModelQueryWords(TProductFamily AFamily, int AiModel);
QStringList ModelQueryWords(int AiModel);
// Adds a query order for every word of the list to the device's order list.
void RegisterModelQueries(TDevice* ADev, TProductFamily AFamily, int AiModel);
void RegisterModelQueries(TDevice* ADev, int AiModel);

using TSetList = QList<QPair<QString, QString>>; // command word, parameter text

// What a variant A save-all depends on besides the values themselves.
struct TSaveAllAState {
    QMap<QString, QString> Values;    // parameter text by command word
    bool bMasterSlaveEnabled = false; // the master/slave choice is offered (work mode TRANS)
    bool bMasterSlaveOn = false;
    QString sPowerMode;
};
TSetList BuildSaveAllA(int AiModel, const TSaveAllAState& AState);

// Variant B: the button and the bar action write the same words in two orders.
enum class TSaveAllBOrder { sbButton, sbAction };
TSetList BuildSaveAllB(int AiModel, TSaveAllBOrder AOrder, const QMap<QString, QString>& AValues);

// Replaces the device's set orders by the given ones, queues them in order and then the restart order
// "Z" (the first "Z" of the list, added when missing). False (nothing changed) while the device's queue
// is busy: its orders are still being sent and must stay as they are.
bool QueueSetOrdersAndRestart(TDevice* ADev, const TSetList& ASets);

// Every query order of the device's list, in list order, queued afresh. False (nothing queued) when the
// queue is busy.
bool QueueAllQueries(TDevice* ADev);
