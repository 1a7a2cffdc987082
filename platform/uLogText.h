#pragma once
// Text from outside (a module's reply, a search answer, a requested file name, a stranger's datagram) as a
// log shows it. A peer must not be able to forge log lines, hide or reorder text, or send a terminal its
// own escape sequences, so whatever could do that is written as an escape:
// - C0 and C1 control characters and DEL as \xNN;
// - the line and paragraph separators and the invisible format characters (bidirectional overrides, zero
//   widths, the byte order mark) as \xNN up to U+00FF, \uNNNN up to U+FFFF, \UNNNNNNNN beyond;
// - with lbKeep, line breaks (CR LF, LF, CR) and tabs stay as they are, so a module's multi-line reply
//   still reads line by line, and a line that would begin with '>' (the mark of an entry's head line)
//   begins with \x3e instead, so no line of a message can pass for a head.
// A backslash stays as it is: a peer that writes "\x0a" itself gets exactly that text, which forges nothing.
// Escaping twice gives what escaping once gave.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

enum class TeLogBreaks {
    lbEscape, // one line: line breaks and tabs are escaped too (a file name, a field)
    lbKeep    // a message: line breaks and tabs stay
};

// The text itself (shared, not copied) when nothing in it needs an escape.
QString LogSafeText(const QString& AsText, TeLogBreaks ABreaks);
// Bytes as UTF-8 text where they are valid UTF-8, every other byte as \xNN, then as LogSafeText.
QString LogSafeBytes(QByteArrayView ABytes, TeLogBreaks ABreaks);

// How much of a datagram the log shows: all of one from a known device up to the receive buffer the
// link always had (8 KiB), of any other datagram the first 256 bytes.
constexpr int LogBytesOfKnownPeer = 8192;
constexpr int LogBytesOfStranger = 256;
// What follows a datagram cut for the log: its length and how much is shown; empty when nothing was cut.
QString LogCutNote(qsizetype AiLength, qsizetype AiShown);
