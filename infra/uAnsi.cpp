/*
 * Converts text to and from the locale's encoding; each call builds its own converter, so a
 * sequence split across two calls is not rejoined.
 */
#include "infra/uAnsi.h"

#include <QStringDecoder>
#include <QStringEncoder>

QByteArray ToAnsi(const QString& AsText) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(AsText);
}

QString FromAnsi(const QByteArray& AsBytes) {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(AsBytes);
}

QString AnsiRoundTrip(const QString& AsText) {
    return FromAnsi(ToAnsi(AsText));
}
