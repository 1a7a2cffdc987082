#include "infra/uRichEditCtrl.h"

#include "infra/uGlobals.h"
#include "platform/uDiagnostics.h"
#include "platform/uLogText.h"

namespace {

struct TLineStyle {
    const char* sLabel;
    QColor Color; // invalid: window-text colour
    bool bBold;
};

const TLineStyle& StyleOf(TeLineType A) {
    // Indexed by the ordinal of TeLineType, so the rows must stay in the order of that enum. The
    // three received kinds share a label and differ only in colour and weight.
    static const TLineStyle styles[] = {
        {"Tx ->", QColor(0, 0, 255), false},
        {"Rx <-", QColor(0, 128, 0), false},
        {"Rx <-", QColor(255, 0, 0), true},
        {"Rx <-", QColor(), true},
        {"Hint", QColor(), true},
        {"Warn", QColor(255, 0, 0), true},
        {"Success", QColor(0, 128, 0), true},
        {"Custom", QColor(), true},
    };
    return styles[static_cast<int>(A)];
}

// A module's error answer: a line that begins with "ERR" ("ERR-2", "ERROR"), or an "ERR-…" code anywhere
// ("+BAUD:ERR-2"). Hex data is read as the bytes it stands for.
bool IsErrorReply(const QString& AsText, THexAscType AHat) {
    QString text = AsText;
    if (AHat == THexAscType::haHex) {
        // fromHex skips characters that are not hex digits, so "45 52 52" and "455252" both give
        // "ERR".
        const QByteArray bytes = QByteArray::fromHex(AsText.toLatin1());
        text = QString::fromLatin1(bytes);
    }
    if (text.contains(QLatin1String("ERR-"))) return true;
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1String("ERR"), at)) >= 0) {
        // Steps back over blanks to see whether the line starts here. In "OK\r\n  ERROR" the match
        // is at 6, before falls to 4 and the character at 3 is a line feed, so it is an error; in
        // "+NAME:ERRATA" the colon stops it and the search goes on.
        qsizetype before = at;
        while (before > 0 &&
               (text.at(before - 1) == QLatin1Char(' ') || text.at(before - 1) == QLatin1Char('\t')))
            --before;
        if (before == 0 || text.at(before - 1) == QLatin1Char('\n') ||
            text.at(before - 1) == QLatin1Char('\r'))
            return true;
        // Moves past this match; otherwise indexOf would find the same place again without end.
        at += 3;
    }
    return false;
}

bool IsTraffic(TeLineType A) {
    // Relies on the sent and received kinds standing first in TeLineType; a new kind placed before
    // ltRxOther counts as traffic.
    return static_cast<int>(A) <= static_cast<int>(TeLineType::ltRxOther);
}

} // namespace

TRichEditCtrl::TRichEditCtrl(std::shared_ptr<ILogSink> AOwner, const QString& aWhois)
    : FEdt(std::move(AOwner)), FWhois(aWhois), FClock([] { return QDateTime::currentDateTime(); }) {}

QString TRichEditCtrl::LineTypeLabel(TeLineType A) {
    return QString::fromLatin1(StyleOf(A).sLabel);
}

QString TRichEditCtrl::HexAscLabel(THexAscType A) {
    switch (A) {
    case THexAscType::haHex:
        return QStringLiteral("[Hex]");
    case THexAscType::haAsc:
        return QStringLiteral("[Asc]");
    case THexAscType::haUnknow:
        break;
    }
    return QString();
}

// Returns just ">" when no part applies, which AddLine takes as no head. With the default filter a
// sent line from COM3 reads like ">[Tx ->][COM3][12:30:05:120]".
QString TRichEditCtrl::BuildHead(TeLineType aLineType, const QString& asWhois, THexAscType aHat) const {
    QString head = QStringLiteral(">");
    if (FHeadFilter.Contains(TeHeadType::htLineType))
        head += QStringLiteral("[%1]").arg(LineTypeLabel(aLineType));
    if (!asWhois.isEmpty() && FHeadFilter.Contains(TeHeadType::htWhois))
        head += QStringLiteral("[%1]").arg(asWhois);
    const bool withDate = FHeadFilter.Contains(TeHeadType::htDate);
    const bool withTime = FHeadFilter.Contains(TeHeadType::htTime);
    if (withDate || withTime) {
        // Read once, so date and time belong to the same moment even around midnight.
        const QDateTime now = FClock();
        if (withDate) head += now.toString(QStringLiteral("[yyyy-MM-dd]"));
        if (withTime) head += now.toString(QStringLiteral("[HH:mm:ss:zzz]"));
    }
    if (FHeadFilter.Contains(TeHeadType::htHexAscType)) head += HexAscLabel(aHat);
    return head;
}

bool TRichEditCtrl::TakesTraffic() const {
    return bShowStream && FEdt && FEdt->TakesTraffic();
}

void TRichEditCtrl::AddLine(const QString& asMsg, TeLineType aLineType, const QString& asWhois,
                            THexAscType aHat, const QString& asMd) {
    if (IsTraffic(aLineType) && !TakesTraffic()) return;
    // Received data is one kind whatever it says; an error answer among it shows as an error.
    if (aLineType == TeLineType::ltRxOk && IsErrorReply(asMd + asMsg, aHat)) aLineType = TeLineType::ltRxErr;
    // Much of what is logged came from outside (replies, search answers, file names): whatever could forge
    // a line or disturb a terminal is escaped here, once for every log.
    const QString whois = LogSafeText(asWhois, TeLogBreaks::lbEscape);
    const QString msg = LogSafeText(asMd + asMsg, TeLogBreaks::lbKeep);
    std::lock_guard<std::mutex> guard(FLock);
    if (!FEdt) return;
    // A failure while writing one entry never reaches the caller.
    try {
        if (FEdt->LineCount() > FiLineLimit) FEdt->Clear();
        TLogEntry entry;
        entry.LineType = aLineType;
        if (!FHeadFilter.Contains(TeHeadType::htNull)) {
            const QString head = BuildHead(aLineType, whois, aHat);
            if (head.size() > 1) entry.sHead = head;
        }
        const TLineStyle& style = StyleOf(aLineType);
        entry.sMsg = msg;
        entry.MsgColor = style.Color;
        entry.bMsgBold = style.bBold;
        entry.iHeadFontSize = FHeadFontSize;
        entry.iMsgFontSize = FMsgFontSize;
        entry.bScrollCaret = FbIsScrollCaret;
        FEdt->AppendEntry(entry);
    } catch (...) {
        qCWarning(lcWorkbenchLog).noquote() << "log entry not written:" << CurrentExceptionText();
    }
}

void TRichEditCtrl::AddTx(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(asMd + sStr, TeLineType::ltTx, FWhois, aHat, QString());
}

// The only kind AddLine examines for an error answer; the other received kinds keep what the
// caller chose.
void TRichEditCtrl::AddRxOk(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(asMd + sStr, TeLineType::ltRxOk, FWhois, aHat, QString());
}

void TRichEditCtrl::AddRxErr(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(asMd + sStr, TeLineType::ltRxErr, FWhois, aHat, QString());
}

void TRichEditCtrl::AddRxOther(const QString& sStr, THexAscType aHat, const QString& asMd) {
    AddLine(asMd + sStr, TeLineType::ltRxOther, FWhois, aHat, QString());
}

void TRichEditCtrl::AddWarn(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    // A source given here serves this entry only, and an empty one falls back to the controller's
    // own. haUnknow has no label, so the head shows no data format.
    AddLine(asMd + sStr, TeLineType::ltWarn, aTmpWhois.isEmpty() ? FWhois : aTmpWhois, THexAscType::haUnknow,
            QString());
}

void TRichEditCtrl::AddHint(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    AddLine(asMd + sStr, TeLineType::ltHint, aTmpWhois.isEmpty() ? FWhois : aTmpWhois, THexAscType::haUnknow,
            QString());
}

void TRichEditCtrl::AddOk(const QString& sStr, const QString& aTmpWhois, const QString& asMd) {
    // Like hints and warnings, this is not traffic, so it is logged even when the stream is
    // hidden.
    AddLine(asMd + sStr, TeLineType::ltOk, aTmpWhois.isEmpty() ? FWhois : aTmpWhois, THexAscType::haUnknow,
            QString());
}
