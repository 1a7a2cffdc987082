/*
 * Checks the header line part by part and gives an empty string at the first part that does not
 * fit.
 */
#include "reflash/uFirmwareImage.h"

#include <QList>

QString FirmwareImageVersion(const QByteArray& AFileHead) {
    static const QByteArray magic = QByteArrayLiteral("OXFW ");
    const QByteArray head = AFileHead.left(FirmwareImageHeadSize);
    const qsizetype end = head.indexOf('\n', 4);
    if (end < 0 || head.mid(4, magic.size()) != magic) return QString();
    // With tag ABCD and version 1.2 the newline is at 17, so the 8 bytes from 9 are split into
    // ABCD and 1.2.
    const QList<QByteArray> fields = head.mid(4 + magic.size(), end - 4 - magic.size()).split(' ');
    if (fields.size() != 2 || fields[0] != head.left(4) || fields[1].isEmpty() || fields[1].size() > 31)
        return QString();
    for (const char c : fields[1])
        if (c <= ' ' || c > '~' || c == ',') return QString();
    return QString::fromLatin1(fields[1]);
}
