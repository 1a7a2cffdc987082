#include "tools/modsim/modsim_state.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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
    if (!doc.isObject()) {
        AsError = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                               : QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    AState.iModel = root.value(QLatin1String("model")).toInt();
    const QJsonObject params = root.value(QLatin1String("params")).toObject();
    for (auto it = params.begin(); it != params.end(); ++it)
        if (it.value().isString()) AState.Params.insert(it.key(), it.value().toString());
    return true;
}

bool SimSaveState(const QString& AsPath, const TSimState& AState, QString& AsError) {
    QJsonObject params;
    for (auto it = AState.Params.cbegin(); it != AState.Params.cend(); ++it)
        params.insert(it.key(), it.value());
    QJsonObject root;
    root.insert(QLatin1String("model"), AState.iModel);
    root.insert(QLatin1String("params"), params);

    // QSaveFile writes a temporary file beside the target and renames it over the target on commit.
    QSaveFile file(AsPath);
    if (!file.open(QIODevice::WriteOnly)) {
        AsError = file.errorString();
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        AsError = file.errorString();
        return false;
    }
    return true;
}
