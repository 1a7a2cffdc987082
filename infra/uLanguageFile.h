#pragma once
// The language file: INI text with one section per language, named by its decimal locale identifier,
// and the English group "Custom Resource Strings". Values stand in double quotes; a line break in a
// text is written " \n" (blank, backslash, n) and a backslash-n of the text "\\n". The file is written
// in UTF-16 LE with a byte-order mark; a file without one is read section by section in the ANSI code
// page of the section's locale.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// The name of the English group of texts.
inline const QString sCustomResourceStrings = QStringLiteral("Custom Resource Strings");

// One section: keys and texts in file order, keys looked up without regard to case.
class TLanguageSection {
public:
    TLanguageSection() = default;
    explicit TLanguageSection(const QString& AsName) : FsName(AsName) {}

    QString Name() const { return FsName; }
    // The decimal locale identifier of the name, 0 when the name is not one.
    int LocaleId() const;

    int Count() const { return FItems.size(); }
    QString Key(int i) const { return FItems.at(i).first; }
    QString Text(int i) const { return FItems.at(i).second; }

    bool Contains(const QString& AsKey) const { return IndexOf(AsKey) >= 0; }
    int IndexOf(const QString& AsKey) const;
    QString Value(const QString& AsKey, const QString& AsDefault = QString()) const;
    // Replaces the text of a key that exists (keeping its place and spelling), else appends the key.
    void SetValue(const QString& AsKey, const QString& AsText);

private:
    QString FsName;
    QList<QPair<QString, QString>> FItems;
    QHash<QString, int> FIndex; // lower-case key -> item
};

class TLanguageFile {
public:
    QList<TLanguageSection>& Sections() { return FSections; }
    const QList<TLanguageSection>& Sections() const { return FSections; }
    // The section of that name (without regard to case), or nullptr.
    TLanguageSection* Find(const QString& AsName);
    const TLanguageSection* Find(const QString& AsName) const;
    // The section of that name, appended when absent.
    TLanguageSection& Section(const QString& AsName);
    // Adds the sections and keys of ADefault that this file lacks (names without regard to case), after
    // its own; what this file has stays as it is.
    void FillGapsFrom(const TLanguageFile& ADefault);

    // Reads file bytes. With a UTF-16 (or UTF-8) byte-order mark the whole text is read in that
    // encoding; without one, a section named by a locale identifier is read in that locale's ANSI
    // code page, any other section in AiOtherCodePage. Sections and keys of the same name met again
    // are merged into the first; the first value of a key wins.
    static TLanguageFile Parse(const QByteArray& ABytes, int AiOtherCodePage);
    // Bytes that are valid UTF-8 and not plain ASCII.
    static bool IsUtf8Text(const QByteArray& ABytes);
    // The whole text, sections in order, CRLF line ends, a blank line between sections.
    QString ToText() const;
    // ToText in UTF-16 LE with the byte-order mark: the form the file is always written in.
    QByteArray ToUtf16() const;

    // Reads the file; false (and an empty object) when it cannot be read.
    bool LoadFromFile(const QString& AsFileName, int AiOtherCodePage);
    // Writes the file whole in UTF-16 through a temporary file and a rename, unless the file already
    // holds exactly these texts (in whatever encoding): then it is left as it is.
    bool SaveToFile(const QString& AsFileName) const;

    // The value forms: quoted and escaped for the file, and back.
    static QString EncodeValue(const QString& AsText);
    static QString DecodeValue(const QString& AsRaw);

private:
    QList<TLanguageSection> FSections;
};
