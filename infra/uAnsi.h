#pragma once
// The system's "ANSI" code page: the locale's encoding (UTF-8 on a normal system), in one place.

#include <QByteArray>
#include <QString>

QByteArray ToAnsi(const QString& AsText);
QString FromAnsi(const QByteArray& AsBytes);
// Through the code page and back: characters it cannot hold are replaced.
QString AnsiRoundTrip(const QString& AsText);
