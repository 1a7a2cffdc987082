#pragma once
// Command-list files: the batch rows as text, one line per row, five fields separated by "|"
// ("true|AT+WMODE=FP|false|true|500"), in the system's ANSI code page. The text side is free of widgets;
// TCmdListFile wires it to the import panel's buttons, combo and file dialogs.
//
// The command is the only field that may hold "|" (or blanks): it is written as it is, and read as
// everything between the first separator and the third from the end, since the other four fields never
// hold one (the delay edit does not take "|"). So files written before commands could hold "|" read as
// they always did.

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
// Always CmdListRowCount rows: line n fills row n when it has at least five fields, else the row stays
// reset; lines after the last row are ignored. A byte-order mark selects its encoding, otherwise the text
// is read as UTF-8 when it is valid UTF-8, else in the ANSI code page.
QList<TCmdRowData> CmdListFromBytes(const QByteArray& ABytes);

// Written whole (temporary file and rename); false when it cannot be written (AsError then says why).
bool SaveCmdListFile(const QString& AsFileName, const QList<TCmdRowData>& ARows, QString* AsError = nullptr);
// False (and AsError saying why) when the file is missing or cannot be read.
bool LoadCmdListFile(const QString& AsFileName, QList<TCmdRowData>& ARows, QString* AsError = nullptr);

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
    // A file that could not be read (a warning line for the log) or written (a message for the user).
    void RegisterOnReadFailed(std::function<void(const QString& AsText)> AEvent) {
        FOnReadFailed = std::move(AEvent);
    }
    void RegisterOnWriteFailed(std::function<void(const QString& AsText)> AEvent) {
        FOnWriteFailed = std::move(AEvent);
    }

    // Save As File: asks for a name and writes the rows; false when nothing was written.
    bool SaveAs();
    // Writes the rows to AsFileName; false without rows or when the file cannot be written.
    bool SaveToFile(const QString& AsFileName);
    // The combo press: open dialog, the chosen name into the combo, then load from it. A cancelled dialog
    // changes nothing.
    void LoadFromCombo();
    // Resets every row, then fills them from the file (nothing without rows). A missing or unreadable file
    // leaves the rows as they are and is reported; no name at all does nothing.
    void LoadFromFile(const QString& AsFileName);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QString AskSaveName();
    QString AskOpenName();

    QPointer<TBatchList> FList;
    TFileDialogProc FOnSaveDialog;
    TFileDialogProc FOnOpenDialog;
    std::function<void(const QString&)> FOnReadFailed;
    std::function<void(const QString&)> FOnWriteFailed;
};
