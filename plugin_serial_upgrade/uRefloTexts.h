#pragma once
// The serial upgrade window's keyed texts. The window speaks the host tool's language: Chinese when the
// tool's active locale is 2052, else the built-in English. The keys are the window's own, apart from the
// tool's table (several have the same name and another text there), so the tool's Language.ini is left as
// it is.

#include <QString>

class IQLocalizer;

// The text of AsKey in the language of ALocalizer (English without one); the key itself when unknown.
QString RefloText(const IQLocalizer* ALocalizer, const char* AsKey);
