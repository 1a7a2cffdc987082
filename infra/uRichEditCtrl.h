#pragma once
// The log controller: turns each event worth showing into a head line and a message line with the
// colour, weight and sizes of its kind, and hands the finished entry to a sink (the log box of the
// window, a terminal, or a recorder in tests). Messages and sources are escaped on the way (LogSafeText:
// line breaks kept, other control characters as \xNN, no message line starting like a head), so text
// from outside cannot forge an entry in any log.

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

enum class TeLineType { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };
enum class THexAscType { haHex, haAsc, haUnknow };
enum class TeHeadType { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };

// A set of TeHeadType stored as one byte: bit n is the member of ordinal n.
class TsetHeadType {
public:
    constexpr TsetHeadType() = default;
    constexpr explicit TsetHeadType(std::uint8_t AByte) : FBits(AByte) {}
    constexpr TsetHeadType(std::initializer_list<TeHeadType> AItems) {
        for (TeHeadType t : AItems)
            FBits |= Bit(t);
    }
    constexpr bool Contains(TeHeadType A) const { return (FBits & Bit(A)) != 0; }
    constexpr void Include(TeHeadType A) { FBits |= Bit(A); }
    constexpr void Exclude(TeHeadType A) { FBits &= static_cast<std::uint8_t>(~Bit(A)); }
    constexpr std::uint8_t ToByte() const { return FBits; }
    constexpr bool operator==(const TsetHeadType&) const = default;

private:
    static constexpr std::uint8_t Bit(TeHeadType A) {
        return static_cast<std::uint8_t>(1u << static_cast<int>(A));
    }
    std::uint8_t FBits = 0;
};

// One finished entry. An invalid colour stands for the system's window-text colour.
struct TLogEntry {
    TeLineType LineType = TeLineType::ltCustom;
    QString sHead; // empty: the entry has no head line
    QString sMsg;
    QColor MsgColor;
    bool bMsgBold = false;
    int iHeadFontSize = 8;
    int iMsgFontSize = 24;
    bool bScrollCaret = true;
};

// Where entries go. Several controllers may share one sink; each controller serialises its own entries.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void AppendEntry(const TLogEntry& AEntry) = 0;
    // Lines the sink holds now (a head line and a message line count as two).
    virtual qint64 LineCount() const = 0;
    virtual void Clear() = 0;
    // Whether traffic entries (what was sent and received) are kept at all; a sink that drops them spares
    // its log controller the work of making them.
    virtual bool TakesTraffic() const { return true; }
};

class TRichEditCtrl {
public:
    static constexpr qint64 MaxLines = 0xFFFFFF;
    static constexpr TsetHeadType DefaultHeadFilter{TeHeadType::htLineType, TeHeadType::htWhois,
                                                    TeHeadType::htTime};

    TRichEditCtrl(std::shared_ptr<ILogSink> AOwner, const QString& aWhois);

    void AddLine(const QString& asMsg, TeLineType aLineType, const QString& asWhois, THexAscType aHat,
                 const QString& asMd);
    void AddTx(const QString& sStr, THexAscType aHat, const QString& asMd = QString());
    void AddRxOk(const QString& sStr, THexAscType aHat, const QString& asMd = QString());
    void AddRxErr(const QString& sStr, THexAscType aHat, const QString& asMd = QString());
    void AddRxOther(const QString& sStr, THexAscType aHat, const QString& asMd = QString());
    void AddWarn(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    void AddHint(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());
    void AddOk(const QString& sStr, const QString& aTmpWhois = QString(), const QString& asMd = QString());

    TsetHeadType HeadFilter() const { return FHeadFilter; }
    void SetHeadFilter(TsetHeadType A) { FHeadFilter = A; }
    int HeadFontSize() const { return FHeadFontSize; }
    void SetHeadFontSize(int A) { FHeadFontSize = A; }
    int MsgFontSize() const { return FMsgFontSize; }
    void SetMsgFontSize(int A) { FMsgFontSize = A; }
    QString Whois() const { return FWhois; }
    void SetWhois(const QString& A) { FWhois = A; }
    THexAscType DataHexAscType() const { return FDataHexAscType; }
    void SetDataHexAscType(THexAscType A) { FDataHexAscType = A; }
    bool IsScrollCaret() const { return FbIsScrollCaret; }
    void SetScrollCaret(bool A) { FbIsScrollCaret = A; }

    // The clock that stamps the head lines; the wall clock unless a test sets another.
    void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }
    // The line count above which the sink is cleared before an entry; MaxLines unless a test sets another.
    void SetLineLimit(qint64 AiLimit) { FiLineLimit = AiLimit; }

    const std::shared_ptr<ILogSink>& Edt() const { return FEdt; }
    // Traffic entries are logged: the traffic switch is on and the sink keeps them. Callers that build a
    // traffic entry at some cost ask first.
    bool TakesTraffic() const;

    static QString LineTypeLabel(TeLineType A);
    static QString HexAscLabel(THexAscType A);

private:
    QString BuildHead(TeLineType aLineType, const QString& asWhois, THexAscType aHat) const;

    std::shared_ptr<ILogSink> FEdt;
    std::mutex FLock;
    bool FbIsScrollCaret = true;
    TsetHeadType FHeadFilter = DefaultHeadFilter;
    int FHeadFontSize = 8;
    int FMsgFontSize = 24;
    QString FWhois;
    THexAscType FDataHexAscType = THexAscType::haHex;
    std::function<QDateTime()> FClock;
    qint64 FiLineLimit = MaxLines;
};
