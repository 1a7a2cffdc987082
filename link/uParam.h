#pragma once
// Parameters of one command: default, queried and changed values, and the comma text of a whole list.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TOdrParam {
public:
    QString sParamOwnCmd;
    QString sParamType;
    QString sParamName;
    QString sParamCaption;
    QString sParamCaptionEn;
    QString sParamHint;
    QString sParamOptional;
    QString sParamDef;
    QString sParamQueried;
    QString sParamChanged;

    // -1: default, 0: queried, 1: changed. Reading another index gives the default; writing it does nothing.
    QString Value(int AiIndex) const;
    void SetValue(int AiIndex, const QString& AsValue);
    bool bIsChanged() const { return sParamQueried != sParamChanged; }
};

class TOdrParams {
public:
    // The whole parameter text of the last successful query answer; not derived from the items.
    QString sParamsQueried;

    TOdrParam* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TOdrParam* Items(int AiIndex) const;
    void Clear() { FItems.clear(); }

    QString sParamsDef() const { return ValuesText(-1); }
    void SetsParamsDef(const QString& AsText) { SetValuesText(-1, AsText); }
    QString sParamsChanged() const { return ValuesText(1); }
    void SetsParamsChanged(const QString& AsText) { SetValuesText(1, AsText); }
    bool bIsParamsChanged() const;

    // The items' values of one index, joined as comma text.
    QString ValuesText(int AiIndex) const;
    // Spreads comma text over the items; items beyond the last piece get an empty value.
    void SetValuesText(int AiIndex, const QString& AsText);

    // Comma text: values that hold a blank or control character, a double quote or a comma are quoted
    // with inner quotes doubled; exactly one empty value is written as two double quotes.
    static QString JoinCommaText(const QStringList& AValues);
    // Splits at commas only; a piece in double quotes loses its quotes and doubled quotes become single.
    static QStringList SplitCommaText(const QString& AsText);

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};
