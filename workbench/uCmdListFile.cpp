#include "workbench/uCmdListFile.h"

#include "infra/uAnsi.h"
#include "infra/uCommon.h"
#include "infra/uIniFile.h"
#include "workbench/uBatchList.h"

#include <QAction>
#include <QComboBox>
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
            if (c == QLatin1Char('\r') && i + 1 < n && AsText[i + 1] == QLatin1Char('\n')) ++i;
            lines.append(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

QString DecodeFile(const QByteArray& ABytes) {
    if (const auto encoding = QStringConverter::encodingForData(ABytes)) {
        QStringDecoder decoder(*encoding); // drops the byte-order mark
        return decoder.decode(ABytes);
    }
    return FromAnsi(ABytes);
}
} // namespace

QString CmdListFlagText(bool AbValue) {
    return AbValue ? QStringLiteral("true") : QStringLiteral("false");
}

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
    QList<TCmdRowData> rows(CmdListRowCount);
    const QStringList lines = TextLines(DecodeFile(ABytes));
    for (int n = 0; n < CmdListRowCount && n < lines.size(); ++n) {
        // Split like every other list of ours: blanks and control characters end a field too, so a
        // command holding a blank no longer gives five fields.
        const QStringList fields = SplitText(lines[n], QLatin1Char('|'));
        if (fields.size() != 5) continue;
        TCmdRowData& row = rows[n];
        row.bChoose = CmdListReadFlag(fields[0]);
        row.sCommand = fields[1];
        row.bHex = CmdListReadFlag(fields[2]);
        row.bEnter = CmdListReadFlag(fields[3]);
        row.sDelay = fields[4];
    }
    return rows;
}

bool SaveCmdListFile(const QString& AsFileName, const QList<TCmdRowData>& ARows) {
    return WriteFileWhole(AsFileName, CmdListToBytes(ARows));
}

QList<TCmdRowData> LoadCmdListFile(const QString& AsFileName) {
    QFile file(AsFileName);
    if (AsFileName.isEmpty() || !file.open(QIODevice::ReadOnly)) return QList<TCmdRowData>(CmdListRowCount);
    return CmdListFromBytes(file.readAll());
}

TCmdListFile::TCmdListFile(TBatchList* AList) : QObject(AList), FList(AList) {
    setObjectName(QStringLiteral("CmdListFile"));
    connect(AList->SaveAsButton(), &QAbstractButton::clicked, this, [this] { SaveAs(); });
    connect(AList->ActionLoadFile(), &QAction::triggered, this,
            [this] { LoadFromFile(FList->FileCombo()->currentText()); });
    // A press anywhere on the combo, its edit included, opens the dialog instead of the list.
    QComboBox* combo = AList->FileCombo();
    combo->installEventFilter(this);
    if (combo->lineEdit()) combo->lineEdit()->installEventFilter(this);
}

bool TCmdListFile::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AEvent->type() == QEvent::MouseButtonPress && FList &&
        (AWatched == FList->FileCombo() || AWatched == FList->FileCombo()->lineEdit())) {
        LoadFromCombo();
        return true;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

QString TCmdListFile::AskSaveName() {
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
    return SaveCmdListFile(AsFileName, FList->RowsData());
}

void TCmdListFile::LoadFromCombo() {
    if (!FList) return;
    const QString name = AskOpenName();
    if (!name.isEmpty()) FList->FileCombo()->setEditText(name);
    // Also after a cancelled dialog: the combo's text is loaded as it stands.
    LoadFromFile(FList->FileCombo()->currentText());
}

void TCmdListFile::LoadFromFile(const QString& AsFileName) {
    if (!FList || !FList->HasRows()) return;
    FList->ClearAll();
    FList->SetRowsData(LoadCmdListFile(AsFileName));
}
