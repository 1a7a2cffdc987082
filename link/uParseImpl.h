#pragma once
// Reply parsing: matches a received text to the order waiting at the head of a device's queue and
// judges the answer; recognises search answers as new devices. Holds no conversation state.

#include "link/uDevice.h"

#include <QString>

#include <memory>
#include <vector>

class IParseOrder {
public:
    virtual ~IParseOrder() = default;
    virtual std::vector<TOrder*> GetArrOrder(TDevice* ADev, const QString& AsText) = 0;
    virtual TOrderStatus GetQueryOrder(TOrder* AOrder, TOdrParams* AParams, const QString& AsText) = 0;
    virtual TOrderStatus GetSaveOrder(TOrder* AOrder, const QString& AsText) = 0;
    virtual TOrderStatus GetManagerOrder(TOrder* AOrder, const QString& AsText) = 0;
};

class IParseSearch {
public:
    virtual ~IParseSearch() = default;
    virtual TDevice* AddNewDev(TDevices* ADevs, const QString& AsText, const TSocketBinding& ABinding) = 0;
};

class TMultiOrderParse : public IParseOrder, public IParseSearch {
public:
    explicit TMultiOrderParse(const QString& AsSearchWord) : FsSearchWord(AsSearchWord) {}

    std::vector<TOrder*> GetArrOrder(TDevice* ADev, const QString& AsText) override;
    TOrderStatus GetQueryOrder(TOrder* AOrder, TOdrParams* AParams, const QString& AsText) override;
    TOrderStatus GetSaveOrder(TOrder* AOrder, const QString& AsText) override;
    TOrderStatus GetManagerOrder(TOrder* AOrder, const QString& AsText) override;
    TDevice* AddNewDev(TDevices* ADevs, const QString& AsText, const TSocketBinding& ABinding) override;

    // The search answer's items: comma text where white space also ends an item.
    static QStringList SplitSearchAnswer(const QString& AsText);

    // A module ends every answer with a final line: "OK" (or a value line ending in "OK") or an error
    // ("ERR…"). A reply cut into several received texts is complete once that line has arrived.
    static bool IsFinalReplyLine(const QString& AsLine);
    // True when AsText (what arrived so far for the command AsCommandText) holds nothing but the echo of
    // the command and line ends, or ends with a final line.
    static bool IsReplyComplete(const QString& AsText, const QString& AsCommandText);

private:
    static bool AnswersOtherWord(const QString& AsReply, const QString& AsCmdWord);
    std::vector<TOrder*> MatchHeadOrder(TDevice* ADev, const QString& AsText);
    std::vector<TOrder*> MatchEchoedLines(TDevice* ADev, const QString& AsText);

    QString FsSearchWord;
};
