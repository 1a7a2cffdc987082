#pragma once
// What the console sends for a typed text: an AT command gets its line end unless it already ends
// with a carriage return.

#include <QString>

inline QString ConsoleSendText(const QString& AsText) {
    if (AsText.startsWith(QLatin1String("AT"), Qt::CaseInsensitive) && !AsText.endsWith(QLatin1Char('\r')) &&
        !AsText.endsWith(QLatin1String("\r\n")))
        return AsText + QStringLiteral("\r\n");
    return AsText;
}
