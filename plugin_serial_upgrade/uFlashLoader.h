#pragma once
// The flash loader as the serial upgrade window drives it: where it lives, its command line, and how its
// output lines are judged. No widgets, no I/O.

#include <QList>
#include <QString>
#include <QStringList>

// The window's outcome so far, in order; each has a keyed status text (StatusKey).
enum class TeStatus { sNoStart, sWait, sCommErr, sRetry, sSucceed, sFail };

// The key of the status text of AeStatus ("resStart", "resPlsWait", ...).
const char* StatusKey(TeStatus AeStatus);

// The loader, relative to the tool's folder.
inline const QString sFlashLoaderRelPath = QStringLiteral("LoraReflo/STMFlashLoader");
// Its default silence limit in seconds.
constexpr int FlashLoaderSilenceLimit = 60;

// The chip name of a product model ("RN53" -> "STM32L0_x3_x2_x1_64K"); any other text is a chip name.
QString ChipOfModel(const QString& AsModel);
// The port as the loader takes it: a leading "COM" (capitals only) removed ("COM7" -> "7"); anything else
// passes unchanged ("/dev/ttyUSB0", "/dev/ttyCOM1", "myCOMport").
QString LoaderPortOf(const QString& AsPortText);
// The loader's arguments: connect on the port at 115200 8E1, echo off, 3000 ms time-out, the chip,
// download and verify the file, run from the address (hexadecimal, without "0x"). Every value is one
// argument whatever it holds.
QStringList FlashLoaderArguments(const QString& AsPort, const QString& AsChip, const QString& AsFile,
                                 const QString& AsAddress);

// What one phrase of the loader's output means.
struct TLoaderVerdict {
    const char* sLogKey;   // the key of the window's explanation (uRefloTexts); null: none
    TeStatus Status;       // the status it sets
    bool bAnswerEmptyLine; // an empty line is to be written to the loader's input
};
// The verdicts of one output line, in table order: each phrase the line holds gives one.
QList<TLoaderVerdict> JudgeLoaderLine(const QString& AsLine);
// Whether a status tells of a failure (the loader's line that set it is then shown beside it).
bool IsFailureStatus(TeStatus AeStatus);

// The longest loader line the window shows, in characters.
constexpr int LoaderLineShownMax = 300;
// A line of the loader (or any outside text) as the window may show it: control and format characters
// written as backslash escapes (ESC as "\x1b"), cut to LoaderLineShownMax characters with "…" after it.
QString LoaderLineForLog(const QString& AsLine);

// The window's model for the tool's product model label ("RN3X-A " -> "RN34", "RN52-B" -> "RN52"); empty
// when the label names none of the window's models.
QString RefloModelOfToolModel(const QString& AsToolModel);
// The models the window offers, in its list's order.
QStringList RefloModels();
