/*
 * Supplies the settings paths, text tests, conversions, address checks and wait that other code
 * calls as free functions, with no state of its own beyond a constant name table. Settings paths
 * are put together from what SettingsDir() reports at each call. The hex readers rest on one digit
 * parser, and the IPv4 functions on the general splitter, so a change to either reaches several
 * callers. The wait runs a nested event loop, so other handlers can run before it returns.
 */
#include "infra/uCommon.h"

#include "infra/uAnsi.h"
#include "infra/uSettingsDir.h"
#include "platform/uLocalAddr.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

// Indexed by the TCmd ordinal, so the order must match the enum: a word added in one place needs
// the same position in the other, and TCmdCount raised.
const char* const CmdNames[TCmdCount] = {"VER",  "NID", "WMODE", "RSNUM", "TMODE", "SLOT", "PMODE", "WTM",
                                         "UART", "SPD", "CH",    "ADDR",  "FEC",   "PWR",  "KEY"};

// Wider blanks such as U+00A0 count as ordinary text here, so they do not end an item in
// SplitText.
bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

QString GetAppPath() {
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // The root folder already ends in a slash, so one is added only where it is missing.
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

QString GetCfgIniPath() {
    // The name is appended directly, so sDir has to end with a separator.
    return SettingsDir().sDir + QStringLiteral("Cfg.ini");
}
QString GetLanguageIniPath() {
    return SettingsDir().sDir + QStringLiteral("Language.ini");
}
QString GetSoftCfgIniPath() {
    const TSettingsDir& dir = SettingsDir();
    return dir.bPerUser ? dir.sDir + QStringLiteral("SoftCfg.ini") : QStringLiteral("SoftCfg.ini");
}
QString GetDefaultLanguageIniPath() {
    const TSettingsDir& dir = SettingsDir();
    return dir.bPerUser ? dir.sProgramDir + QStringLiteral("Language.ini") : QString();
}

bool StrContains(const QString& AsText, const QString& AsSub) {
    return AsText.contains(AsSub, Qt::CaseSensitive);
}

QString StrRemoveAll(const QString& AsText, const QString& AsSub) {
    if (AsSub.isEmpty()) return AsText;
    QString out = AsText;
    out.remove(AsSub, Qt::CaseSensitive);
    return out;
}

QString StrRemoveEach(const QString& AsText, const QStringList& AList) {
    QString out = AsText;
    // Each removal works on what the previous one left, so the list order matters: "abcd" with
    // "bc" then "ad" ends empty, while the reverse order leaves "ad".
    for (const QString& s : AList)
        out = StrRemoveAll(out, s);
    return out;
}

bool StrEndsWith(QString& AsText, const QString& AsSuffix, bool AbRemove, bool AbIgnoreCase) {
    const bool found = AsText.endsWith(AsSuffix, AbIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (found && AbRemove) AsText.chop(AsSuffix.size());
    return found;
}

bool StrStartsWith(QString& AsText, const QString& AsPrefix, bool AbRemove, bool AbIgnoreCase) {
    const bool found = AsText.startsWith(AsPrefix, AbIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (found && AbRemove) AsText.remove(0, AsPrefix.size());
    return found;
}

QString BytesToAnsiText(const char* ABytes, int AiCount) {
    if (!ABytes || AiCount <= 0) return QString();
    return FromAnsi(QByteArray(ABytes, AiCount));
}

int CmdFromName(const QString& AsName) {
    // The whole word must match, case included: "UART" gives 8, "uart" gives -1.
    for (int i = 0; i < TCmdCount; ++i)
        if (AsName == QLatin1String(CmdNames[i])) return i;
    return -1;
}

QString CmdName(TCmd ACmd) {
    return QString::fromLatin1(CmdNames[static_cast<int>(ACmd)]);
}

QString BufToHexStr(const char* ABytes, int AiCount, const QString& AsSeparator) {
    QString out;
    out.reserve(AiCount * (2 + AsSeparator.size()));
    for (int i = 0; i < AiCount; ++i) {
        // Without the cast a byte from 0x80 up could be taken as negative where char is signed.
        // The separator is added after toUpper, so it keeps its own case.
        out += QStringLiteral("%1")
                   .arg(static_cast<unsigned char>(ABytes[i]), 2, 16, QLatin1Char('0'))
                   .toUpper();
        out += AsSeparator;
    }
    return out;
}

QString BytesToHexStr(const QByteArray& ABytes, const QString& AsSeparator) {
    return BufToHexStr(ABytes.constData(), static_cast<int>(ABytes.size()), AsSeparator);
}

std::optional<QByteArray> HexStrToBytes(const QString& AsText) {
    QString text = AsText;
    // Only the blank is dropped, even inside a pair; a tab or line break stays and makes its pair
    // fail.
    text.remove(QLatin1Char(' '));
    QByteArray out;
    out.reserve(text.size() / 2);
    // The bound stops before a lone last character, which is not checked either: "12G" gives the
    // single byte 0x12.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        // No value marks the error, which keeps it apart from empty input, where the result is an
        // empty array.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.append(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool IsMacText(const QString& AsText, const QString& AsPrefix) {
    // The prefix must match in case although the digits may be in either case.
    if (AsText.size() != 12 || !AsText.startsWith(AsPrefix, Qt::CaseSensitive)) return false;
    for (QChar c : AsText)
        if (HexDigit(c) < 0) return false;
    return true;
}

QString HexStrToText(const QString& AsText) {
    const std::optional<QByteArray> bytes = HexStrToBytes(AsText);
    if (!bytes) return QString();
    QString out;
    out.reserve(bytes->size());
    // Each byte becomes the character with the same number, U+0000 to U+00FF, without the code
    // page BytesToAnsiText uses.
    for (char b : *bytes)
        out.append(QChar(static_cast<unsigned char>(b)));
    return out;
}

QString TextToHexStr(const QString& AsText) {
    QString out;
    // Characters above U+00FF take four digits, so HexStrToText does not restore them: U+20AC
    // gives "20AC", which reads back as U+0020 and U+00AC.
    for (QChar c : AsText)
        out +=
            QStringLiteral("%1").arg(c.unicode(), c.unicode() > 0xFF ? 4 : 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

// Items end at the delimiter or at white space (any character at or below the blank). After an item,
// white space is skipped, then one delimiter and the white space after it. An item that begins with a
// double quote runs to the closing quote (a doubled quote inside stands for one). Two delimiters in a
// row give an empty item; a delimiter at the very end adds an empty last item.
QStringList SplitText(const QString& AsText, QChar AcDelimiter) {
    QStringList items;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    const auto skipWhite = [&] {
        while (i < n && IsBlankOrControl(AsText[i]))
            ++i;
    };
    skipWhite();
    if (i >= n) return items;
    // Every pass starts with i below n and on a character that is not white space, so AsText[i]
    // can be read and each pass moves forward.
    while (true) {
        QString item;
        if (AsText[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AsText[i] == QLatin1Char('"')) {
                    // A doubled quote is tested before the closing one, so "a""b" in quotes yields
                    // a"b. An unclosed quote takes the rest of the text.
                    if (i + 1 < n && AsText[i + 1] == QLatin1Char('"')) {
                        item.append(QLatin1Char('"'));
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(AsText[i++]);
            }
        } else {
            while (i < n && AsText[i] != AcDelimiter && !IsBlankOrControl(AsText[i]))
                item.append(AsText[i++]);
        }
        items.append(item);
        skipWhite();
        // If the delimiter is itself a blank, skipWhite has already passed it, so runs of blanks
        // give no empty items.
        if (i < n && AsText[i] == AcDelimiter) {
            ++i;
            skipWhite();
            if (i >= n) {
                items.append(QString());
                break;
            }
        }
        if (i >= n) break;
    }
    return items;
}

bool IsIpv4Text(const QString& AsText) {
    const QStringList parts = SplitText(AsText, QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        // Rejects the empty item that "1..2.3" produces, and three digits at most keep toInt from
        // overflowing.
        if (p.isEmpty() || p.size() > 3) return false;
        for (QChar c : p)
            if (c.unicode() < '0' || c.unicode() > '9') return false;
        if (p.toInt() > 255) return false;
    }
    return true;
}

QString Ipv4TextNormalized(const QString& AsText) {
    if (!IsIpv4Text(AsText)) return QString();
    QStringList parts;
    for (const QString& p : SplitText(AsText, QLatin1Char('.')))
        parts.append(QString::number(p.toInt()));
    return parts.join(QLatin1Char('.'));
}

int GetLocalIpList(QStringList& AList) {
    const QStringList addresses = LocalIpv4Addresses();
    if (addresses.isEmpty()) return 0;
    AList = addresses;
    return static_cast<int>(AList.size());
}

QString GetFileVersionText(const QString& AsFileName) {
    // Every program of ours carries the version it was built with; a foreign file has none we can read.
    const QFileInfo file(AsFileName);
    if (!file.exists()) return QString();
    // Canonical paths are compared so that a symbolic link to the running program still counts as
    // the program.
    if (QCoreApplication::instance() &&
        file.canonicalFilePath() != QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return QString();
    return QStringLiteral("%1.%2.%3")
        .arg(ORVEX_VERSION_MAJOR)
        .arg(ORVEX_VERSION_MINOR)
        .arg(ORVEX_VERSION_PATCH);
}

void DelayMs(int AiMs) {
    if (AiMs <= 0) return;
    // With no application object there is no event dispatching to keep alive, so the thread simply
    // sleeps.
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(AiMs));
        return;
    }
    // A local loop: timers, received data and painting go on while the caller waits, and so may
    // further calls of this function (each returns when its own time is up).
    QEventLoop loop;
    // A nested call has to return before this one can: if a 200 ms wait begins 50 ms into a 100 ms
    // one, the outer returns after about 250 ms.
    QTimer::singleShot(AiMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
