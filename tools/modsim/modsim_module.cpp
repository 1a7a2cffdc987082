/*
 * Simulates the serial side of a radio module that is either transparent or in configuration mode.
 * Feed gathers bytes twice, as a block for the handshake and as lines for commands; EndBlock,
 * called when a block is over, looks for "+++" and then "a", which switch configuration mode on.
 * Each complete line goes through RunLine, which counts it and applies the configured outage or
 * drop, and Execute, which reads or changes the stored parameters. FeedDatagram runs lines without
 * either buffer. The mode flag ties these together: a command can clear it in the middle of a
 * Feed.
 */
#include "tools/modsim/modsim_module.h"

#include <optional>

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QByteArray kPlus = QByteArrayLiteral("+++");
const QByteArray kA = QByteArrayLiteral("a");

// Checks the parameter text of a set against the word's forms; on success AsCanonical is what the module
// stores and answers to a query.
TSimErr CheckValues(const TSimWord& AWord, const QString& AsValues, QString& AsCanonical) {
    const QStringList values = SimSplitValues(AsValues);
    // UART has five forms, for example, so a set with four values is a format error before any
    // single value is checked.
    if (values.size() != static_cast<qsizetype>(AWord.Values.size())) return TSimErr::seFormat;
    QStringList canonical;
    for (size_t i = 0; i < AWord.Values.size(); ++i) {
        QString out;
        const TSimErr err = AWord.Values[i].Check(values[static_cast<qsizetype>(i)], out);
        if (err != TSimErr::seNone) return err;
        canonical.append(out);
    }
    if (AWord.CrossCheck) {
        // The rule between values sees the canonical texts, so it can compare them exactly, as the
        // MCU rule does with "ascii".
        const TSimErr err = AWord.CrossCheck(canonical);
        if (err != TSimErr::seNone) return err;
    }
    AsCanonical = canonical.join(QLatin1Char(','));
    return TSimErr::seNone;
}

// The key a command line counts under in CommandCounts(): the word for a query or action, the word with
// "=" for a set; nothing for a line that is no "AT+" command.
std::optional<QString> CountKey(const QString& AsLine) {
    if (!AsLine.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive)) return std::nullopt;
    const QString rest = AsLine.mid(3);
    const qsizetype eq = rest.indexOf(QLatin1Char('='));
    // "at+ch=5" counts as "CH=" and "AT+CH" as "CH", so sets and queries of one word are counted
    // apart.
    return eq >= 0 ? rest.left(eq).toUpper() + QLatin1Char('=') : rest.toUpper();
}

bool IsStored(const TSimWord& AWord) {
    return AWord.Access != TSimAccess::saFirmware;
}

} // namespace

QString SimVisible(const QByteArray& AData) {
    QString out;
    for (const char c : AData) {
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    return out;
}

TSimModule::TSimModule(const TSimModel& AModel, TSimOptions AOptions)
    : FModel(AModel), FOptions(std::move(AOptions)) {
    FsVersion = FOptions.sVersion.isEmpty() ? FModel.sDefaultVersion : FOptions.sVersion;
    FbConfigMode = FOptions.bStartInConfig;
    // Fills the parameters without calling OnChanged; SetParams can then lay saved values over the
    // defaults.
    RestoreDefaults();
}

QByteArray TSimModule::OkText() {
    return QByteArrayLiteral("\r\nOK\r\n");
}

QByteArray TSimModule::ErrText(TSimErr AErr) {
    // The numeric value of the enum goes out on the line, so renumbering TSimErr changes the
    // protocol.
    return QByteArrayLiteral("\r\nERR-") + QByteArray::number(static_cast<int>(AErr)) + kLineEnd;
}

QByteArray TSimModule::QueryText(const QString& AsWord, const QString& AsValue) {
    // A query of CH at its default gives "\r\n+CH:65\r\n\r\nOK\r\n": the value and the OK each
    // have their own line ends.
    return kLineEnd + '+' + AsWord.toLatin1() + ':' + AsValue.toLatin1() + kLineEnd + OkText();
}

// Only the version changes here. Parameters stay stored, so a master/slave word refused under an
// old version has its value back after a newer one is set.
void TSimModule::SetFlashedVersion(const QString& AsVersion, bool AbNotify) {
    FsFlashedVersion = AsVersion;
    FsVersion = AsVersion;
    if (AbNotify && OnChanged) OnChanged();
}

void TSimModule::RestoreDefaults() {
    FParams.clear();
    for (const TSimWord& w : FModel.Words) {
        if (!IsStored(w)) continue;
        QString canonical;
        const TSimErr err = CheckValues(w, w.sDefault, canonical);
        Q_ASSERT_X(err == TSimErr::seNone, "modsim", "a factory default does not fit its own value forms");
        Q_UNUSED(err);
        // The table's own text is stored, not the canonical one, so a default is answered just as
        // the table spells it.
        FParams.insert(w.sWord, w.sDefault);
    }
}

// Returns the words whose value did not fit and was replaced by the default. Unknown words and the
// firmware word are skipped without being reported, and words missing from the map keep their
// value.
QStringList TSimModule::SetParams(const QMap<QString, QString>& AParams) {
    QStringList replaced;
    for (auto it = AParams.cbegin(); it != AParams.cend(); ++it) {
        const TSimWord* w = FModel.Find(it.key());
        if (!w || !IsStored(*w)) continue;
        QString canonical;
        if (CheckValues(*w, it.value(), canonical) == TSimErr::seNone) {
            FParams.insert(w->sWord, canonical);
        } else {
            FParams.insert(w->sWord, w->sDefault);
            replaced.append(w->sWord);
        }
    }
    return replaced;
}

void TSimModule::Log(const QString& AsText) const {
    if (OnLog) OnLog(AsText);
}

QList<TSimAnswer> TSimModule::Feed(const QByteArray& AData, qint64 AiNowMs) {
    Q_UNUSED(AiNowMs);
    QList<TSimAnswer> out;
    FBlock += AData;
    if (FBlock.size() > MaxLineBytes) FBlock.truncate(MaxLineBytes); // long enough to be no handshake
    if (!FbConfigMode) return out; // transparent: data for the radio; only a whole block can be the handshake
    FLine += AData;
    // The mode is tested again for each line because RunLine may execute ENTM or Z; lines behind
    // such a command are not run.
    while (FbConfigMode) {
        const qsizetype end = FLine.indexOf(kLineEnd);
        if (end < 0) break;
        const QByteArray line = FLine.left(end);
        FLine.remove(0, end + kLineEnd.size());
        if (line.isEmpty()) continue; // a bare line end is no command
        RunLine(line, out);
    }
    if (!FbConfigMode) {
        // Left configuration mode: what follows the last command line is data of the block so far.
        FBlock = FLine;
        FLine.clear();
    } else if (FLine.size() > MaxLineBytes) {
        Log(QStringLiteral("line too long, %1 bytes thrown away").arg(FLine.size()));
        FLine.clear();
    }
    return out;
}

void TSimModule::RunLine(const QByteArray& ALine, QList<TSimAnswer>& AOut) {
    ++FiCommandCount;
    if (const std::optional<QString> key = CountKey(QString::fromLatin1(ALine))) ++FCommandCounts[*key];
    // With iOutageAfter 3 and iOutageCount 2, commands 4 and 5 are lost. They return before
    // Execute, so they change nothing, yet they still count.
    const int lost = FiCommandCount - FOptions.iOutageAfter;
    if (lost >= 1 && lost <= FOptions.iOutageCount) {
        Log(QStringLiteral("%1outage: %2 lost (%3 of %4)")
                .arg(FOptions.sName.isEmpty() ? QString() : FOptions.sName + QLatin1Char(' '),
                     SimVisible(ALine))
                .arg(lost)
                .arg(FOptions.iOutageCount));
        return;
    }
    const QByteArray answer = Execute(ALine);
    // With iDropEvery 3, the answers to commands 3, 6 and 9 are dropped. Execute has already run,
    // so a dropped set has still taken effect; the sender just hears nothing, not even the echo.
    const bool drop = FOptions.iDropEvery > 0 && FiCommandCount % FOptions.iDropEvery == 0;
    Log(QStringLiteral("rx \"%1\" -> %2\"%3\"")
            .arg(SimVisible(ALine), drop ? QStringLiteral("(dropped) ") : QString(), SimVisible(answer)));
    if (!drop) AOut.append({(FOptions.bEcho ? ALine + kLineEnd : QByteArray()) + answer, true});
}

// The end of a datagram also ends its last line, so "AT+CH\r\nAT+SPD" runs both commands. The mode
// is not consulted.
QList<TSimAnswer> TSimModule::FeedDatagram(const QByteArray& AData) {
    QList<TSimAnswer> out;
    QList<QByteArray> lines = AData.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue; // a bare line end is no command
        RunLine(line, out);
    }
    return out;
}

QList<TSimAnswer> TSimModule::EndBlock(qint64 AiNowMs) {
    const QByteArray block = FBlock;
    FBlock.clear();
    if (block.isEmpty()) return {};
    // In configuration mode the block is the handshake only when nothing else waits for a line end (and
    // the module listens for it there at all; otherwise it stays in the line being received).
    if (FbConfigMode && FOptions.bNoHandshakeInConfig) return {};
    // If "AT+C" is still waiting for its line end, a later "+++" makes the line "AT+C+++", which
    // differs from the block and is no handshake.
    const bool whole = !FbConfigMode || FLine == block;
    if (whole && block == kPlus) {
        // Without this the "+++" would stay in front of the next command line and spoil it.
        if (FbConfigMode) FLine.clear();
        FiPlusAnsweredMs = AiNowMs;
        Log(QStringLiteral("rx \"+++\" -> \"a\""));
        return {{kA, false}};
    }
    if (whole && block == kA && FiPlusAnsweredMs >= 0) {
        const bool inTime = AiNowMs - FiPlusAnsweredMs <= FOptions.iHandshakeMs;
        // -1 means no "+++" is pending. It is reset even when the "a" is late, so each attempt
        // needs a new "+++".
        FiPlusAnsweredMs = -1;
        if (inTime) {
            if (FbConfigMode) FLine.clear();
            FbConfigMode = true;
            Log(QStringLiteral("rx \"a\" -> \"+OK\", configuration mode"));
            return {{QByteArrayLiteral("+OK"), false}};
        }
        Log(QStringLiteral("rx \"a\" too late (more than %1 ms after \"+++\"), ignored")
                .arg(FOptions.iHandshakeMs));
        return {};
    }
    // Any other block that gets this far cancels a pending "+++".
    FiPlusAnsweredMs = -1;
    if (!FbConfigMode) Log(QStringLiteral("transparent data ignored: \"%1\"").arg(SimVisible(block)));
    return {};
}

QByteArray TSimModule::Execute(const QByteArray& ALine) {
    const QString text = QString::fromLatin1(ALine);
    if (!text.startsWith(QLatin1String("AT"), Qt::CaseInsensitive)) return ErrText(TSimErr::seFormat);
    if (text.size() == 2) return OkText(); // "AT": are you there?
    if (text.at(2) != QLatin1Char('+')) return ErrText(TSimErr::seFormat);
    const QString rest = text.mid(3);
    const qsizetype eq = rest.indexOf(QLatin1Char('='));
    const bool bSet = eq >= 0;
    const QString word = (bSet ? rest.left(eq) : rest).toUpper();
    // Only the first "=" separates, so "AT+KEY=a=b" sets "a=b", and "AT+CH=" is a set with empty
    // text, not a query.
    const QString values = bSet ? rest.mid(eq + 1) : QString();

    if (SimActionWords.contains(word)) {
        if (bSet) return ErrText(TSimErr::seAccess);
        if (word == QLatin1String("ENTM")) {
            FbConfigMode = false;
        } else if (word == QLatin1String("Z")) {
            FbConfigMode = false; // a restart comes up in transparent mode
            if (OnRestart) OnRestart();
        } else if (word == QLatin1String("RELD")) {
            // Restores parameters only; the mode and the firmware version stay as they are.
            RestoreDefaults();
            if (OnChanged) OnChanged();
        }
        return OkText();
    }

    const TSimWord* w = FModel.Find(word);
    if (!w) return ErrText(TSimErr::seUnknown);
    if (w->bMasterSlave && SimVersionBelow(FsVersion, SimMasterSlaveMinVersion))
        return ErrText(TSimErr::seUnknown); // old firmware has no master/slave mode
    if (!bSet)
        return QueryText(w->sWord, w->Access == TSimAccess::saFirmware ? FsVersion : FParams.value(w->sWord));
    if (w->Access != TSimAccess::saReadWrite) return ErrText(TSimErr::seAccess);
    return Set(*w, values);
}

QByteArray TSimModule::Set(const TSimWord& AWord, const QString& AsValues) {
    QString canonical;
    const TSimErr err = CheckValues(AWord, AsValues, canonical);
    // Leaves before the insert, so a set with one bad value keeps the whole old text and OnChanged
    // is not called.
    if (err != TSimErr::seNone) return ErrText(err);
    FParams.insert(AWord.sWord, canonical);
    if (OnChanged) OnChanged();
    return OkText();
}
