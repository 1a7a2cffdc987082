#pragma once
// A provisioning plan: per model the parameters every module of that model gets, per module (keyed by its
// MAC on the network, its port on a serial line) its model and its own parameters, which win over the
// model's. The file is JSON:
//
//   {"models": {"1": {"PWR": 20, "FEC": "ON"}},
//    "modules": {"02000A09000A": {"model": 1, "CH": 17, "ADDR": 5}}}
//
// Parameter names are the words of the set commands; values are texts or integers.

#include "link/uModelCmds.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct TPlanModule {
    QString sKey;    // the MAC (12 hex digits in upper case) or the port
    int iModel = 0;  // 0: the file gives none
    TSetList Params; // command word, value in the form the set command takes
};

struct TPlan {
    QMap<int, TSetList> ModelParams; // by model index
    QList<TPlanModule> Modules;      // sorted by key

    const TPlanModule* FindModule(const QString& AsKey) const;
    // Puts the module's entry into the plan: it replaces the entry of the same key, or joins in key order.
    void PutModule(const TPlanModule& AModule);
};

// The model a module is worked with: the override when given (above 0), else the plan's.
int PlanModelOf(const TPlanModule& AModule, int AiModelOverride);

// The model index a module names itself with in its search answer ("RN3X-A" 1 … "RN52-B" 4); 0 for others.
int ModelOfName(const QString& AsName);

// Reads a plan file: CSV when its name ends in ".csv", JSON otherwise. False with the problems (the file
// cannot be read, or as ParsePlan and ParsePlanCsv say).
bool ReadPlanFile(const QString& AsFileName, TPlan& APlan, QStringList& AErrors);
// Reads a plan; false with one line per problem of its shape (not JSON, a section or value of the wrong
// type, a model index outside 1-4, two entries for one module). Values are not checked here: CheckPlan.
bool ParsePlan(const QByteArray& AText, TPlan& APlan, QStringList& AErrors);
// Reads the per-module rows of a plan from CSV (RFC 4180: fields with a comma or a quote in double quotes):
// a head row "module,model,CH,ADDR,…", then one row per module; an empty field plans nothing. Problems as
// for ParsePlan, with the line number.
bool ParsePlanCsv(const QByteArray& AText, TPlan& APlan, QStringList& AErrors);
// Every entry that stops the plan: a module without a model, a parameter its model does not set, a value
// its model does not take ("02000A09000A CH=200 (0-127)"). Empty: every value may be sent.
QStringList CheckPlan(const TPlan& APlan, int AiModelOverride = 0);
// The plan as JSON text, sections and parameters in the order the tools write them.
QByteArray PlanToJson(const TPlan& APlan);

// The key a module is planned under: a MAC (with or without ':' or '-' between its bytes, any letter case)
// as 12 upper-case hex digits; anything else (a port) as given.
QString PlanModuleKey(const QString& AsKey);
// The words a plan may set on a model, in the order the tools write them.
QStringList PlanWords(int AiModel);
// The value of a parameter in one form for the set command and for comparing with what the module reports:
// surrounding blanks dropped, numbers without leading zeros, choices, hex digits and the serial line in
// upper case, the wake-up data's kind in lower case.
QString NormalParamValue(const QString& AsWord, const QString& AsValue);
// What the plan wants on the module, in the order the tools write it: the model's values with the
// module's own over them, each normalised.
TSetList PlanTargets(const TPlan& APlan, const TPlanModule& AModule, int AiModelOverride = 0);
