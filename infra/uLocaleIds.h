#pragma once
// Windows locale identifiers (2052 for Simplified Chinese, 1033 for US English, ...), which name the
// sections of the language file and the saved language choice, mapped onto QLocale.

#include <QLocale>
#include <QString>

// The locale of a Windows locale identifier; QLocale::c() for one we do not know.
QLocale LocaleOfLocaleId(int AiLocaleId);
// The Windows locale identifier of a locale: its language and territory, else the first identifier of
// its language (and script); 1033 for the C locale, 0 for a language we do not know.
int LocaleIdOfLocale(const QLocale& ALocale);

// The ANSI code page of a locale identifier (936 for 2052); UTF-8 for one we do not know.
int AnsiCodePageOfLocaleId(int AiLocaleId);

// The name a language menu shows for a locale identifier: QLocale's native names of the language and
// the country ("简体中文（中国）" for 2052, "American English (United States)" for 1033), so every user
// finds their own language whatever the system's; the decimal identifier when unknown.
QString LocaleDisplayName(int AiLocaleId);

// The system's default language identifier: QLocale::system() mapped as above. The environment
// variable ORVEX_SYSTEM_LCID, when it holds a number, stands in for the system (tests, demos).
int SystemDefaultLocaleId();
