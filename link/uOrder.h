#pragma once
// Orders: one exchange of the AT command language with a module, with the exact text that goes out,
// its resend count, the reply assigned to it and its outcome.

#include "link/uParam.h"

#include <QString>

#include <memory>
#include <vector>

enum class TOrderStatus { osUnExecuted, osFailure, osSuccess, osWaitResult, osRequestTimedOut, osERR2 };

// The concrete kind of an order; compared for equality, never by inheritance.
enum class TOrderClass { ocOrder, ocQuery, ocSave, ocManager, ocSearch };

QString OrderStatusName(TOrderStatus A);

class TOrders;

class TOrder {
public:
    explicit TOrder(TOrders* ACollection) : FCollection(ACollection) {}
    virtual ~TOrder() = default;
    TOrder(const TOrder&) = delete;
    TOrder& operator=(const TOrder&) = delete;

    QString sToSendText;
    QString sNewRcv;

    int iSendedNum() const { return FiSendedNum; }
    void IncSendNum() { ++FiSendedNum; }
    void ResetSendNum() { FiSendedNum = 0; }

    TOrderClass OrderClass() const { return FOrderClass; }
    void SetOrderClass(TOrderClass A) { FOrderClass = A; }
    TOrderStatus OrderStatus() const { return FOrderStatus; }
    void SetOrderStatus(TOrderStatus A) { FOrderStatus = A; }

    // The command word of query, set and management orders; empty for the others.
    virtual QString sCmdWord() const { return QString(); }
    // The order's parameters (query and set orders); null for the others.
    virtual TOdrParams* Params() { return nullptr; }

    TOrders* Collection() const { return FCollection; }

private:
    TOrders* FCollection;
    int FiSendedNum = 0;
    TOrderClass FOrderClass = TOrderClass::ocOrder;
    TOrderStatus FOrderStatus = TOrderStatus::osUnExecuted;
};

class TQueryOrder : public TOrder {
public:
    using TOrder::TOrder;
    static QString EncodeToSend(const QString& AsCmdWord);

    QString sCmdWord() const override { return FsCmdWord; }
    void SetsCmdWord(const QString& A);
    TOdrParams* Params() override { return &FParams; }
    // Category of the command in the parameter grid; the link never reads it.
    QString sCatg;
    // A query order whose bExpand is false is skipped when a whole order list is sent at once.
    bool bExpand = false;

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TSaveOrder : public TOrder {
public:
    using TOrder::TOrder;
    static QString EncodeToSend(const QString& AsCmdWord, const QString& AsParams);

    QString sCmdWord() const override { return FsCmdWord; }
    TOdrParams* Params() override { return &FParams; }
    void SetCmdParams(const QString& AsCmdWord, const QString& AsParams);

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TManagerOrder : public TOrder {
public:
    using TOrder::TOrder;
    static QString EncodeToSend(const QString& AsCmdWord);

    QString sCmdWord() const override { return FsCmdWord; }
    void SetsCmdWord(const QString& A);

private:
    QString FsCmdWord;
};

class TSearchOrder : public TOrder {
public:
    using TOrder::TOrder;
    static QString EncodeToSend(const QString& AsSearchWord) { return AsSearchWord; }

    QString sSearchWord() const { return FsSearchWord; }
    void SetsSearchWord(const QString& A);

private:
    QString FsSearchWord;
};

// The order list of one device. Orders are shared: a send queue that still refers to an order keeps it
// alive when a caller deletes it from the list.
class TOrders {
public:
    TOrder* AddEx(TOrderClass AOrderClass);
    TQueryOrder* AddQuery(const QString& AsCmdWord);
    TSaveOrder* AddSave(const QString& AsCmdWord, const QString& AsParams);
    TManagerOrder* AddManager(const QString& AsCmdWord);
    // The oldest management order with exactly this word, or null.
    TManagerOrder* FindManagerCmd(const QString& AsCmdWord) const;

    int Count() const { return static_cast<int>(FItems.size()); }
    TOrder* Items(int AiIndex) const;
    std::shared_ptr<TOrder> ItemRef(int AiIndex) const;
    std::shared_ptr<TOrder> RefOf(const TOrder* AOrder) const;
    void Delete(int AiIndex);
    // Deletes every order of the given kind (the workbench drops old set orders before a new set-all).
    void DeleteClass(TOrderClass AOrderClass);
    void Clear() { FItems.clear(); }

    // The previous received line, for the line-by-line reply matching.
    QString sPriorRcv;

private:
    std::vector<std::shared_ptr<TOrder>> FItems;
};
