/*
 * Reads language files of several encodings into sections of key and text pairs, and writes them
 * back as UTF-16. Parse settles the encoding, cuts the input into lines and gives each to TParser,
 * which fills the file object through Section and SetValue. ToText goes the other way, with
 * EncodeValue as the counterpart of DecodeValue. Within a section the list keeps the order and a
 * hash of lower-case keys finds the items, so the two must change together, as they do in
 * SetValue.
 */
#include "infra/uLanguageFile.h"

#include "infra/uCodePage.h"
#include "infra/uIniFile.h"
#include "infra/uLocaleIds.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

// "2052" gives 2052; a name such as "Custom Resource Strings", and also "0" or "-5", gives 0,
// which Parse takes as having no locale.
int TLanguageSection::LocaleId() const {
    bool ok = false;
    const int id = FsName.trimmed().toInt(&ok);
    return ok && id > 0 ? id : 0;
}

int TLanguageSection::IndexOf(const QString& AsKey) const {
    return FIndex.value(AsKey.toLower(), -1);
}

QString TLanguageSection::Value(const QString& AsKey, const QString& AsDefault) const {
    const int i = IndexOf(AsKey);
    return i >= 0 ? FItems.at(i).second : AsDefault;
}

void TLanguageSection::SetValue(const QString& AsKey, const QString& AsText) {
    const int i = IndexOf(AsKey);
    if (i >= 0) {
        FItems[i].second = AsText;
        return;
    }
    // The size before the append is the position the new item will get, so this line must come
    // before the append.
    FIndex.insert(AsKey.toLower(), FItems.size());
    FItems.append({AsKey, AsText});
}

TLanguageSection* TLanguageFile::Find(const QString& AsName) {
    for (TLanguageSection& s : FSections)
        if (s.Name().compare(AsName, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const TLanguageSection* TLanguageFile::Find(const QString& AsName) const {
    return const_cast<TLanguageFile*>(this)->Find(AsName);
}

// The reference points into FSections and may dangle once another section is appended; don't keep
// it across a further call that can add one.
TLanguageSection& TLanguageFile::Section(const QString& AsName) {
    if (TLanguageSection* s = Find(AsName)) return *s;
    FSections.append(TLanguageSection(AsName));
    return FSections.last();
}

void TLanguageFile::FillGapsFrom(const TLanguageFile& ADefault) {
    for (const TLanguageSection& from : ADefault.FSections) {
        // Stays valid through the inner loop, which adds keys but no sections.
        TLanguageSection& to = Section(from.Name());
        for (int i = 0; i < from.Count(); ++i)
            if (!to.Contains(from.Key(i))) to.SetValue(from.Key(i), from.Text(i));
    }
}

// Only line breaks and a backslash followed by n are changed; quotes inside the text and other
// backslashes are written as they are. DecodeValue gives each break back as a single LF, so CR LF
// in a text does not survive a round trip.
QString TLanguageFile::EncodeValue(const QString& AsText) {
    QString out;
    out.reserve(AsText.size() + 8);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        if (c == QLatin1Char('\r')) {
            // CR LF is one line break; a lone CR counts as one too.
            if (i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('\n')) ++i;
            out += QLatin1String(" \\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String(" \\n");
        } else if (c == QLatin1Char('\\') && i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('n')) {
            // The extra backslash keeps a literal backslash-n from being read back as a line
            // break.
            out += QLatin1String("\\\\n");
            ++i;
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Removes at most one outer pair of quotes, so quotes within the text stay and an unquoted value
// is accepted too.
QString TLanguageFile::DecodeValue(const QString& AsRaw) {
    QString s = AsRaw.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    QString out;
    out.reserve(s.size());
    // Gives a null character past the end, so the tests below can look two characters ahead
    // without checking the length.
    const auto at = [&s](qsizetype i) { return i < s.size() ? s.at(i) : QChar(); };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // All three characters are taken at once: passing only the first backslash would leave a
        // backslash-n that the next round turns into a break.
        if (c == QLatin1Char('\\') && at(i + 1) == QLatin1Char('\\') && at(i + 2) == QLatin1Char('n')) {
            out += QLatin1String("\\n");
            // The blank belongs to the written break and is dropped with it, else each save and
            // load would add a blank to the text.
            i += 2;
        } else if (c == QLatin1Char(' ') && at(i + 1) == QLatin1Char('\\') && at(i + 2) == QLatin1Char('n')) {
            out += QLatin1Char('\n');
            i += 2;
        } else if (c == QLatin1Char('\\') && at(i + 1) == QLatin1Char('n')) {
            // A hand-written break without the blank.
            out += QLatin1Char('\n');
            i += 1;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Splits at CR LF, LF or CR; the line ends are dropped.
template <typename T> QList<T> SplitLines(const T& AText) {
    // Serves both decoded text and raw bytes. Blank lines are kept as empty entries, and a last
    // line without a line end counts: "a", CR LF, CR LF, "b" gives "a", "" and "b".
    QList<T> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const auto c = AText.at(i);
        if (c != '\r' && c != '\n') continue;
        lines.append(AText.mid(start, i - start));
        if (c == '\r' && i + 1 < AText.size() && AText.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < AText.size()) lines.append(AText.mid(start));
    return lines;
}

// The name of a "[name]" line, or a null string for any other line.
QString SectionName(const QString& AsLine) {
    const QString t = AsLine.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

// Takes a file line by line. Each line is offered to Section first and goes to KeyLine only when
// it is no section line.
class TParser {
public:
    explicit TParser(TLanguageFile& AFile) : FFile(AFile) {}

    // A section line opens (or reopens) a section; returns true when the line was one.
    bool Section(const QString& AsLine) {
        const QString name = SectionName(AsLine);
        if (name.isNull()) return false;
        FFile.Section(name);
        // FFile.Section gives a reference, not a position, so the index is searched for. The loop
        // ends because the section is sure to exist by now.
        FiCurrent = 0;
        while (FFile.Sections().at(FiCurrent).Name().compare(name, Qt::CaseInsensitive) != 0)
            ++FiCurrent;
        return true;
    }
    // The open section, nullptr before the first section line.
    TLanguageSection* Current() const { return FiCurrent >= 0 ? &FFile.Sections()[FiCurrent] : nullptr; }

    void KeyLine(const QString& AsLine) {
        TLanguageSection* current = Current();
        // Keys ahead of the first section line belong nowhere and are dropped.
        if (!current) return;
        const QString t = AsLine.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) return;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // Skips a line without an equals sign or with nothing before it. The first one splits the
        // line, so a value may hold more of them.
        if (eq <= 0) return;
        const QString key = t.left(eq).trimmed();
        // SetValue would replace the text, so this test is what makes the first value of a key
        // win.
        if (key.isEmpty() || current->Contains(key)) return;
        current->SetValue(key, TLanguageFile::DecodeValue(t.mid(eq + 1)));
    }

private:
    TLanguageFile& FFile;
    qsizetype FiCurrent = -1; // an index: the section list grows while we parse
};

} // namespace

bool TLanguageFile::IsUtf8Text(const QByteArray& ABytes) {
    const bool ascii = std::all_of(ABytes.begin(), ABytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The text itself is not needed; decoding it is what sets the error state asked for below.
    const QString text = decoder.decode(ABytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

TLanguageFile TLanguageFile::Parse(const QByteArray& ABytes, int AiOtherCodePage) {
    TLanguageFile file;
    TParser parser(file);
    QStringDecoder::Encoding bom = QStringDecoder::Utf8;
    // When true, the whole input is decoded at once with bom. That includes UTF-8 found without a
    // mark, for which bom keeps its starting value.
    bool hasBom = true;
    if (ABytes.startsWith("\xFF\xFE"))
        bom = QStringDecoder::Utf16LE;
    else if (ABytes.startsWith("\xFE\xFF"))
        bom = QStringDecoder::Utf16BE;
    else if (!ABytes.startsWith("\xEF\xBB\xBF"))
        hasBom = false;
    // A file edited by hand is often UTF-8 without a byte-order mark; bytes that are valid UTF-8 (and not
    // plain ASCII, which reads the same in every code page) are read as UTF-8.
    if (!hasBom && IsUtf8Text(ABytes)) hasBom = true;

    if (hasBom) {
        QStringDecoder decoder(bom); // skips the byte-order mark
        const QString text = decoder.decode(ABytes);
        for (const QString& line : SplitLines(text))
            if (!parser.Section(line)) parser.KeyLine(line);
        return file;
    }
    // No byte-order mark: each section in its own code page. Line ends are single bytes in every
    // code page we read (no trail byte is CR or LF), so the bytes can be cut into lines first.
    for (const QByteArray& raw : SplitLines(ABytes)) {
        // Latin-1 turns every byte into one character, so the brackets and digits of a section
        // line can be recognised before its code page is known.
        if (parser.Section(QString::fromLatin1(raw))) continue;
        // Fetched anew for each line, since a section line may have made the list grow and move.
        const TLanguageSection* s = parser.Current();
        if (!s) continue;
        const int locale = s->LocaleId();
        // Lines under [2052] are read in code page 936, those under a name that is no locale
        // identifier in AiOtherCodePage.
        const int cp = locale > 0 ? AnsiCodePageOfLocaleId(locale) : AiOtherCodePage;
        parser.KeyLine(FromCodePage(raw, cp));
    }
    return file;
}

QString TLanguageFile::ToText() const {
    QString text;
    bool first = true;
    for (const TLanguageSection& s : FSections) {
        if (!first) text += QLatin1String("\r\n");
        first = false;
        text += QLatin1Char('[') + s.Name() + QLatin1String("]\r\n");
        for (int i = 0; i < s.Count(); ++i)
            text += s.Key(i) + QLatin1Char('=') + EncodeValue(s.Text(i)) + QLatin1String("\r\n");
    }
    return text;
}

QByteArray TLanguageFile::ToUtf16() const {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(ToText());
}

bool TLanguageFile::LoadFromFile(const QString& AsFileName, int AiOtherCodePage) {
    FSections.clear();
    QFile f(AsFileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    *this = Parse(f.readAll(), AiOtherCodePage);
    return true;
}

bool TLanguageFile::SaveToFile(const QString& AsFileName) const {
    // Both sides are compared as ToText gives them, so encoding, comments and spacing around keys
    // make no difference, while the order of sections and keys does. A file that cannot be opened
    // is simply written.
    QFile existing(AsFileName);
    if (existing.open(QIODevice::ReadOnly) && Parse(existing.readAll(), cpSystemAnsi).ToText() == ToText())
        return true;
    return WriteFileWhole(AsFileName, ToUtf16());
}
