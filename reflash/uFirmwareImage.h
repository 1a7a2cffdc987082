#pragma once
// What orvex-cli upgrade reads of a firmware file before it is served: the version the image names. An
// image of ours (the simulated module's, tools/modsim/README.md) starts with the 4-byte tag, then the
// header line "OXFW <tag> <version>\n" within 64 bytes. A file without that header (a vendor's image) names
// no version.

#include <QByteArray>
#include <QString>

// The first bytes of the file (at least the tag and the header line); empty when there is no header, its
// tag differs from the file's, or the version is not 1 to 31 printable characters without blanks or commas.
QString FirmwareImageVersion(const QByteArray& AFileHead);

// How many bytes of a file FirmwareImageVersion needs.
inline constexpr int FirmwareImageHeadSize = 4 + 64;
