#pragma once
// Windows code pages through glibc iconv: Qt 6 has no GBK, Big5 or Shift-JIS codec without ICU.

#include <QByteArray>
#include <QString>

// Code page numbers with a meaning of their own.
constexpr int cpSystemAnsi = 0; // the system's ANSI code page (see uAnsi.h)
constexpr int cpUtf16Le = 1200;
constexpr int cpUtf8 = 65001;

// The iconv name of a code page: "GBK" for 936, "CP<n>" for the other Windows code pages iconv knows,
// "UTF-8" for 65001 and for every code page iconv does not know.
QByteArray CodePageIconvName(int AiCodePage);

// AsText in the code page; a character the code page cannot hold becomes '?'.
QByteArray ToCodePage(const QString& AsText, int AiCodePage);
// ABytes read in the code page; a byte sequence that is not valid there becomes U+FFFD.
QString FromCodePage(const QByteArray& ABytes, int AiCodePage);
