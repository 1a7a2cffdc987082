#pragma once
// What a module takes for each setting, checked before a save leaves for it: a value with a control
// character (a line break would start a second command), an empty field, or a value outside the
// setting's range or form is never sent.

#include "link/uModelCmds.h"

#include <QString>
#include <QStringList>

enum class TParamVerdict {
    pvOk,
    pvEmpty,   // nothing to write: the field was never filled (the module keeps its value)
    pvInvalid, // out of range, not of the setting's form, or holding a control character
};

// True when the text holds a character below the space, or DEL.
bool HasControlChars(const QString& AsText);
// The text without the line ends at its end (a value read from a file written on Windows).
QString TrimTrailingLineEnds(const QString& AsText);

// The verdict on one set command's parameter text. Words this table does not know are only checked for
// control characters.
TParamVerdict CheckParamValue(TProductFamily AFamily, int AiModel, const QString& AsCmdWord,
                              const QString& AsValue);
// What the setting takes, for the warning ("0-127", "FP|TRANS", "1-8 hex digits").
QString ParamExpectation(TProductFamily AFamily, int AiModel, const QString& AsCmdWord);

struct TSaveAllCheck {
    TSetList Sets;       // what is to be sent: the valid values, empty fields left out
    QStringList Invalid; // "CH (0-127)" for every value that stops the save
};
// Sorts a save-all's set orders: the empty ones are left out, the invalid ones named.
TSaveAllCheck CheckSaveAll(TProductFamily AFamily, int AiModel, const TSetList& ASets);
