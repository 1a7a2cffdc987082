/*
 * Converts command rows to and from lines of five fields separated by "|", and connects that
 * format to the panel's save button, load action and file combo. Saving takes the rows from the
 * list, encodes them and writes the file whole; loading decodes the bytes, parses them into a full
 * set of rows and only then replaces what the panel shows. The free functions hold the format and
 * the file access, while TCmdListFile adds the dialogs and passes failures to its callbacks. Both
 * directions need the panel's rows to exist and do nothing otherwise.
 */
#include "workbench/uCmdListFile.h"

#include "infra/uAnsi.h"
#include "infra/uCommon.h"
#include "infra/uIniFile.h"
#include "workbench/uBatchList.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>

namespace {
const QString FieldSeparator = QStringLiteral("|");
const QString DialogFilter = QStringLiteral("Bin File (*.ini);;All File (*.*)");

// The lines of a text as a line list sees them: CR LF, LF or a lone CR ends a line, and a line end at
// the very end does not start another line.
QStringList TextLines(const QString& AsText) {
    QStringList lines;
    QString line;
    const qsizetype n = AsText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AsText[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // Skips the LF of a CR LF pair, which would otherwise end a second, empty line and
            // shift the rows after it.
            if (c == QLatin1Char('\r') && i + 1 < n && AsText[i + 1] == QLatin1Char('\n')) ++i;
            lines.append(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    // Empty lines in the middle are kept because a line's position is its row number: "A", an
    // empty line and "B" put B in row 2, counted from 0.
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

QString DecodeFile(const QByteArray& ABytes) {
    // A byte-order mark decides the encoding. Without one, UTF-8 is tried first and the ANSI
    // reading is used only if the bytes are not valid UTF-8.
    if (const auto encoding = QStringConverter::encodingForData(ABytes)) {
        QStringDecoder decoder(*encoding); // drops the byte-order mark
        return decoder.decode(ABytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(ABytes);
    // The error state is known only once the text has been decoded, so the check has to follow the
    // decode above.
    return utf8.hasError() ? FromAnsi(ABytes) : text;
}
} // namespace

QString CmdListFlagText(bool AbValue) {
    return AbValue ? QStringLiteral("true") : QStringLiteral("false");
}

// Besides the two words, any whole number other than 0 counts as true: "1" and "-1" are true,
// while "0", an empty field and "yes" are false.
bool CmdListReadFlag(const QString& AsField) {
    if (AsField.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (AsField.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const qlonglong n = AsField.toLongLong(&ok);
    return ok && n != 0;
}

QString CmdListLine(const TCmdRowData& ARow) {
    return QStringList{CmdListFlagText(ARow.bChoose), ARow.sCommand, CmdListFlagText(ARow.bHex),
                       CmdListFlagText(ARow.bEnter), ARow.sDelay}
        .join(FieldSeparator);
}

QByteArray CmdListToBytes(const QList<TCmdRowData>& ARows) {
    QString text;
    for (const TCmdRowData& row : ARows)
        text += CmdListLine(row) + QStringLiteral("\r\n");
    return ToAnsi(text);
}

QList<TCmdRowData> CmdListFromBytes(const QByteArray& ABytes) {
    // The result starts as CmdListRowCount default rows, so a short file or a skipped line leaves
    // its row at the defaults without moving the others.
    QList<TCmdRowData> rows(CmdListRowCount);
    const QStringList lines = TextLines(DecodeFile(ABytes));
    for (int n = 0; n < CmdListRowCount && n < lines.size(); ++n) {
        const QStringList fields = lines[n].split(FieldSeparator);
        if (fields.size() < 5) continue;
        const qsizetype last = fields.size() - 1;
        TCmdRowData& row = rows[n];
        row.bChoose = CmdListReadFlag(fields[0].trimmed());
        // The command itself may contain "|", so the last three fields are counted from the end
        // and whatever lies between is joined again. "true|AT|X|false|true|100" has last = 5, so
        // mid(1, 2) gives "AT|X". The command is not trimmed, since its spaces are part of what is
        // sent.
        row.sCommand = fields.mid(1, last - 3).join(FieldSeparator);
        row.bHex = CmdListReadFlag(fields[last - 2].trimmed());
        row.bEnter = CmdListReadFlag(fields[last - 1].trimmed());
        row.sDelay = fields[last].trimmed();
    }
    return rows;
}

bool SaveCmdListFile(const QString& AsFileName, const QList<TCmdRowData>& ARows, QString* AsError) {
    if (WriteFileWhole(AsFileName, CmdListToBytes(ARows))) return true;
    if (AsError) *AsError = LastWriteError();
    return false;
}

bool LoadCmdListFile(const QString& AsFileName, QList<TCmdRowData>& ARows, QString* AsError) {
    QFile file(AsFileName);
    // When the file cannot be opened, ARows is left untouched.
    if (!file.open(QIODevice::ReadOnly)) {
        if (AsError)
            *AsError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFileName), file.errorString());
        return false;
    }
    ARows = CmdListFromBytes(file.readAll());
    return true;
}

TCmdListFile::TCmdListFile(TBatchList* AList) : QObject(AList), FList(AList) {
    setObjectName(QStringLiteral("CmdListFile"));
    connect(AList->SaveAsButton(), &QAbstractButton::clicked, this, [this] { SaveAs(); });
    connect(AList->ActionLoadFile(), &QAction::triggered, this,
            [this] { LoadFromFile(FList->FileCombo()->currentText()); });
    // A press anywhere on the combo, its edit included, opens the dialog instead of the list.
    QComboBox* combo = AList->FileCombo();
    combo->installEventFilter(this);
    // A combo has a line edit only while it is editable; otherwise this pointer is null.
    if (combo->lineEdit()) combo->lineEdit()->installEventFilter(this);
}

bool TCmdListFile::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::MouseButtonPress && FList &&
        (AWatched == FList->FileCombo() || AWatched == FList->FileCombo()->lineEdit())) {
        LoadFromCombo();
        // Returning true stops the press here, so the combo never sees it and does not open its
        // list.
        return true;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

QString TCmdListFile::AskSaveName() {
    // A registered callback takes the place of the dialog. In both cases an empty name means
    // cancelled, and SaveAs then writes nothing.
    if (FOnSaveDialog) return FOnSaveDialog();
    QFileDialog dialog(FList, QStringLiteral("Save"), QString(), DialogFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("ini"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

QString TCmdListFile::AskOpenName() {
    if (FOnOpenDialog) return FOnOpenDialog();
    return QFileDialog::getOpenFileName(FList, QString(), QString(), DialogFilter);
}

bool TCmdListFile::SaveAs() {
    if (!FList || !FList->HasRows()) return false;
    const QString name = AskSaveName();
    if (name.isEmpty()) return false;
    return SaveToFile(name);
}

bool TCmdListFile::SaveToFile(const QString& AsFileName) {
    if (!FList || !FList->HasRows()) return false;
    QString error;
    if (SaveCmdListFile(AsFileName, FList->RowsData(), &error)) return true;
    if (FOnWriteFailed) FOnWriteFailed(QStringLiteral("The command list was not saved.\n%1").arg(error));
    return false;
}

void TCmdListFile::LoadFromCombo() {
    if (!FList) return;
    const QString name = AskOpenName();
    if (name.isEmpty()) return;
    // The chosen name goes into the edit field because the load action reads it from there, so
    // that action can load the same file again.
    FList->FileCombo()->setEditText(name);
    LoadFromFile(name);
}

void TCmdListFile::LoadFromFile(const QString& AsFileName) {
    if (!FList || !FList->HasRows() || AsFileName.isEmpty()) return;
    QList<TCmdRowData> rows;
    QString error;
    // The file is read into a local list first, so a failed read returns before ClearAll and the
    // user's rows survive.
    if (!LoadCmdListFile(AsFileName, rows, &error)) {
        if (FOnReadFailed)
            FOnReadFailed(QStringLiteral("Command list not loaded, the rows are unchanged: %1").arg(error));
        return;
    }
    FList->ClearAll();
    FList->SetRowsData(rows);
}
