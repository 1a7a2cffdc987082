/*
 * Keeps a settings file in memory as a SimpleIni document and turns it back into text. The
 * constructor loads the file, the read and write methods touch only memory, and a change reaches
 * the disk when UpdateFile passes the result of ToText to WriteFileWhole. Names and values are
 * UTF-8 inside and are converted from and to QString at each call. WriteFileWhole needs no
 * TIniFile and keeps the reason of a failure per thread.
 */
#include "infra/uIniFile.h"

#include "platform/uDiagnostics.h"

#include <QDir>

#include <QFile>
#include <QSaveFile>

#include <SimpleIni.h>

namespace {

// A static inside the function is built on first use, so the hook can be set or read whatever the
// start-up order of other globals.
std::function<void()>& BeforeCommitHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

struct TIniFile::TImpl {
    // With multi-key off, a key repeated in a section holds one value, the last one read.
    CSimpleIniA Ini{/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
};

TIniFile::TIniFile(const QString& AsFileName) : FImpl(std::make_unique<TImpl>()), FsFileName(AsFileName) {
    FImpl->Ini.SetSpaces(false);
    QFile file(AsFileName);
    if (file.open(QIODevice::ReadOnly)) LoadText(file.readAll());
}

TIniFile::~TIniFile() = default;

// Reset drops what was held before; without it the new text would be merged into the old.
void TIniFile::LoadText(const QByteArray& AText) {
    FImpl->Ini.Reset();
    FImpl->Ini.LoadData(AText.constData(), static_cast<size_t>(AText.size()));
}

bool TIniFile::SectionExists(const QString& AsSection) const {
    return FImpl->Ini.GetSection(AsSection.toUtf8().constData()) != nullptr;
}

bool TIniFile::ValueExists(const QString& AsSection, const QString& AsKey) const {
    // A key with nothing after the equals sign still exists: ReadString then gives the empty text,
    // not the default.
    return FImpl->Ini.GetValue(AsSection.toUtf8().constData(), AsKey.toUtf8().constData()) != nullptr;
}

QStringList TIniFile::Sections() const {
    CSimpleIniA::TNamesDepend names;
    FImpl->Ini.GetAllSections(names);
    // SimpleIni hands the names out in its own sorted order; this brings back the order in which
    // they were loaded or added.
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& e : names)
        out.append(QString::fromUtf8(e.pItem));
    return out;
}

QStringList TIniFile::Keys(const QString& AsSection) const {
    CSimpleIniA::TNamesDepend names;
    FImpl->Ini.GetAllKeys(AsSection.toUtf8().constData(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& e : names)
        out.append(QString::fromUtf8(e.pItem));
    return out;
}

QString TIniFile::ReadString(const QString& AsSection, const QString& AsKey, const QString& AsDefault) const {
    const char* value = FImpl->Ini.GetValue(AsSection.toUtf8().constData(), AsKey.toUtf8().constData());
    return value ? QString::fromUtf8(value) : AsDefault;
}

// AiValue is changed only on success, so a caller may preset it with a default. Hexadecimal goes
// through an unsigned number to take all 32 bits: "0xFFFFFFFF" gives -1. A bare "0x" is read as
// decimal and fails.
bool TIniFile::ParseInteger(const QString& AsText, int& AiValue) {
    const QString text = AsText.trimmed();
    bool ok = false;
    int value = 0;
    if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = static_cast<int>(text.mid(2).toUInt(&ok, 16));
    else
        value = text.toInt(&ok, 10);
    if (ok) AiValue = value;
    return ok;
}

int TIniFile::ReadInteger(const QString& AsSection, const QString& AsKey, int AiDefault) const {
    if (!ValueExists(AsSection, AsKey)) return AiDefault;
    int value = AiDefault;
    return ParseInteger(ReadString(AsSection, AsKey, QString()), value) ? value : AiDefault;
}

bool TIniFile::ReadBool(const QString& AsSection, const QString& AsKey, bool AbDefault) const {
    return ReadInteger(AsSection, AsKey, AbDefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& AsSection, const QString& AsKey, const QString& AsValue) {
    FImpl->Ini.SetValue(AsSection.toUtf8().constData(), AsKey.toUtf8().constData(),
                        AsValue.toUtf8().constData());
}

void TIniFile::WriteInteger(const QString& AsSection, const QString& AsKey, int AiValue) {
    WriteString(AsSection, AsKey, QString::number(AiValue));
}

void TIniFile::WriteBool(const QString& AsSection, const QString& AsKey, bool AbValue) {
    WriteString(AsSection, AsKey, AbValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString& AsSection) {
    // A null key makes SimpleIni remove the section itself with all its keys.
    FImpl->Ini.Delete(AsSection.toUtf8().constData(), nullptr);
}

// Builds the text from sections, keys and values alone, so comments of the loaded file are not
// carried over. The blank line goes before each section but the first.
QByteArray TIniFile::ToText() const {
    QByteArray out;
    bool first = true;
    for (const QString& section : Sections()) {
        if (!first) out += "\r\n";
        first = false;
        out += "[" + section.toUtf8() + "]\r\n";
        for (const QString& key : Keys(section))
            out += key.toUtf8() + "=" + ReadString(section, key, QString()).toUtf8() + "\r\n";
    }
    return out;
}

bool TIniFile::UpdateFile() {
    return WriteFileWhole(FsFileName, ToText());
}

void TIniFile::SetBeforeCommitHook(std::function<void()> AHook) {
    BeforeCommitHook() = std::move(AHook);
}

namespace {
// Set by WriteFailed and not cleared by a later success, so it tells something only right after a
// write returned false.
thread_local QString tLastWriteError;

// Records the reason, drops the temporary file and returns false, so that a caller can return its
// result directly.
bool WriteFailed(QSaveFile& AFile, const QString& AsFileName) {
    tLastWriteError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFileName), AFile.errorString());
    qCWarning(lcInfraSettings).noquote() << "cannot write" << tLastWriteError;
    AFile.cancelWriting();
    return false;
}
} // namespace

bool WriteFileWhole(const QString& AsFileName, const QByteArray& AData) {
    QSaveFile file(AsFileName);
    if (!file.open(QIODevice::WriteOnly)) return WriteFailed(file, AsFileName);
    // A short write counts as a failure. The flush brings out errors of buffered data, such as a
    // full disk, before the old file is replaced.
    if (file.write(AData) != AData.size() || !file.flush()) return WriteFailed(file, AsFileName);
    if (BeforeCommitHook()) BeforeCommitHook()();
    // Only the commit renames the temporary file over the old one; leaving at any earlier point
    // keeps the old file.
    if (!file.commit()) return WriteFailed(file, AsFileName);
    return true;
}

QString LastWriteError() {
    return tLastWriteError;
}
