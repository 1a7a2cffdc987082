/*
 * Turns a settings plan, JSON or CSV text, into lists of set commands per module and writes a plan
 * back as JSON. ReadPlanFile picks a parser by file ending. Both parsers clear the plan and the
 * error list first, and a false result can leave a partly filled plan. Values are stored as given;
 * CheckPlan and PlanTargets bring them to their normal form, the first to judge them, the second
 * to merge model-wide and module settings into the list to write. Modules are looked up by binary
 * search on the normalised key, so the parsers finish by sorting and PutModule inserts in place.
 */
#include "link/uPlan.h"

#include "link/uParamRules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Reserved name that gives a module's model instead of a setting. JSON keys must match it exactly;
// a CSV head cell may use any letter case.
const QString ModelKey = QStringLiteral("model");

// A JSON value as parameter text: a text as it is, an integer in decimal. False for anything else.
bool ValueText(const QJsonValue& AValue, QString& AsText) {
    // A text is taken unchanged, blanks included; trimming is left to NormalParamValue.
    if (AValue.isString()) {
        AsText = AValue.toString();
        return true;
    }
    if (AValue.isDouble()) {
        const double d = AValue.toDouble();
        // JSON numbers arrive as doubles. A fraction such as 1.5 is refused, while 115200 passes
        // and becomes "115200". The 1e15 limit stays below 2^53, up to which a double holds each
        // integer exactly, so the cast loses nothing.
        if (std::floor(d) != d || std::fabs(d) > 1e15) return false;
        AsText = QString::number(static_cast<qint64>(d));
        return true;
    }
    return false;
}

// Accepts both 2 and "2". AiModel is written even when the result is false: "x" leaves 0 and 7
// leaves 7, so use it only after true.
bool ModelIndex(const QJsonValue& AValue, int& AiModel) {
    QString text;
    if (!ValueText(AValue, text)) return false;
    bool ok = false;
    AiModel = text.toInt(&ok);
    return ok && AiModel >= 1 && AiModel <= 4;
}

// The parameters of one section; AsWhere names the section in errors.
TSetList ReadParams(const QJsonObject& AObject, const QString& AsWhere, QStringList& AErrors) {
    TSetList params;
    for (auto it = AObject.begin(); it != AObject.end(); ++it) {
        // The model is no setting; the caller reads it where it needs it.
        if (it.key() == ModelKey) continue;
        QString value;
        if (!ValueText(it.value(), value)) {
            AErrors.append(QStringLiteral("%1 %2: not a text or an integer").arg(AsWhere, it.key()));
            continue;
        }
        // Words are compared in upper case from here on. The keys "ch" and "CH" differ in JSON but
        // name one word, so the second is reported and the first stays.
        const QString word = it.key().toUpper();
        if (std::any_of(params.cbegin(), params.cend(), [&word](const auto& p) { return p.first == word; })) {
            AErrors.append(QStringLiteral("%1 %2: given twice").arg(AsWhere, word));
            continue;
        }
        params.append(qMakePair(word, value));
    }
    return params;
}

// A JSON document holds an array or object at its top, so the text is wrapped in an array to get
// Qt's escaping, then the two brackets are cut off: ["CH"] becomes "CH" with its quotes.
QString JsonText(const QString& AsText) {
    const QByteArray array = QJsonDocument(QJsonArray{AsText}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Parameters in write order, each word once.
TSetList InWriteOrder(int AiModel, const TSetList& AParams) {
    TSetList out;
    QStringList words = PlanWords(AiModel);
    QStringList others; // words the model does not set, after its own in alphabetical order
    for (const auto& p : AParams)
        if (!words.contains(p.first)) others.append(p.first);
    // Words unknown to the model are kept, not dropped, and sorting gives them a fixed place. A
    // plan therefore gives the same output however its parameters were ordered.
    others.sort();
    words += others;
    for (const QString& word : words)
        for (const auto& p : AParams)
            if (p.first == word) {
                out.append(p);
                break;
            }
    return out;
}

// AsFirst is put in as it stands, so it must already be a valid JSON member such as "model": 2.
// Values are written as JSON texts, also those read as integers; ValueText reads both forms back.
QString ParamsJson(const TSetList& AParams, const QString& AsFirst) {
    QStringList items;
    if (!AsFirst.isEmpty()) items.append(AsFirst);
    for (const auto& [word, value] : AParams)
        items.append(JsonText(word) + QStringLiteral(": ") + JsonText(value));
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// Needs Modules in ascending sKey order, as lower_bound halves the list. AsKey may be spelled in
// any form PlanModuleKey accepts. The result points into Modules, so don't keep it across a change
// of that list; null means no entry has the key.
const TPlanModule* TPlan::FindModule(const QString& AsKey) const {
    const QString key = PlanModuleKey(AsKey);
    const auto at = std::lower_bound(Modules.cbegin(), Modules.cend(), key,
                                     [](const TPlanModule& m, const QString& k) { return m.sKey < k; });
    return at != Modules.cend() && at->sKey == key ? &*at : nullptr;
}

// Replaces an entry with the same normalised key as a whole, its parameters included, with no
// merging. A new entry goes in at the place lower_bound finds, which keeps the order FindModule
// needs.
void TPlan::PutModule(const TPlanModule& AModule) {
    TPlanModule entry = AModule;
    entry.sKey = PlanModuleKey(AModule.sKey);
    const auto at = std::lower_bound(Modules.begin(), Modules.end(), entry.sKey,
                                     [](const TPlanModule& m, const QString& key) { return m.sKey < key; });
    if (at != Modules.end() && at->sKey == entry.sKey)
        *at = entry;
    else
        Modules.insert(at, entry);
}

// When the file can't be opened, APlan stays as it was and the error is added to whatever AErrors
// already holds. Once a parser runs, both are reset.
bool ReadPlanFile(const QString& AsFileName, TPlan& APlan, QStringList& AErrors) {
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        AErrors.append(QStringLiteral("cannot read %1: %2").arg(AsFileName, file.errorString()));
        return false;
    }
    const QByteArray text = file.readAll();
    return AsFileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
               ? ParsePlanCsv(text, APlan, AErrors)
               : ParsePlan(text, APlan, AErrors);
}

// A positive override wins over the module's own model. The result is 0 when neither gives one,
// which CheckPlan reports.
int PlanModelOf(const TPlanModule& AModule, int AiModelOverride) {
    return AiModelOverride > 0 ? AiModelOverride : AModule.iModel;
}

// The model numbers are positions in this list counted from 1, so the order of the names matters.
// " rn52-a " gives 2; an unknown name gives indexOf -1, hence 0.
int ModelOfName(const QString& AsName) {
    static const QStringList names{"RN3X-A", "RN52-A", "RN34-B", "RN52-B"};
    return static_cast<int>(names.indexOf(AsName.trimmed().toUpper())) + 1;
}

// Brings the spellings of one MAC address to one key: "aa:bb:cc:dd:ee:01" and "AA-BB-CC-DD-EE-01"
// both become "AABBCCDDEE01". The back reference demands the same separator throughout, or none.
// Other text, mixed separators included, is only trimmed and keeps its letter case.
QString PlanModuleKey(const QString& AsKey) {
    static const QRegularExpression mac(
        QStringLiteral("^[0-9A-Fa-f]{2}([:-]?)[0-9A-Fa-f]{2}(\\1[0-9A-Fa-f]{2}){4}$"));
    const QString key = AsKey.trimmed();
    if (!mac.match(key).hasMatch()) return key;
    QString out = key.toUpper();
    out.remove(QLatin1Char(':'));
    out.remove(QLatin1Char('-'));
    return out;
}

// The words come from the same builders that make a save-all, in their order. CheckPlan uses the
// list as the set of permitted words and InWriteOrder as the sequence to write. The values the
// builders put in are dropped, so the fields filled below matter only for which words appear.
QStringList PlanWords(int AiModel) {
    TSetList sets;
    if (IsVariantBModel(AiModel)) {
        sets = BuildSaveAllB(AiModel, TSaveAllBOrder::sbButton, {});
    } else {
        TSaveAllAState all; // every word the model can be told
        all.bMasterSlaveEnabled = true;
        all.bMasterSlaveOn = true;
        all.sPowerMode = QStringLiteral("WU");
        sets = BuildSaveAllA(AiModel, all);
    }
    QStringList words;
    for (const auto& s : sets)
        words.append(s.first);
    return words;
}

// Gives equal settings equal text. AsWord must be in upper case, as it is compared exactly.
QString NormalParamValue(const QString& AsWord, const QString& AsValue) {
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}$"));
    const QString value = AsValue.trimmed();
    // "007" becomes "7". At most nine digits are taken, so toInt can't overflow; longer numbers go
    // on unchanged. NID and AID are left out because their leading zeros must stay: "0012" is
    // kept.
    if (number.match(value).hasMatch() && AsWord != QLatin1String("NID") && AsWord != QLatin1String("AID"))
        return QString::number(value.toInt());
    if (AsWord == QLatin1String("MCU")) {
        // Splits at the last comma, since the data may hold commas itself: "a,b,STR" becomes
        // "a,b,str". Only hex data is put in upper case, so "0a1b,HEX" becomes "0A1B,hex", while
        // the letter case of other data is kept.
        const qsizetype comma = value.lastIndexOf(QLatin1Char(','));
        if (comma < 0) return value;
        const QString kind = value.mid(comma + 1).trimmed().toLower();
        const QString data = value.left(comma);
        return (kind == QLatin1String("hex") ? data.toUpper() : data) + QLatin1Char(',') + kind;
    }
    static const QStringList upper{"UART", "NID", "AID", "WMODE", "PMODE", "FEC"};
    if (upper.contains(AsWord)) {
        QString out = value.toUpper();
        // "115200, 8, n, 1" becomes "115200,8,N,1".
        if (AsWord == QLatin1String("UART")) out.remove(QLatin1Char(' '));
        return out;
    }
    return value;
}

// Only text that isn't JSON or has no object at its top stops the parse at once. Other errors are
// collected and reading goes on, so one run names as many as it can; the result is true only if
// there were none.
bool ParsePlan(const QByteArray& AText, TPlan& APlan, QStringList& AErrors) {
    APlan = TPlan();
    AErrors.clear();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AText, &error);
    if (error.error != QJsonParseError::NoError) {
        AErrors.append(QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
        return false;
    }
    if (!doc.isObject()) {
        AErrors.append(QStringLiteral("the plan is not a JSON object"));
        return false;
    }
    const QJsonObject root = doc.object();
    for (const QString& key : root.keys())
        if (key != QLatin1String("models") && key != QLatin1String("modules"))
            AErrors.append(QStringLiteral("unknown section: %1 (models, modules)").arg(key));
    const QJsonValue models = root.value(QLatin1String("models"));
    if (!models.isUndefined() && !models.isObject()) AErrors.append(QStringLiteral("models: not an object"));
    // toObject gives an empty object for a missing or wrong value, so the loop simply does
    // nothing. The models section may be missing, the modules section may not.
    const QJsonObject modelsObject = models.toObject();
    for (auto it = modelsObject.begin(); it != modelsObject.end(); ++it) {
        int model = 0;
        if (!ModelIndex(it.key(), model)) {
            AErrors.append(QStringLiteral("models: %1 is not a model (1-4)").arg(it.key()));
            continue;
        }
        if (!it.value().isObject()) {
            AErrors.append(QStringLiteral("model %1: not an object").arg(model));
            continue;
        }
        // "1" and "01" are different JSON keys but both give model 1; the first one read stays.
        if (APlan.ModelParams.contains(model)) {
            AErrors.append(QStringLiteral("model %1: given twice").arg(model));
            continue;
        }
        APlan.ModelParams.insert(
            model, ReadParams(it.value().toObject(), QStringLiteral("model %1").arg(model), AErrors));
    }
    const QJsonValue modules = root.value(QLatin1String("modules"));
    if (!modules.isObject()) {
        AErrors.append(
            QStringLiteral("modules: %1")
                .arg(modules.isUndefined() ? QStringLiteral("missing") : QStringLiteral("not an object")));
    }
    const QJsonObject modulesObject = modules.toObject();
    for (auto it = modulesObject.begin(); it != modulesObject.end(); ++it) {
        TPlanModule m;
        m.sKey = PlanModuleKey(it.key());
        if (m.sKey.isEmpty()) {
            AErrors.append(QStringLiteral("modules: an empty key"));
            continue;
        }
        if (!it.value().isObject()) {
            AErrors.append(QStringLiteral("%1: not an object").arg(it.key()));
            continue;
        }
        if (APlan.FindModule(m.sKey)) {
            AErrors.append(QStringLiteral("%1: planned twice").arg(it.key()));
            continue;
        }
        const QJsonObject o = it.value().toObject();
        if (o.contains(ModelKey) && !ModelIndex(o.value(ModelKey), m.iModel))
            AErrors.append(QStringLiteral("%1: model is not a model (1-4)").arg(it.key()));
        m.Params = ReadParams(o, m.sKey, AErrors);
        APlan.Modules.append(m);
    }
    // Normalising can change how keys compare, so the finished list is put in the order later
    // FindModule and PutModule calls rely on.
    std::sort(APlan.Modules.begin(), APlan.Modules.end(),
              [](const TPlanModule& A, const TPlanModule& B) { return A.sKey < B.sKey; });
    return AErrors.isEmpty();
}

namespace {

// The records of a CSV text, each a list of fields; false when a quoted field is not closed.
bool CsvRecords(const QString& AsText, QList<QStringList>& ARecords) {
    QStringList record;
    QString field;
    // quoted is true between double quotes, where commas and line breaks are plain text. inRecord
    // notes that the current line has begun, so a line holding only "" or a comma still counts as
    // a record although field is empty.
    bool quoted = false, inRecord = false;
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText[i];
        if (quoted) {
            if (c != QLatin1Char('"')) {
                field += c;
            } else if (i + 1 < AsText.size() && AsText[i + 1] == QLatin1Char('"')) {
                // Two double quotes inside a quoted field stand for one; the second is skipped so
                // that it doesn't close the field.
                field += c;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inRecord = true;
        } else if (c == QLatin1Char(',')) {
            record.append(field);
            field.clear();
            inRecord = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // With CR LF the CR ends the record and the LF finds nothing begun, so it adds none.
            // Blank lines vanish the same way.
            if (inRecord || !field.isEmpty()) {
                record.append(field);
                ARecords.append(record);
            }
            record.clear();
            field.clear();
            inRecord = false;
        } else {
            field += c;
            inRecord = true;
        }
    }
    if (quoted) return false;
    // The last line may lack a line end.
    if (inRecord || !field.isEmpty()) {
        record.append(field);
        ARecords.append(record);
    }
    return true;
}

} // namespace

// A CSV plan holds modules only, so ModelParams stays empty. The head row gives each column its
// word, and each later record is one module.
bool ParsePlanCsv(const QByteArray& AText, TPlan& APlan, QStringList& AErrors) {
    APlan = TPlan();
    AErrors.clear();
    QList<QStringList> records;
    if (!CsvRecords(QString::fromUtf8(AText), records)) {
        AErrors.append(QStringLiteral("a quoted field is not closed"));
        return false;
    }
    if (records.isEmpty()) {
        AErrors.append(QStringLiteral("no head row (module,model,CH,…)"));
        return false;
    }
    // Column names: "model", or a parameter word in upper case.
    QStringList head;
    for (const QString& h : records.front()) {
        const QString name = h.trimmed();
        // The model column keeps its lower-case name, which sets it apart from the parameter
        // words, all in upper case.
        head.append(name.compare(ModelKey, Qt::CaseInsensitive) == 0 ? ModelKey : name.toUpper());
    }
    if (head.front() != QLatin1String("MODULE")) {
        AErrors.append(QStringLiteral("line 1: the head row starts with module"));
        return false;
    }
    // indexOf finds the first column with the name, so a result other than col means a repeat. A
    // second module column is caught too, as column 0 already has that name.
    for (int col = 1; col < head.size(); ++col)
        if (head[col].isEmpty() || head.indexOf(head[col]) != col)
            AErrors.append(QStringLiteral("line 1: column %1 has no name or one used before").arg(col + 1));
    // The cells take their words from the head row, so no module is read under a faulty one.
    if (!AErrors.isEmpty()) return false;
    for (int row = 1; row < records.size(); ++row) {
        const QStringList& fields = records[row];
        const QString where = QStringLiteral("line %1").arg(row + 1);
        // A field past the head row would have no word. A shorter row is fine: its missing columns
        // are just not set.
        if (fields.size() > head.size()) {
            AErrors.append(QStringLiteral("%1: more fields than the head row").arg(where));
            continue;
        }
        TPlanModule m;
        m.sKey = PlanModuleKey(fields.value(0));
        if (m.sKey.isEmpty()) {
            AErrors.append(QStringLiteral("%1: no module").arg(where));
            continue;
        }
        if (APlan.FindModule(m.sKey)) {
            AErrors.append(QStringLiteral("%1: %2 planned twice").arg(where, m.sKey));
            continue;
        }
        for (int col = 1; col < fields.size(); ++col) {
            // An empty cell means not set, so the module gets no entry for that word. In JSON, by
            // contrast, an empty text is kept as a value and goes to CheckPlan.
            if (fields[col].isEmpty()) continue;
            if (head[col] == ModelKey) {
                if (!ModelIndex(QJsonValue(fields[col].trimmed()), m.iModel))
                    AErrors.append(
                        QStringLiteral("%1: model %2 is not a model (1-4)").arg(where, fields[col]));
                continue;
            }
            m.Params.append(qMakePair(head[col], fields[col]));
        }
        APlan.Modules.append(m);
    }
    std::sort(APlan.Modules.begin(), APlan.Modules.end(),
              [](const TPlanModule& A, const TPlanModule& B) { return A.sKey < B.sKey; });
    return AErrors.isEmpty();
}

// Returns one text per problem; an empty list means none was found. The plan itself isn't changed.
QStringList CheckPlan(const TPlan& APlan, int AiModelOverride) {
    QStringList entries;
    const auto check = [&entries](int AiModel, const QString& AsWhere, const TSetList& AParams) {
        const QStringList words = PlanWords(AiModel);
        for (const auto& [word, value] : AParams) {
            if (!words.contains(word)) {
                entries.append(QStringLiteral("%1 %2: not a parameter the model sets (%3)")
                                   .arg(AsWhere, word, words.join(QLatin1Char(' '))));
                continue;
            }
            // The normalised value is judged, since PlanTargets hands out that form, but the
            // message shows the value as the plan gives it. Any verdict other than pvOk is
            // reported, pvEmpty included.
            const QString normal = NormalParamValue(word, value);
            if (CheckParamValue(FamilyOfModel(AiModel), AiModel, word, normal) != TParamVerdict::pvOk)
                entries.append(
                    QStringLiteral("%1 %2=%3 (%4)")
                        .arg(AsWhere, word, value, ParamExpectation(FamilyOfModel(AiModel), AiModel, word)));
        }
    };
    // Model-wide settings are checked against the model they are listed under; the override
    // applies to modules only.
    for (auto it = APlan.ModelParams.cbegin(); it != APlan.ModelParams.cend(); ++it)
        check(it.key(), QStringLiteral("model %1").arg(it.key()), it.value());
    for (const TPlanModule& m : APlan.Modules) {
        const int model = PlanModelOf(m, AiModelOverride);
        // Without a model there is no word list or range to check against, so the module's
        // parameters are passed over.
        if (model == 0) {
            entries.append(QStringLiteral("%1: no model (give \"model\": 1-4, or --model)").arg(m.sKey));
            continue;
        }
        check(model, m.sKey, m.Params);
    }
    return entries;
}

TSetList PlanTargets(const TPlan& APlan, const TPlanModule& AModule, int AiModelOverride) {
    const int model = PlanModelOf(AModule, AiModelOverride);
    TSetList merged;
    // The module's own settings come second, so they replace model-wide ones: CH 10 for the model
    // and CH 23 for the module give CH 23. A model with no section adds an empty list. Nothing is
    // checked here, and words the model doesn't set stay in the result, at its end.
    for (const auto& [word, value] : APlan.ModelParams.value(model) + AModule.Params) {
        const QString normal = NormalParamValue(word, value);
        bool replaced = false;
        for (auto& p : merged)
            if (p.first == word) {
                p.second = normal;
                replaced = true;
            }
        if (!replaced) merged.append(qMakePair(word, normal));
    }
    return InWriteOrder(model, merged);
}

// Writes the two sections ParsePlan reads, with both present even when empty. Each module is
// ordered by its own iModel, since no override is known here, and "model" is left out when it is
// 0, which ModelIndex would refuse.
QByteArray PlanToJson(const TPlan& APlan) {
    QStringList models;
    for (auto it = APlan.ModelParams.cbegin(); it != APlan.ModelParams.cend(); ++it)
        models.append(QStringLiteral("    \"%1\": %2")
                          .arg(it.key())
                          .arg(ParamsJson(InWriteOrder(it.key(), it.value()), {})));
    QStringList modules;
    // Key and body go in through a single arg call, which replaces both markers in one pass, so a
    // "%2" inside a module's key stays plain text.
    for (const TPlanModule& m : APlan.Modules)
        modules.append(
            QStringLiteral("    %1: %2")
                .arg(JsonText(m.sKey),
                     ParamsJson(InWriteOrder(m.iModel, m.Params),
                                m.iModel > 0 ? QStringLiteral("\"model\": %1").arg(m.iModel) : QString())));
    const auto section = [](const QStringList& AItems) {
        return AItems.isEmpty()
                   ? QStringLiteral("{}")
                   : QStringLiteral("{\n") + AItems.join(QStringLiteral(",\n")) + QStringLiteral("\n  }");
    };
    return (QStringLiteral("{\n  \"models\": ") + section(models) + QStringLiteral(",\n  \"modules\": ") +
            section(modules) + QStringLiteral("\n}\n"))
        .toUtf8();
}
