#pragma once
// Command-list files: the batch rows as text, one line per row, five fields separated by "|"
// ("true|AT+WMODE=FP|false|true|500"), in the system's ANSI code page. The text side is free of widgets;
// TCmdListFile wires it to the import panel's buttons, combo and file dialogs.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TBatchList;

// One batch row as the file holds it.
struct TCmdRowData {
    bool bChoose = false;
    QString sCommand;
    bool bHex = false;
    bool bEnter = false;
    QString sDelay; // as typed, possibly empty
    bool operator==(const TCmdRowData&) const = default;
};

inline constexpr int CmdListRowCount = 24;

// "true" / "false" written; on reading "true"/"false" in any letter case, an integer (0 false, else true),
// anything else false.
QString CmdListFlagText(bool AbValue);
bool CmdListReadFlag(const QString& AsField);

QString CmdListLine(const TCmdRowData& ARow);
// The whole file: one line per row, CRLF after each.
QByteArray CmdListToBytes(const QList<TCmdRowData>& ARows);
// Always CmdListRowCount rows: line n fills row n when it splits into exactly five fields, else the row
// stays reset; lines after the last row are ignored. A byte-order mark selects its encoding, otherwise
// the text is read in the ANSI code page.
QList<TCmdRowData> CmdListFromBytes(const QByteArray& ABytes);

// Written whole (temporary file and rename); false when it cannot be written.
bool SaveCmdListFile(const QString& AsFileName, const QList<TCmdRowData>& ARows);
// A missing or unreadable file gives reset rows.
QList<TCmdRowData> LoadCmdListFile(const QString& AsFileName);

// The import panel's file handling: "Save As File", the file combo (a mouse press opens the file-open
// dialog, then loads from the combo text) and ActionLoadFile (loads from the combo text).
class TCmdListFile : public QObject {
    Q_OBJECT
public:
    // Returns the chosen file name, empty when cancelled.
    using TFileDialogProc = std::function<QString()>;

    explicit TCmdListFile(TBatchList* AList);

    // Replace the save / open dialogs (tests, scripted use). Null restores the file dialog.
    void RegisterOnSaveDialog(TFileDialogProc AProc) { FOnSaveDialog = std::move(AProc); }
    void RegisterOnOpenDialog(TFileDialogProc AProc) { FOnOpenDialog = std::move(AProc); }

    // Save As File: asks for a name and writes the rows; false when nothing was written.
    bool SaveAs();
    // Writes the rows to AsFileName; false without rows or when the file cannot be written.
    bool SaveToFile(const QString& AsFileName);
    // The combo press: open dialog, the chosen name into the combo, then load from the combo text.
    void LoadFromCombo();
    // Resets every row, then fills them from the file (nothing without rows).
    void LoadFromFile(const QString& AsFileName);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QString AskSaveName();
    QString AskOpenName();

    QPointer<TBatchList> FList;
    TFileDialogProc FOnSaveDialog;
    TFileDialogProc FOnOpenDialog;
};
