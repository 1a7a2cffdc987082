#include "workbench/uPanelKeys.h"

#include <QKeyEvent>

namespace {

// Ctrl+V and Ctrl+X are the only control chords the edits take; Backspace and Delete edit the text.
enum class TEditKey { ekNone, ekRemoves, ekPaste };

bool IsCtrlChord(const QKeyEvent& AEvent) {
    return (AEvent.modifiers() & Qt::ControlModifier) && !(AEvent.modifiers() & Qt::AltModifier);
}

TEditKey EditKeyOf(const QKeyEvent& AEvent) {
    if (IsCtrlChord(AEvent)) {
        if (AEvent.key() == Qt::Key_X) return TEditKey::ekRemoves;
        if (AEvent.key() == Qt::Key_V) return TEditKey::ekPaste;
        return TEditKey::ekNone;
    }
    if (AEvent.key() == Qt::Key_Backspace || AEvent.key() == Qt::Key_Delete) return TEditKey::ekRemoves;
    return TEditKey::ekNone;
}

// The one character a key press types, or a null character.
QChar TypedChar(const QKeyEvent& AEvent) {
    const QString text = AEvent.text();
    if (text.size() != 1 || IsCtrlChord(AEvent)) return QChar();
    return text[0];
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

bool IsNonChar(const QKeyEvent& AEvent) {
    if (IsNavigationKey(AEvent)) return true;
    return AEvent.text().isEmpty() && !IsCtrlChord(AEvent) && EditKeyOf(AEvent) == TEditKey::ekNone;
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
    if (EditKeyOf(AEvent) != TEditKey::ekNone) return TKeyVerdict::kvPass;
    const QChar c = TypedChar(AEvent);
    return (IsAsciiDigit(c) || c == QLatin1Char('.')) ? TKeyVerdict::kvPass : TKeyVerdict::kvDrop;
}

TKeyVerdict KeyEditKey(const QKeyEvent& AEvent, bool AbHex, qsizetype AiTextLength) {
    if (IsNonChar(AEvent)) return TKeyVerdict::kvNonChar;
    const TEditKey edit = EditKeyOf(AEvent);
    if (edit == TEditKey::ekRemoves) return TKeyVerdict::kvPass;
    if (AiTextLength >= (AbHex ? KeyEditHexLimit : KeyEditTextLimit)) return TKeyVerdict::kvDrop;
    if (edit == TEditKey::ekPaste) return TKeyVerdict::kvPass;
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
