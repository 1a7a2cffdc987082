#pragma once
// An INI file in memory: sections and keys keep their file order, names are looked up without regard
// to case, and the file is written whole through a temporary file and a rename, so a crash never
// leaves half a file.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TIniFile {
public:
    // Reads the file when it exists (UTF-8 text); a missing or unreadable file gives an empty one.
    explicit TIniFile(const QString& AsFileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString FileName() const { return FsFileName; }

    bool SectionExists(const QString& AsSection) const;
    bool ValueExists(const QString& AsSection, const QString& AsKey) const;
    QStringList Sections() const;
    QStringList Keys(const QString& AsSection) const;

    QString ReadString(const QString& AsSection, const QString& AsKey, const QString& AsDefault) const;
    // Decimal, or hexadecimal after "0x" when longer than two characters; anything else gives the default.
    int ReadInteger(const QString& AsSection, const QString& AsKey, int AiDefault) const;
    // Read as an integer, any non-zero value meaning true; a value that does not parse gives the default.
    bool ReadBool(const QString& AsSection, const QString& AsKey, bool AbDefault) const;

    void WriteString(const QString& AsSection, const QString& AsKey, const QString& AsValue);
    void WriteInteger(const QString& AsSection, const QString& AsKey, int AiValue);
    void WriteBool(const QString& AsSection, const QString& AsKey, bool AbValue);
    void EraseSection(const QString& AsSection);

    // The whole file as text, sections and keys in order, CRLF line ends.
    QByteArray ToText() const;
    void LoadText(const QByteArray& AText);

    // Writes the file whole; false (and the old file untouched) when it cannot be written.
    bool UpdateFile();

    // Parses the integer forms of the settings files.
    static bool ParseInteger(const QString& AsText, int& AiValue);

    // Called after the new text is on disk and before it replaces the old file. Tests use it to
    // interrupt a write at the worst moment.
    static void SetBeforeCommitHook(std::function<void()> AHook);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    QString FsFileName;
};

// Writes AData to AsFileName through a temporary file in the same folder and a rename. On failure the old
// file is untouched and LastWriteError() says why ("<file>: <system's reason>").
bool WriteFileWhole(const QString& AsFileName, const QByteArray& AData);
// Why the last failed WriteFileWhole of this thread failed.
QString LastWriteError();
