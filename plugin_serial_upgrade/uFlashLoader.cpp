/*
 * Turns the choices of the upgrade window into a command line for the flash loader, and the
 * loader's output into statuses, text keys and printable log lines. A tool label such as "RN52-B"
 * becomes the model "RN52" through RefloModelOfToolModel, then the chip "STM8L_32K" through
 * ChipOfModel, which is what FlashLoaderArguments takes. The functions keep no state between
 * calls, so weighing one line's verdicts against earlier ones is left to the caller.
 */
#include "plugin_serial_upgrade/uFlashLoader.h"

#include <algorithm>

namespace {

// One row of the table below. The texts are string literals, so the key pointer copied into a
// verdict stays valid for the whole run.
struct TPhrase {
    const char* sPhrase;
    const char* sLogKey; // null: no log entry
    TeStatus Status;
    bool bAnswerEmptyLine;
};

// Tested in this order against every line.
const TPhrase Phrases[] = {
    {"file does not exist", "resLogNoFwFile", TeStatus::sFail, false},
    {"cannot open file", "resLogFwFileOpen", TeStatus::sFail, false},
    {"Cannot open the com port", nullptr, TeStatus::sCommErr, true},
    {"Unrecognized device...", "resLogUnrecognized", TeStatus::sFail, false},
    {"The flash may be read protected", "resLogReadProtected", TeStatus::sFail, false},
    {"some pages may be write protected", "resLogWriteProtected", TeStatus::sFail, false},
    {"bad parameter", "resLogBadParameter", TeStatus::sFail, false},
    {"No response from the target", "resLogNoResponse", TeStatus::sRetry, false},
    {"Please, reset your device then restart upgrade", "resLogRepower", TeStatus::sRetry, false},
    {"Your code is running...", "resLogSuccess", TeStatus::sSucceed, false},
};

} // namespace

const char* StatusKey(TeStatus AeStatus) {
    switch (AeStatus) {
    case TeStatus::sNoStart:
        return "resStart";
    case TeStatus::sWait:
        return "resPlsWait";
    case TeStatus::sCommErr:
        return "resPortIsOccupied";
    case TeStatus::sRetry:
        return "resRepower";
    case TeStatus::sSucceed:
        return "resSuccess";
    case TeStatus::sFail:
        // Leaves the switch for the shared return at the end, which also serves a value outside
        // the enumeration.
        break;
    }
    return "resFail";
}

QString ChipOfModel(const QString& AsModel) {
    // Whole names are compared, so a label with its suffix, "RN52-A", would pass through as if it
    // were a chip name.
    if (AsModel == QLatin1String("RN34") || AsModel == QLatin1String("RN35") ||
        AsModel == QLatin1String("RN52"))
        return QStringLiteral("STM8L_32K");
    if (AsModel == QLatin1String("RN53")) return QStringLiteral("STM32L0_x3_x2_x1_64K");
    return AsModel;
}

QString LoaderPortOf(const QString& AsPortText) {
    return AsPortText.startsWith(QLatin1String("COM"), Qt::CaseSensitive) ? AsPortText.mid(3) : AsPortText;
}

QStringList FlashLoaderArguments(const QString& AsPort, const QString& AsChip, const QString& AsFile,
                                 const QString& AsAddress) {
    // The list is passed on item by item, so a file path with spaces needs no quotes. The prefix
    // is added here: "8000000" becomes "0x8000000", and an address that already had "0x" would get
    // it twice.
    return {QStringLiteral("-c"),
            QStringLiteral("--pn"),
            AsPort,
            QStringLiteral("--br"),
            QStringLiteral("115200"),
            QStringLiteral("--db"),
            QStringLiteral("8"),
            QStringLiteral("--pr"),
            QStringLiteral("EVEN"),
            QStringLiteral("--sb"),
            QStringLiteral("1"),
            QStringLiteral("--ec"),
            QStringLiteral("OFF"),
            QStringLiteral("--to"),
            QStringLiteral("3000"),
            QStringLiteral("-i"),
            AsChip,
            QStringLiteral("-d"),
            QStringLiteral("--fn"),
            AsFile,
            QStringLiteral("--v"),
            QStringLiteral("-r"),
            QStringLiteral("--a"),
            QStringLiteral("0x") + AsAddress};
}

QList<TLoaderVerdict> JudgeLoaderLine(const QString& AsLine) {
    // Verdicts follow the table, not the line: a line with "bad parameter" before "cannot open
    // file" still gives resLogFwFileOpen first, then resLogBadParameter. A line without a known
    // phrase gives an empty list.
    QList<TLoaderVerdict> verdicts;
    for (const TPhrase& p : Phrases)
        if (AsLine.contains(QLatin1String(p.sPhrase), Qt::CaseSensitive))
            verdicts.append({p.sLogKey, p.Status, p.bAnswerEmptyLine});
    return verdicts;
}

bool IsFailureStatus(TeStatus AeStatus) {
    return AeStatus == TeStatus::sCommErr || AeStatus == TeStatus::sRetry || AeStatus == TeStatus::sFail;
}

QString LoaderLineForLog(const QString& AsLine) {
    QString out;
    // The spare 8 covers the overshoot: at 300 characters one more escape of up to 6 may be added
    // before the loop stops.
    out.reserve(std::min<qsizetype>(AsLine.size(), LoaderLineShownMax) + 8);
    for (const QChar c : AsLine) {
        // Tested with ">" so that a full line is told from a cut one: 300 plain characters come
        // out whole, 301 are cut to 300 and get the mark. Escapes count at their written length,
        // so a tab takes 4.
        if (out.size() > LoaderLineShownMax) break;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            out += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (out.size() > LoaderLineShownMax) {
        out.truncate(LoaderLineShownMax);
        out += QChar(0x2026);
    }
    return out;
}

QStringList RefloModels() {
    // RefloModelOfToolModel accepts just these names. A model added here needs its chip in
    // ChipOfModel too, or its own name is passed to the loader as the chip.
    return {QStringLiteral("RN34"), QStringLiteral("RN35"), QStringLiteral("RN52"), QStringLiteral("RN53")};
}

QString RefloModelOfToolModel(const QString& AsToolModel) {
    // Keeps the text before the first dash, or all of it when there is none. "RN41-B" gives
    // "RN41", which is not in the list, so the result is empty; so does "rn52", as case counts.
    QString model = AsToolModel.trimmed().section(QLatin1Char('-'), 0, 0);
    // The tool's first model serves RN34 and RN35 alike (the same chip); the launcher calls it RN34.
    if (model == QLatin1String("RN3X")) model = QStringLiteral("RN34");
    return RefloModels().contains(model) ? model : QString();
}
