#pragma once
// Parameter lists: what form messages and notifications carry. A parameter has a name, a type and a value;
// every value can be read as text. Lists are plain values, so either side may make one and hand it over.

#include <QList>
#include <QString>
#include <QVariant>

enum class TQParamType { ptUtf8String, ptInt64, ptBoolean };

class TQParam {
public:
    TQParam(const QString& AsName, TQParamType AType) : FsName(AsName), FType(AType) {}

    QString Name() const { return FsName; }
    TQParamType Type() const { return FType; }
    QString AsString() const { return FValue.toString(); }
    // Stores the text as a value of the parameter's type (0 or false for a text that is no number).
    void SetAsString(const QString& AsValue);
    qint64 AsInt64() const { return FValue.toLongLong(); }
    void SetAsInt64(qint64 AiValue) { FValue = AiValue; }
    // False for false, 0, an empty text, "0" and "false"; true for any other value.
    bool AsBoolean() const { return FValue.toBool(); }
    void SetAsBoolean(bool AbValue) { FValue = AbValue; }

private:
    QString FsName;
    TQParamType FType;
    QVariant FValue;
};

class TQParams {
public:
    // Appends a parameter and returns it; names need not be unique (ByName finds the first).
    TQParam& Add(const QString& AsName, TQParamType AType = TQParamType::ptUtf8String);
    // Appends a text parameter with its value.
    TQParams& AddString(const QString& AsName, const QString& AsValue);
    int Count() const { return static_cast<int>(FItems.size()); }
    // The parameter at that position, or null.
    const TQParam* Items(int AiIndex) const;
    // The first parameter of that name, or null.
    const TQParam* ByName(const QString& AsName) const;
    // The text of the parameter at that position; empty when there is none.
    QString StringAt(int AiIndex) const;

private:
    QList<TQParam> FItems;
};
