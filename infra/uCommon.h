#pragma once
// Small shared helpers: paths of the settings files, string tests, hex and text conversions,
// address checks, the command-word list of the variant A panel and the message-dispatching wait.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Command words of the variant A parameter panel, in panel order.
enum class TCmd { VER, NID, WMODE, RSNUM, TMODE, SLOT, PMODE, WTM, UART, SPD, CH, ADDR, FEC, PWR, KEY };
inline constexpr int TCmdCount = 15;

// Folder of the running program, with a trailing separator.
QString GetAppPath();
// The settings files, in the folder SettingsDir() decides (infra/uSettingsDir.h).
QString GetCfgIniPath();
QString GetLanguageIniPath();
// Beside the program the bare name, so the file is in the current directory; per user in the settings folder.
QString GetSoftCfgIniPath();
// Per user, the program's own Language.ini, which fills what the user's copy lacks; beside the program, none.
QString GetDefaultLanguageIniPath();

bool StrContains(const QString& AsText, const QString& AsSub);
QString StrRemoveAll(const QString& AsText, const QString& AsSub);
QString StrRemoveEach(const QString& AsText, const QStringList& AList);
// True when AsText ends with AsSuffix; when true and AbRemove, the suffix is cut off AsText.
bool StrEndsWith(QString& AsText, const QString& AsSuffix, bool AbRemove, bool AbIgnoreCase);
bool StrStartsWith(QString& AsText, const QString& AsPrefix, bool AbRemove, bool AbIgnoreCase);

// Each byte one character, through the system's ANSI code page.
QString BytesToAnsiText(const char* ABytes, int AiCount);
// The TCmd ordinal whose name is AsName, or -1.
int CmdFromName(const QString& AsName);
QString CmdName(TCmd ACmd);

// Each byte as two upper-case hex digits followed by the separator (also after the last byte).
QString BufToHexStr(const char* ABytes, int AiCount, const QString& AsSeparator);
QString BytesToHexStr(const QByteArray& ABytes, const QString& AsSeparator);
// Blanks removed, then each pair of characters read as one hex byte; an odd last character is ignored.
// A pair that is not hexadecimal is a conversion error: the result is empty.
std::optional<QByteArray> HexStrToBytes(const QString& AsText);
bool IsMacText(const QString& AsText, const QString& AsPrefix);
QString HexStrToText(const QString& AsText);
QString TextToHexStr(const QString& AsText);

// Splits at the delimiter; blanks and control characters also end an item (details in the .cpp).
QStringList SplitText(const QString& AsText, QChar AcDelimiter);
bool IsIpv4Text(const QString& AsText);
// The address an IsIpv4Text text names, as four plain decimal numbers ("010.9.0.1" gives "10.9.0.1");
// empty when the text is not one. What a module reported is never handed on as it came.
QString Ipv4TextNormalized(const QString& AsText);

// The host's IPv4 addresses in dotted form, in interface order; clears and fills AList, returns the count.
// Returns 0 and leaves AList as it was when no address can be had.
int GetLocalIpList(QStringList& AList);

// The program's version as "%d.%d.%d"; empty for a file that is not one of ours.
QString GetFileVersionText(const QString& AsFileName);

// Returns after AiMs milliseconds while the event loop keeps dispatching (timers, received data, painting).
void DelayMs(int AiMs);
