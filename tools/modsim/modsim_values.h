#pragma once
// Value forms of the simulated module's commands: what one comma-separated value of a set command may be,
// how it is checked and how the module writes it back when it is queried.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The error codes the simulated module answers with, as "ERR-<code>" (README.md).
enum class TSimErr {
    seNone = 0,
    seFormat = 1,  // not a command line, wrong number of values, a value of the wrong form
    seUnknown = 2, // unknown command word, or one this model or this firmware does not have
    seRange = 3,   // a value outside its range or not one of its choices
    seAccess = 4,  // a set of a read-only word, or parameters on an action
};

enum class TSimValueKind {
    vkInt,    // decimal whole number in [iMin, iMax]
    vkChoice, // one of Choices, letter case ignored, written back as listed
    vkHex,    // hexadecimal digits, iMin to iMax of them, written back in upper case
    vkText,   // printable ASCII without comma, iMin to iMax characters, kept as given
};

struct TSimValue {
    TSimValueKind Kind = TSimValueKind::vkText;
    int iMin = 0;
    int iMax = 0;
    QStringList Choices;

    // Checks one value; on success writes its canonical form to AsOut.
    TSimErr Check(const QString& AsValue, QString& AsOut) const;
    // Short description for the README and for --verbose ("0-127", "FP|TRANS", "hex 1-8").
    QString Describe() const;
};

TSimValue Int(int AiMin, int AiMax);
TSimValue Choice(QStringList AChoices);
TSimValue Hex(int AiMinDigits, int AiMaxDigits);
TSimValue Text(int AiMinChars, int AiMaxChars);

// A rule between the values of one command (e.g. the wake-up data must be hexadecimal when its kind is
// "hex"); gets the canonical values, returns seNone when they fit together.
using TSimCrossCheck = std::function<TSimErr(const QStringList& AValues)>;

// Splits a set command's parameter text at every comma (no quoting: modules do not quote).
QStringList SimSplitValues(const QString& AsText);

// Firmware versions as "V1.0.2" (the "V" optional): true and the numbers when the text is one.
bool SimParseVersion(const QString& AsVersion, std::vector<int>& ANumbers);
// True when AsVersion is below AsMinimum; a text that is not a version counts as not below.
bool SimVersionBelow(const QString& AsVersion, const QString& AsMinimum);
