#include "link/uParseImpl.h"

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "platform/uDiagnostics.h"

#include <QRegularExpression>

namespace {

const QStringList LineEnds = {QStringLiteral("\r"), QStringLiteral("\n")};
const QString Err2 = QStringLiteral("ERR-2");
const QString Ok = QStringLiteral("OK");

QString StripLineEnds(const QString& AsText) {
    return StrRemoveEach(AsText, LineEnds);
}

} // namespace

std::vector<TOrder*> TMultiOrderParse::GetArrOrder(TDevice* ADev, const QString& AsText) {
    if (!ADev) return {};
    return bWaitModuleRespond ? MatchHeadOrder(ADev, AsText) : MatchEchoedLines(ADev, AsText);
}

// The whole received text answers the order at the head of the queue, once it has been sent. A text
// that is only the echo of the command (or only line ends) leaves the order waiting; an echo before the
// answer is removed. A query answer that names another command word belongs to another query (a late
// answer): it is not this order's reply, nor a set order's, which is answered "OK" or an error.
std::vector<TOrder*> TMultiOrderParse::MatchHeadOrder(TDevice* ADev, const QString& AsText) {
    TOrder* head = ADev->Queue().Peek();
    if (!head || head->OrderStatus() != TOrderStatus::osWaitResult) return {};
    const QString command = StripLineEnds(head->sToSendText);
    const QString received = StripLineEnds(AsText);
    if (received.isEmpty() || received == command) return {};
    const QString reply = StrRemoveAll(received, command);
    const bool queryOrSet =
        head->OrderClass() == TOrderClass::ocQuery || head->OrderClass() == TOrderClass::ocSave;
    if (queryOrSet && AnswersOtherWord(reply, head->sCmdWord())) {
        qCDebug(lcLinkTrx).noquote() << "unmatched reply" << reply << "while" << head->sCmdWord() << "waits";
        return {};
    }
    head->sNewRcv = reply;
    return {head};
}

// "+WORD:" at the start naming a word other than AsCmdWord (letter case ignored).
bool TMultiOrderParse::AnswersOtherWord(const QString& AsReply, const QString& AsCmdWord) {
    if (!AsReply.startsWith(QLatin1Char('+'))) return false;
    const qsizetype colon = AsReply.indexOf(QLatin1Char(':'));
    if (colon < 2) return false;
    const QString word = AsReply.mid(1, colon - 1);
    if (word.contains(QLatin1Char(' '))) return false;
    return word.compare(AsCmdWord, Qt::CaseInsensitive) != 0;
}

bool TMultiOrderParse::IsFinalReplyLine(const QString& AsLine) {
    return AsLine.endsWith(Ok, Qt::CaseInsensitive) || AsLine.startsWith(QLatin1String("ERR"));
}

bool TMultiOrderParse::IsReplyComplete(const QString& AsText, const QString& AsCommandText) {
    const QString command = StripLineEnds(AsCommandText);
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    const QStringList lines = AsText.split(lineEnds, Qt::SkipEmptyParts);
    QString last;
    for (const QString& line : lines)
        if (line != command) last = line;
    // Nothing but the echo and line ends: the parser leaves the order waiting either way.
    if (last.isEmpty()) return true;
    return IsFinalReplyLine(StrRemoveAll(last, command));
}

bool TMultiOrderParse::HasReplyContent(const QString& AsText, const QString& AsCommandText) {
    const QString received = StripLineEnds(AsText);
    return !received.isEmpty() && received != StripLineEnds(AsCommandText);
}

bool TMultiOrderParse::MayBeReplyPiece(const QString& AsText, const QString& AsPending,
                                       const QString& AsCommandText) {
    for (QChar c : AsText)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\r') && c != QLatin1Char('\n') &&
             c != QLatin1Char('\t')) ||
            c.unicode() == 0x7F)
            return false;
    if (!StripLineEnds(AsPending).isEmpty() || IsReplyComplete(AsText, AsCommandText)) return true;
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    const QStringList lines = AsText.split(lineEnds, Qt::SkipEmptyParts);
    if (lines.isEmpty()) return true;
    const QString& first = lines.first();
    const QString command = StripLineEnds(AsCommandText);
    const auto begins = [&first](const QString& AsStart, Qt::CaseSensitivity ACase) {
        return first.startsWith(AsStart, ACase) || AsStart.startsWith(first, ACase);
    };
    return first.startsWith(QLatin1Char('+')) || (!command.isEmpty() && begins(command, Qt::CaseSensitive)) ||
           begins(Ok, Qt::CaseInsensitive) || begins(QStringLiteral("ERR"), Qt::CaseSensitive);
}

// Line by line: each answer line belongs to the order whose command was the previous line (the module
// echoes each command line before its answer line). The previous line carries over between texts.
std::vector<TOrder*> TMultiOrderParse::MatchEchoedLines(TDevice* ADev, const QString& AsText) {
    std::vector<TOrder*> result;
    TOrders& orders = ADev->Orders();
    const QStringList lines = AsText.split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.isEmpty() || line == QLatin1String("\r") || line == QLatin1String("\n")) continue;
        for (int i = 0; i < orders.Count(); ++i) {
            TOrder* order = orders.Items(i);
            if (StripLineEnds(order->sToSendText) == orders.sPriorRcv) {
                order->sNewRcv = line;
                result.push_back(order);
                break;
            }
        }
        orders.sPriorRcv = line;
    }
    return result;
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TOrder* AOrder, TOdrParams* AParams, const QString& AsText) {
    if (!AOrder) return TOrderStatus::osFailure;
    QString text = AsText;
    const QString prefix = QStringLiteral("+%1:").arg(AOrder->sCmdWord());
    TOrderStatus status = TOrderStatus::osFailure;
    if (StrStartsWith(text, prefix, true, true) && StrEndsWith(text, Ok, true, true)) {
        if (AParams) AParams->sParamsQueried = StripLineEnds(text);
        status = TOrderStatus::osSuccess;
    } else if (StrContains(AsText, Err2)) {
        status = TOrderStatus::osERR2;
    }
    AOrder->SetOrderStatus(status);
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TOrder* AOrder, const QString& AsText) {
    if (!AOrder) return TOrderStatus::osFailure;
    QString text = AsText;
    TOrderStatus status = TOrderStatus::osFailure;
    if (StrStartsWith(text, Ok, false, true))
        status = TOrderStatus::osSuccess;
    else if (StrContains(AsText, Err2))
        status = TOrderStatus::osERR2;
    AOrder->SetOrderStatus(status);
    return status;
}

TOrderStatus TMultiOrderParse::GetManagerOrder(TOrder* AOrder, const QString& AsText) {
    if (!AOrder) return TOrderStatus::osFailure;
    QString text = AsText;
    const TOrderStatus status =
        StrStartsWith(text, Ok, false, true) ? TOrderStatus::osSuccess : TOrderStatus::osFailure;
    AOrder->SetOrderStatus(status);
    return status;
}

QStringList TMultiOrderParse::SplitSearchAnswer(const QString& AsText) {
    return SplitText(AsText, QLatin1Char(','));
}

std::optional<TDeviceIdentity> TMultiOrderParse::ParseSearchAnswer(const QString& AsText) {
    if (AsText.size() > MaxSearchAnswerLength) return {};
    const QStringList items = SplitSearchAnswer(AsText);
    if (items.size() != 4) return {};
    return SearchAnswerIdentity(items[0], items[1], items[2], items[3]);
}

TDevice* TMultiOrderParse::AddNewDev(TDevices* ADevs, const QString& AsText, const TSocketBinding& ABinding) {
    if (!ADevs) return nullptr;
    const std::optional<TDeviceIdentity> answer = ParseSearchAnswer(AsText);
    if (!answer) return nullptr;
    return ADevs->AddEx(answer->sIp, answer->sMac, answer->sName, answer->sVer, ABinding);
}
