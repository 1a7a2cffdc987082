#pragma once
// What both parameter panels share: the five serial combos and the speed-class combo with their reply
// rules, the number edits' keyboard rules, the channel check, and how a user's edit marks the panel as
// holding unsaved parameters (iParamChanged). Showing that flag is the window's business.

#include <QString>

#include <initializer_list>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QWidget;

// The serial combos of a panel, in the order of the UART parameters' meaning.
struct TUartCombos {
    QComboBox* pBaud;
    QComboBox* pData;
    QComboBox* pStop;
    QComboBox* pParity;
    QComboBox* pFlow;
};

// Starts a fixed-list combo with nothing chosen. A user's choice of one of its own entries drops the
// read values shown as extra entries; any choice of the user marks the panel unsaved.
void PrepareChoiceCombo(QComboBox* ACombo);
// Back to nothing chosen, read values shown as extra entries dropped.
void ClearChoiceCombo(QComboBox* ACombo);
// Every change the user makes to the edit's text (typing, deleting, pasting, cutting, undoing) marks the
// panel unsaved; a text set by a reply does not.
void MarkUnsavedOnEdit(QLineEdit* AEdit);

// A UART reply "baud,data,stop,parity,flow" (spaces separate too): with exactly five fields each combo
// selects the entry that is the field, else shows the field as an extra entry; any other field count
// changes nothing.
void ApplyUartReply(const TUartCombos& ACombos, const QString& AsText);
// The UART set text "baud,data,stop,parity,flow" from the combos' texts.
QString UartSetText(const TUartCombos& ACombos);
// A speed-class reply n selects entry n - 1; a class outside the entries leaves no choice, a text that is
// not a whole number changes nothing.
void ApplySpeedClassReply(QComboBox* ACombo, const QString& AsText);

// A key press in a number edit: true when the key is to be dropped.
bool FilterNumberKeyPress(const QKeyEvent& AEvent);
// The channel edit after a key release: a rejected text is cleared.
void CheckChannelAfterKeyRelease(QLineEdit* AEdit);

// Whatever reaches the edit other than by typing (pasting, dropping) is held to the same characters as
// typing: a text with any other character is not taken. APattern: a regular expression for the whole text.
void RestrictInput(QLineEdit* AEdit, const QString& APattern);
inline const char* const NumberEditPattern = "[0-9.]*";
inline const char* const HexIdEditPattern = "[0-9A-Fa-f.]*";

void MarkParamsUnsaved();
void MarkParamsSaved();
