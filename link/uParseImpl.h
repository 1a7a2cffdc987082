#pragma once
// Reply parsing: matches a received text to the order waiting at the head of a device's queue and
// judges the answer; recognises search answers as new devices. Holds no conversation state.

#include "link/uDevice.h"

#include <QString>

#include <memory>
#include <optional>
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
    // Whether a received text may be (part of) the answer to the command AsCommandText, AsPending being
    // what arrived of that answer so far: text (no control characters but line ends and tabs) that goes on
    // with an answer begun, is complete in itself, or begins an answer (the command's echo, "+WORD:",
    // "OK", "ERR", or the first characters of one of them). Anything else would only spoil the answer
    // it was glued to.
    static bool MayBeReplyPiece(const QString& AsText, const QString& AsPending,
                                const QString& AsCommandText);
    // True when AsText holds more than line ends and the echo of AsCommandText.
    static bool HasReplyContent(const QString& AsText, const QString& AsCommandText);

    // The longest text taken for a search answer; anything longer is no module's answer.
    static constexpr int MaxSearchAnswerLength = 256;
    // The four fields of a search answer "IP,MAC,NAME,VER", checked as SearchAnswerIdentity does; nothing
    // when the text is no search answer.
    static std::optional<TDeviceIdentity> ParseSearchAnswer(const QString& AsText);

private:
    static bool AnswersOtherWord(const QString& AsReply, const QString& AsCmdWord);
    std::vector<TOrder*> MatchHeadOrder(TDevice* ADev, const QString& AsText);
    std::vector<TOrder*> MatchEchoedLines(TDevice* ADev, const QString& AsText);

    QString FsSearchWord;
};
