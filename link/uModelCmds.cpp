/*
 * Turns a model index into command words and fills a device's order list and send queue with them.
 * RegisterModelQueries adds the query orders that QueueAllQueries later queues. The two save-all
 * builders only make pairs of word and parameter text, which QueueSetOrdersAndRestart turns into
 * save orders followed by the restart. Both queueing functions refuse a null device or one whose
 * queue is not empty.
 */
#include "link/uModelCmds.h"

bool IsVariantBModel(int AiModel) {
    return AiModel == 3 || AiModel == 4;
}

TProductFamily FamilyOfModel(int AiModel) {
    return IsVariantBModel(AiModel) ? TProductFamily::pfB : TProductFamily::pfA;
}

QStringList ModelQueryWords(int AiModel) {
    return ModelQueryWords(FamilyOfModel(AiModel), AiModel);
}

QStringList ModelQueryWords(TProductFamily AFamily, int AiModel) {
    if (AFamily == TProductFamily::pfB) {
        QStringList words{"VER", "NID", "AID", "UART", "SPD", "CH"};
        if (AiModel == 3) words.append("MCU");
        return words;
    }
    QStringList words{"VER", "NID", "WMODE"};
    // Model 1 reads 14 words with these three; every other index in this family reads 11.
    if (AiModel == 1)
        words << "RSNUM"
              << "TMODE"
              << "SLOT";
    words << "PMODE"
          << "WTM"
          << "UART"
          << "SPD"
          << "CH"
          << "ADDR"
          << "FEC"
          << "PWR";
    return words;
}

void RegisterModelQueries(TDevice* ADev, TProductFamily AFamily, int AiModel) {
    if (!ADev) return;
    // Words are added without a look at those already in the list, so a second call for the same
    // device registers each query twice.
    for (const QString& word : ModelQueryWords(AFamily, AiModel))
        ADev->Orders().AddQuery(word);
}

void RegisterModelQueries(TDevice* ADev, int AiModel) {
    RegisterModelQueries(ADev, FamilyOfModel(AiModel), AiModel);
}

TSetList BuildSaveAllA(int AiModel, const TSaveAllAState& AState) {
    TSetList sets;
    // A word missing from Values still gets its pair, with an empty parameter text.
    const auto add = [&](const QString& word) { sets.append(qMakePair(word, AState.Values.value(word))); };
    add("WMODE");
    if (AiModel == 1 && AState.bMasterSlaveEnabled) {
        if (AState.bMasterSlaveOn) {
            add("RSNUM");
            add("TMODE");
            add("SLOT");
        } else {
            // With the choice offered but off, RSNUM is written as 0 whatever Values holds, and
            // TMODE and SLOT are left out.
            sets.append(qMakePair(QStringLiteral("RSNUM"), QStringLiteral("0")));
        }
    }
    if (AiModel == 1) {
        add("PMODE");
        // WTM is written only in power mode WU, and only for model 1.
        if (AState.sPowerMode == QLatin1String("WU")) add("WTM");
    } else if (AiModel == 2) {
        add("PMODE");
    }
    for (const char* word : {"UART", "SPD", "CH", "FEC", "PWR", "ADDR"})
        add(QString::fromLatin1(word));
    return sets;
}

TSetList BuildSaveAllB(int AiModel, TSaveAllBOrder AOrder, const QMap<QString, QString>& AValues) {
    const QStringList words = AOrder == TSaveAllBOrder::sbButton
                                  ? QStringList{"UART", "AID", "NID", "SPD", "CH"}
                                  : QStringList{"AID", "NID", "UART", "SPD", "CH"};
    TSetList sets;
    for (const QString& word : words)
        sets.append(qMakePair(word, AValues.value(word)));
    if (AiModel == 3) sets.append(qMakePair(QStringLiteral("MCU"), AValues.value("MCU")));
    return sets;
}

bool QueueSetOrdersAndRestart(TDevice* ADev, const TSetList& ASets) {
    if (!ADev || !ADev->Queue().IsEmpty()) return false;
    TOrders& orders = ADev->Orders();
    // The loop below picks orders by class, not by pair, so earlier save orders must be gone or
    // they would be sent again. The new ones are appended, which keeps them in the order of ASets.
    orders.DeleteClass(TOrderClass::ocSave);
    for (const auto& [word, params] : ASets)
        orders.AddSave(word, params);
    for (int i = 0; i < orders.Count(); ++i)
        if (orders.Items(i)->OrderClass() == TOrderClass::ocSave) ADev->Enqueue(orders.Items(i));
    // The restart order is added once and reused by later saves. It goes last, after every set
    // order, and is queued even when ASets is empty.
    if (!orders.FindManagerCmd("Z")) orders.AddManager("Z");
    ADev->Enqueue(orders.FindManagerCmd("Z"));
    return true;
}

bool QueueAllQueries(TDevice* ADev) {
    if (!ADev || !ADev->Queue().IsEmpty()) return false;
    TOrders& orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i)
        if (orders.Items(i)->OrderClass() == TOrderClass::ocQuery) ADev->Enqueue(orders.Items(i));
    // Also true when the list holds no query order and nothing was queued.
    return true;
}
