#pragma once
// What the panel's edits accept from the keyboard, and which texts their key-release checks throw away.
// Kept apart from the widgets so the rules read in one place.

#include <QString>

class QKeyEvent;

enum class TKeyVerdict {
    kvPass,    // a character the edit accepts
    kvDrop,    // a character the edit refuses
    kvNonChar, // no character at all (arrows, Home, modifiers, ...): the edit handles it as usual
};

// Number edits: Backspace, Ctrl+V, Ctrl+X, "." and the digits pass; every other character is dropped.
// Delete counts as a character that passes (it edits the text).
TKeyVerdict NumberEditKey(const QKeyEvent& AEvent);

// Key edit: hexadecimal digits (AbHex) or letters and digits, plus Backspace, Ctrl+V, Ctrl+X and ".";
// nothing that adds text is accepted once the text holds 32 (hex) or 16 characters.
TKeyVerdict KeyEditKey(const QKeyEvent& AEvent, bool AbHex, qsizetype AiTextLength);
inline constexpr int KeyEditHexLimit = 32;
inline constexpr int KeyEditTextLimit = 16;

// Resend count after a key release: one character below 1, two characters above 10, or anything
// longer is thrown away; texts that are not numbers stay.
bool RsnumTextRejected(const QString& AsText);
// Channel after a key release: three characters above 127, or anything longer, is thrown away.
bool ChTextRejected(const QString& AsText);
