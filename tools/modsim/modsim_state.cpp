/*
 * Keeps a module's settings in a JSON file between runs and writes the command counts of a run in
 * the same way. Loading fills the state in one pass and tells a missing file, which is fine, from
 * one that cannot be read or parsed. Both save functions build their JSON tree in memory and pass
 * it to one writer, which replaces the target only once the whole text is written.
 */
#include "tools/modsim/modsim_state.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

// AState is emptied before anything can fail, so a failed load never leaves old values in it.
// AbFound is already true when the file exists but cannot be read.
bool SimLoadState(const QString& AsPath, TSimState& AState, bool& AbFound, QString& AsError) {
    AState = {};
    AbFound = QFile::exists(AsPath);
    if (!AbFound) return true;
    QFile file(AsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        AsError = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse error gives a null document, so this one test catches both broken JSON and valid
    // JSON of another kind, such as an array. Only the second needs a text of its own.
    if (!doc.isObject()) {
        AsError = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                               : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    // A missing or non-numeric model reads as 0, the same as the struct's default.
    AState.iModel = root.value(QLatin1String("model")).toInt();
    const QJsonObject params = root.value(QLatin1String("params")).toObject();
    for (auto it = params.begin(); it != params.end(); ++it)
        if (it.value().isString()) AState.Params.insert(it.key(), it.value().toString());
    AState.sVersion = root.value(QLatin1String("version")).toString();
    return true;
}

namespace {

// Written whole: QSaveFile writes a temporary file beside the target and renames it over the target.
bool WriteJson(const QString& AsPath, const QJsonObject& ARoot, QString& AsError) {
    QSaveFile file(AsPath);
    if (!file.open(QIODevice::WriteOnly)) {
        AsError = file.errorString();
        return false;
    }
    // The result need not be checked here: QSaveFile remembers a failed write, and commit() then
    // returns false and leaves the old file in place.
    file.write(QJsonDocument(ARoot).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        AsError = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool SimSaveState(const QString& AsPath, const TSimState& AState, QString& AsError) {
    QJsonObject params;
    for (auto it = AState.Params.cbegin(); it != AState.Params.cend(); ++it)
        params.insert(it.key(), it.value());
    QJsonObject root;
    root.insert(QLatin1String("model"), AState.iModel);
    root.insert(QLatin1String("params"), params);
    if (!AState.sVersion.isEmpty()) root.insert(QLatin1String("version"), AState.sVersion);
    return WriteJson(AsPath, root, AsError);
}

bool SimSaveStats(const QString& AsPath, const QList<TSimStats>& AStats, QString& AsError) {
    QJsonArray modules;
    for (const TSimStats& m : AStats) {
        QJsonObject commands;
        for (auto it = m.Commands.cbegin(); it != m.Commands.cend(); ++it)
            commands.insert(it.key(), it.value());
        QJsonObject entry;
        entry.insert(QLatin1String("ip"), m.sIp);
        entry.insert(QLatin1String("port"), m.iPort);
        entry.insert(QLatin1String("mac"), m.sMac);
        entry.insert(QLatin1String("searches"), m.iSearches);
        entry.insert(QLatin1String("commands"), commands);
        modules.append(entry);
    }
    QJsonObject root;
    root.insert(QLatin1String("modules"), modules);
    return WriteJson(AsPath, root, AsError);
}
