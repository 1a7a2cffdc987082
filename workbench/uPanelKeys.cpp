#include "workbench/uPanelKeys.h"

#include <QKeyEvent>

namespace {

bool IsCtrlChord(const QKeyEvent& AEvent) {
    return (AEvent.modifiers() & Qt::ControlModifier) && !(AEvent.modifiers() & Qt::AltModifier);
}

bool IsRemoveKey(const QKeyEvent& AEvent) {
    return AEvent.key() == Qt::Key_Backspace || AEvent.key() == Qt::Key_Delete;
}

// Keys that move between controls or act on the window type nothing into the edit, whatever text the
// event carries (Tab carries "\t").
bool IsNavigationKey(const QKeyEvent& AEvent) {
    switch (AEvent.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

// What the edit does with the key itself: moving, selecting, and the control chords (select all, copy,
// cut, paste, undo, redo). A chord types nothing; what a paste brings in is held by the edit's validator.
bool IsNonChar(const QKeyEvent& AEvent) {
    if (IsNavigationKey(AEvent) || IsCtrlChord(AEvent)) return true;
    return AEvent.text().isEmpty() && !IsRemoveKey(AEvent);
}

// The one character a key press types, or a null character.
QChar TypedChar(const QKeyEvent& AEvent) {
    const QString text = AEvent.text();
    return text.size() == 1 ? text[0] : QChar();
}

bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool IsHexLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

TKeyVerdict NumberEditKey(const QKeyEvent& AEvent) {
    if (IsNonChar(AEvent)) return TKeyVerdict::kvNonChar;
    if (IsRemoveKey(AEvent)) return TKeyVerdict::kvPass;
    const QChar c = TypedChar(AEvent);
    return (IsAsciiDigit(c) || c == QLatin1Char('.')) ? TKeyVerdict::kvPass : TKeyVerdict::kvDrop;
}

TKeyVerdict KeyEditKey(const QKeyEvent& AEvent, bool AbHex, qsizetype AiTextLength) {
    if (IsNonChar(AEvent)) return TKeyVerdict::kvNonChar;
    if (IsRemoveKey(AEvent)) return TKeyVerdict::kvPass;
    if (AiTextLength >= (AbHex ? KeyEditHexLimit : KeyEditTextLimit)) return TKeyVerdict::kvDrop;
    const QChar c = TypedChar(AEvent);
    const bool ok = IsAsciiDigit(c) || c == QLatin1Char('.') || (AbHex ? IsHexLetter(c) : IsAsciiLetter(c));
    return ok ? TKeyVerdict::kvPass : TKeyVerdict::kvDrop;
}

bool RsnumTextRejected(const QString& AsText) {
    if (AsText.size() > 2) return true;
    bool ok = false;
    const int n = AsText.toInt(&ok);
    if (!ok) return false;
    return (AsText.size() == 1 && n < 1) || (AsText.size() == 2 && n > 10);
}

bool ChTextRejected(const QString& AsText) {
    if (AsText.size() > 3) return true;
    if (AsText.size() < 3) return false;
    bool ok = false;
    const int n = AsText.toInt(&ok);
    return ok && n > 127;
}

TKeyVerdict HexIdEditKey(const QKeyEvent& AEvent) {
    return KeyEditKey(AEvent, true, 0);
}

bool HexIdTextRejected(const QString& AsText) {
    return AsText.size() > HexIdLimit;
}
