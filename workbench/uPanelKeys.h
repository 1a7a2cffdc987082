#pragma once
// What the parameter panels' edits accept from the keyboard, and which texts their key-release checks throw
// away. Both variants' panels use these; kept apart from the widgets so the rules read in one place.
// Only a key that would type a wrong character is refused: the usual editing keys (arrows, Home/End,
// Backspace, Delete, select all, copy, cut, paste, undo, redo) are left to the edit, and what a paste
// brings in is held to what typing takes by the edit's validator.

#include <QString>

class QKeyEvent;

enum class TKeyVerdict {
    kvPass,    // a character the edit accepts
    kvDrop,    // a character the edit refuses
    kvNonChar, // no character at all (arrows, Home, control chords, ...): the edit handles it as usual
};

// Number edits: "." and the digits pass; every other character is dropped. Backspace and Delete count as
// characters that pass (they edit the text).
TKeyVerdict NumberEditKey(const QKeyEvent& AEvent);

// Key edit: hexadecimal digits (AbHex) or letters and digits, and "."; no character is accepted once the
// text (less what is selected, which typing replaces) holds 32 (hex) or 16 characters.
TKeyVerdict KeyEditKey(const QKeyEvent& AEvent, bool AbHex, qsizetype AiTextLength);
inline constexpr int KeyEditHexLimit = 32;
inline constexpr int KeyEditTextLimit = 16;

// Resend count after a key release: one character below 1, two characters above 10, or anything
// longer is thrown away; texts that are not numbers stay.
bool RsnumTextRejected(const QString& AsText);
// Channel after a key release: three characters above 127, or anything longer, is thrown away.
bool ChTextRejected(const QString& AsText);

// Application ID and node ID edits (variant B): ".", the digits and the hex letters in either case pass;
// every other character is dropped. No length limit on the key press: a text longer than eight characters is
// thrown away after the key release.
TKeyVerdict HexIdEditKey(const QKeyEvent& AEvent);
inline constexpr int HexIdLimit = 8;
bool HexIdTextRejected(const QString& AsText);
