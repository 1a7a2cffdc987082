/*
 * Checks the path a plan takes from JSON or CSV text to a module's result, with no device
 * involved. Text is parsed into a plan, the plan is checked for values that cannot be sent, and
 * TPlanApply turns it into steps for each found module. The tests hand those steps to TFakeModule
 * and feed its replies back, so the orders sent and the final result line can both be compared.
 * SetFound comes before the first Step, and OnReplies moves a module on from one step to the next.
 */
#include "link/uPlan.h"
#include "link/uPlanApply.h"

#include <QtTest>

namespace {

using TValues = QMap<QString, QString>;

// Errors are logged and do not stop the test: the plan comes back whatever ParsePlan returned, so
// a mistake in a test's JSON shows as a warning followed by a later comparison that fails.
TPlan ParseOk(const QByteArray& AText) {
    TPlan plan;
    QStringList errors;
    if (!ParsePlan(AText, plan, errors)) qWarning() << errors;
    return plan;
}

// A module as the engine's driver sees it: queries answered from its values, sets taken into them (or
// refused, or taken and lost at the restart), each order's outcome reported back.
struct TFakeModule {
    // The module's present state: reads answer from it and accepted sets change it, so a later
    // read step sees what an earlier write step left. The tests fill this struct by position, so a
    // field added before this one would shift their initialisers.
    TValues Values;
    QString sRefused; // a set of this word is answered ERR-3
    QString sForgets; // a set of this word is answered OK, and the restart brings the old value back
    QString sSilent;  // a query of this word gets no answer
    // Holds what went out, not what was accepted: a refused set is listed too, while orders held
    // back after a refusal are not.
    QStringList Sent; // "CH=21", "Z" in the order they were sent

    // Plays one whole step and returns one reply per order, in order. A step of another kind than
    // skRead is taken as sets closed by "Z", even when it has no sets, so callers should stop once
    // the engine is done.
    QList<TPlanReply> Run(const TPlanStep& AStep) {
        QList<TPlanReply> replies;
        if (AStep.Kind == TPlanStep::skRead) {
            for (const QString& word : AStep.Queries) {
                // A silent word times out alone; the words after it are still answered. A word the
                // module has no value for reads as "?", which keeps it distinct from a timeout.
                if (word == sSilent)
                    replies.append({word, TOrderStatus::osRequestTimedOut, {}, {}});
                else
                    replies.append({word, TOrderStatus::osSuccess, Values.value(word, "?"), {}});
            }
            return replies;
        }
        // Copied before the first set, so a forgotten word can be given the value it had when the
        // step began.
        TValues before = Values;
        bool failed = false;
        for (const auto& [word, value] : AStep.Sets) {
            // After a refusal the remaining sets are reported as unexecuted instead of being left
            // out, so the engine still gets an outcome for each order of the step.
            if (failed) {
                replies.append({word, TOrderStatus::osUnExecuted, {}, {}});
                continue;
            }
            Sent.append(word + "=" + value);
            if (word == sRefused) {
                replies.append({word, TOrderStatus::osFailure, {}, "ERR-3"});
                failed = true;
                continue;
            }
            // The old value is kept at once, though the reply says success. With sForgets "PWR"
            // and a set of 11, PWR stays 20, and the loss comes to light when the engine reads the
            // module back after "Z".
            Values[word] = word == sForgets ? before.value(word) : value;
            replies.append({word, TOrderStatus::osSuccess, {}, {}});
        }
        // The restart goes out after a clean run of sets. If CH=21 is refused, Sent ends as just
        // "CH=21", and "Z" is still reported below, as unexecuted.
        if (!failed) Sent.append("Z");
        replies.append({"Z", failed ? TOrderStatus::osUnExecuted : TOrderStatus::osSuccess, {}, {}});
        return replies;
    }
};

// The starting point of the simulated modules. Expected lines such as "CH 17->21" and "ADDR 5->9"
// quote these values, and the "unchanged" rows rely on them, so a change here has to be carried
// into those rows.
const TValues Model1Defaults{{"VER", "V1.0.5"}, {"NID", "0001A3F2"}, {"WMODE", "TRANS"},
                             {"RSNUM", "0"},    {"TMODE", "0"},      {"SLOT", "1000"},
                             {"PMODE", "RUN"},  {"WTM", "2000"},     {"UART", "115200,8,1,NONE,NFC"},
                             {"SPD", "5"},      {"CH", "17"},        {"ADDR", "5"},
                             {"FEC", "ON"},     {"PWR", "20"}};

} // namespace

// QtTest runs a slot once per row of the slot with the same name plus "_data", and QFETCH finds
// the columns by name and type, so a renamed column must be renamed in both places.
class TstPlan : public QObject {
    Q_OBJECT
private slots:
    // Plan values and module values in the forms people and modules write them compare as one.
    void normalForms_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("normal");
        QTest::newRow("leading zeros") << "CH"
                                       << "007"
                                       << "7";
        QTest::newRow("blanks") << "ADDR"
                                << " 9 "
                                << "9";
        // An id is not treated as a number: 000a12bc becomes upper case at its full eight digits,
        // whereas a channel of 007 shrinks to 7.
        QTest::newRow("hex id keeps its zeros") << "NID"
                                                << "000a12bc"
                                                << "000A12BC";
        QTest::newRow("choice") << "FEC"
                                << "off"
                                << "OFF";
        QTest::newRow("serial line") << "UART"
                                     << "9600, 8, 1, none, nfc"
                                     << "9600,8,1,NONE,NFC";
        // The two parts of this value are folded in opposite directions: the hex digits to upper
        // case, the format word after the comma to lower case.
        QTest::newRow("hex wake-up data") << "MCU"
                                          << "55aa,HEX"
                                          << "55AA,hex";
        QTest::newRow("text wake-up data keeps its case") << "MCU"
                                                          << "Wake,ASCII"
                                                          << "Wake,ascii";
    }
    void normalForms() {
        QFETCH(QString, word);
        QFETCH(QString, value);
        QFETCH(QString, normal);
        QCOMPARE(NormalParamValue(word, value), normal);
    }

    void planFileShapes_data() {
        QTest::addColumn<QByteArray>("text");
        // Fragments, one per expected error and in the order reported; each must occur somewhere
        // in the matching message.
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("not JSON") << QByteArray("{\"modules\": ") << QStringList{"not JSON"};
        QTest::newRow("an array") << QByteArray("[]") << QStringList{"not a JSON object"};
        QTest::newRow("no modules") << QByteArray("{\"models\": {}}") << QStringList{"modules: missing"};
        // Faults are gathered instead of stopping at the first one. The unknown section is named
        // first although it stands last in the text.
        QTest::newRow("model 5, a value that is an object, an unknown section")
            << QByteArray(R"({"models": {"5": {}}, "modules": {"A": {"CH": {}}}, "extra": 1})")
            << QStringList{"unknown section: extra", "models: 5 is not a model", "A CH: not a text"};
        // To JSON these are two different keys. They collide once the colons are dropped and the
        // letters raised, both becoming 02000A09000A.
        QTest::newRow("one MAC written two ways")
            << QByteArray(R"({"modules": {"02:00:0a:09:00:0a": {}, "02000A09000A": {}}})")
            << QStringList{"planned twice"};
        QTest::newRow("one word written two ways")
            << QByteArray(R"({"modules": {"A": {"ch": 1, "CH": 2}}})") << QStringList{"A CH: given twice"};
        QTest::newRow("fractional value, bad model")
            << QByteArray(R"({"modules": {"/dev/ttyUSB0": {"model": "x", "CH": 1.5}}})")
            << QStringList{"model is not a model", "CH: not a text"};
    }
    void planFileShapes() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, errors);
        TPlan plan;
        QStringList got;
        QVERIFY(!ParsePlan(text, plan, got));
        // Has to come before the loop: QCOMPARE leaves the test on a mismatch, so got[i] stays
        // within range.
        QCOMPARE(got.size(), errors.size());
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(got[i].contains(errors[i]), qPrintable(got[i]));
    }

    // Module rows from a spreadsheet: a serial line in quotes, an empty field that plans nothing, a MAC in
    // another spelling; and the faults that stop the file.
    void csvRows() {
        TPlan plan;
        QStringList errors;
        // The text mixes line endings, ends with a blank line that makes no module, and spells the
        // column names in mixed case. The doubled quotes inside the quoted field stand for one
        // quote each, giving say "hi".
        QVERIFY(ParsePlanCsv("module,Model,ch,UART\r\n"
                             "02:00:0a:09:00:0a,1,21,\"9600,8,1,NONE,NFC\"\r\n"
                             "/dev/ttyUSB0,3,,\"say \"\"hi\"\"\"\n\n",
                             plan, errors));
        QCOMPARE(plan.Modules.size(), 2);
        const TPlanModule* mac = plan.FindModule("02000A09000A");
        QVERIFY(mac);
        QCOMPARE(mac->iModel, 1);
        QCOMPARE(mac->Params, (TSetList{{"CH", "21"}, {"UART", "9600,8,1,NONE,NFC"}}));
        QCOMPARE(plan.FindModule("/dev/ttyUSB0")->Params, (TSetList{{"UART", "say \"hi\""}}));
        // Reading the rows does not judge the values: the odd UART text is accepted by
        // ParsePlanCsv and is first reported here.
        QCOMPARE(CheckPlan(plan).size(), 1); // that UART is no serial line

        const QList<QPair<QByteArray, QString>> faults{
            {"CH,module\n", "the head row starts with module"},
            {"module,CH,ch\n", "column 3 has no name or one used before"},
            {"module,CH\nA,1,2\n", "line 2: more fields than the head row"},
            {"module,model\nA,7\n", "line 2: model 7 is not a model"},
            {"module,CH\nA,1\na,2\nA,3\n", "line 4: A planned twice"},
            {"module,UART\nA,\"9600,8\n", "a quoted field is not closed"},
        };
        for (const auto& [text, fault] : faults) {
            // The same errors list is passed for each text and must hold exactly one entry
            // afterwards, so the parser has to start it afresh on each call.
            QVERIFY(!ParsePlanCsv(text, plan, errors));
            QVERIFY2(errors.size() == 1 && errors[0].contains(fault), qPrintable(errors.join('|')));
        }
    }

    // Every entry that cannot be sent is named, whether it comes from a model's section or a module's.
    void impossibleEntriesAreNamed() {
        const TPlan plan = ParseOk(R"({"models": {"1": {"PWR": 30}, "3": {"AID": "12345678"}},
            "modules": {"02000a09000a": {"model": 1, "CH": 200, "VER": "V9", "ADDR": "7"},
                        "02000A09000B": {"CH": 3},
                        "/dev/ttyUSB0": {"model": 3, "NID": "XYZ", "MCU": "55AA,hex"}}})");
        // Model sections are reported first, then modules in key order, where "/" sorts before
        // "0". Valid entries such as ADDR 7 and the MCU text stay unmentioned. The module without
        // a model gets a single message, and its CH is not judged, as there is no model to judge
        // it by.
        QCOMPARE(CheckPlan(plan),
                 (QStringList{"model 1 PWR=30 (10-20)", "/dev/ttyUSB0 NID=XYZ (1-8 hex digits)",
                              "02000A09000A CH=200 (0-127)",
                              "02000A09000A VER: not a parameter the model sets (WMODE RSNUM "
                              "TMODE SLOT PMODE WTM UART SPD CH FEC PWR ADDR)",
                              "02000A09000B: no model (give \"model\": 1-4, or --model)"}));
        // --model gives every module one; the model's section still applies.
        const TPlan fine = ParseOk(R"({"models": {"1": {"FEC": "off"}}, "modules": {"M": {"CH": "021"}}})");
        QCOMPARE(CheckPlan(fine), QStringList{"M: no model (give \"model\": 1-4, or --model)"});
        QCOMPARE(CheckPlan(fine, 1), QStringList());
        // The targets join both sources in normal form: CH "021" from the module becomes 21, and
        // FEC "off" from the model's section becomes OFF.
        QCOMPARE(PlanTargets(fine, fine.Modules[0], 1),
                 (TSetList{{"CH", "21"}, {"FEC", "OFF"}})); // in the order the tools write them
    }

    // What is written reads the same: sections and parameters in write order.
    void writtenPlanReadsBack() {
        const TPlan plan = ParseOk(R"({"models": {"1": {"PWR": 11, "WMODE": "FP"}},
            "modules": {"02000A09000A": {"model": 1, "ADDR": 9, "CH": "17"}, "/dev/x": {"AID": "0A"}}})");
        const QByteArray text = PlanToJson(plan);
        // Alphabetical order would put ADDR before CH and PWR before WMODE, so these pairs tell
        // the write order from a plain sorted one.
        QVERIFY2(text.indexOf("\"CH\"") < text.indexOf("\"ADDR\"") &&
                     text.indexOf("\"WMODE\"") < text.indexOf("\"PWR\""),
                 text.constData());
        const TPlan again = ParseOk(text);
        QCOMPARE(PlanToJson(again), text);
        QCOMPARE(again.Modules.size(), 2);
        // After reading, the parameters stand in alphabetical order again, ADDR before CH,
        // although the text has CH first. Write order belongs to the output and to PlanTargets,
        // not to the parsed plan.
        QCOMPARE(again.FindModule("02:00:0a:09:00:0a")->Params, (TSetList{{"ADDR", "9"}, {"CH", "17"}}));
        QCOMPARE(again.ModelParams.value(1), (TSetList{{"PWR", "11"}, {"WMODE", "FP"}}));
    }

    // One module through the engine: what it is sent, whether it restarts, how it ends.
    void engine_data() {
        QTest::addColumn<QByteArray>("params"); // the module's entry in the plan (model 1)
        QTest::addColumn<QString>("quirk");     // refuse:W, forget:W, silent:W
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("asPlanned");
        QTest::newRow("all as planned") << QByteArray(R"("CH": 17, "ADDR": "05", "FEC": "on")") << "" << false
                                        << QStringList{} << "unchanged" << true;
        // PWR already reads 20 and is therefore not sent. The plan names ADDR first, yet CH goes
        // out first.
        QTest::newRow("two differ: written in the tools' order, then the restart")
            << QByteArray(R"("ADDR": 9, "CH": 21, "PWR": 20)") << "" << false
            << QStringList{"CH=21", "ADDR=9", "Z"} << "changed: CH 17->21, ADDR 5->9" << true;
        // The differences are found by reading, and the run ends there. It does not count as
        // planned, because the module still holds its old values.
        QTest::newRow("dry run writes nothing")
            << QByteArray(R"("ADDR": 9, "CH": 21)") << "" << true << QStringList{}
            << "to change: CH 17->21, ADDR 5->9" << false;
        QTest::newRow("serial line in another spelling")
            << QByteArray(R"("UART": "115200,8,1,none,NFC")") << "" << false << QStringList{} << "unchanged"
            << true;
        QTest::newRow("refused set: no restart")
            << QByteArray(R"("CH": 21, "PWR": 11)") << "refuse:CH" << false << QStringList{"CH=21"}
            << "failed: writing CH=21: refused (ERR-3)" << false;
        // Success replies are not taken as proof: the failure comes from comparing the read-back
        // value 20 with the target 11.
        QTest::newRow("value lost at the restart")
            << QByteArray(R"("CH": 21, "PWR": 11)") << "forget:PWR" << false
            << QStringList{"CH=21", "PWR=11", "Z"} << "failed: after the restart PWR reads 20, not 11"
            << false;
        QTest::newRow("unreadable parameter: nothing written")
            << QByteArray(R"("CH": 21)") << "silent:CH" << false << QStringList{}
            << "failed: reading CH: no answer" << false;
    }
    void engine() {
        QFETCH(QByteArray, params);
        QFETCH(QString, quirk);
        QFETCH(bool, dryRun);
        QFETCH(QStringList, sent);
        QFETCH(QString, line);
        QFETCH(bool, asPlanned);
        // The row's parameters are spliced into the text as they stand; the three closing braces
        // end the module, the modules section and the document.
        const TPlan plan = ParseOk(R"({"modules": {"02000A09000A": {"model": 1, )" + params + "}}}");
        QVERIFY(CheckPlan(plan).isEmpty());
        TFakeModule module{Model1Defaults, {}, {}, {}, {}};
        // Each of the three prefixes is seven characters long with its colon, so mid(7) leaves the
        // bare word: "refuse:CH" gives "CH".
        if (quirk.startsWith("refuse:")) module.sRefused = quirk.mid(7);
        if (quirk.startsWith("forget:")) module.sForgets = quirk.mid(7);
        if (quirk.startsWith("silent:")) module.sSilent = quirk.mid(7);

        TPlanApply apply(plan, 0, dryRun);
        apply.SetFound({{"02:00:0A:09:00:0A", "10.9.0.10", 1}});
        // The loop below asks for this step again, so Step must not advance anything by itself;
        // progress comes with OnReplies.
        QCOMPARE(apply.Step("02000A09000A").Queries, ModelQueryWords(1)); // every parameter is read
        // A full run takes three rounds: read, write with restart, read back. The limit of five
        // keeps an engine that never finishes from hanging the test, and the IsDone check then
        // fails instead.
        for (int steps = 0; steps < 5 && !apply.IsDone(); ++steps)
            apply.OnReplies("02000A09000A", module.Run(apply.Step("02000A09000A")));
        QVERIFY(apply.IsDone());
        QCOMPARE(module.Sent, sent);
        QCOMPARE(apply.Results().size(), 1);
        QCOMPARE(apply.Results()[0].Text(), line);
        QCOMPARE(apply.Results()[0].sAddress, QString("10.9.0.10"));
        QCOMPARE(apply.AllAsPlanned(), asPlanned);
    }

    // A run stopped at each point of a module's work: the result says what the module got, so a technician
    // knows which values stand on it (a set sent and not answered may or may not have been taken).
    void cancelSaysWhatWasWritten_data() {
        // 0 leaves the module at its first read, 1 at the writing step and 2 at the read-back
        // after the restart.
        QTest::addColumn<int>("steps"); // steps run to the end before the cancel
        QTest::addColumn<QStringList>(
            "partial"); // the current step's orders: word=status (s ok, w waiting, u unsent)
        QTest::addColumn<QString>("line");
        QTest::newRow("not begun") << 0 << QStringList{} << "cancelled: nothing written";
        QTest::newRow("while reading") << 0 << QStringList{"VER=s", "NID=w"} << "cancelled: nothing written";
        // The three order states are told apart: an answered set counts as written, a waiting one
        // as sent but not confirmed, and the unsent "Z" as not restarted.
        QTest::newRow("first set answered, second on its way")
            << 1 << QStringList{"CH=s", "ADDR=w", "Z=u"}
            << "cancelled: written CH 17->21; sent, not confirmed ADDR 5->9; not restarted";
        QTest::newRow("before the first set left")
            << 1 << QStringList{"CH=u", "ADDR=u", "Z=u"}
            << "cancelled: not written CH 17->21, ADDR 5->9; not restarted";
        // The module already holds both new values here, but the result is still a cancellation,
        // because no read has confirmed them.
        QTest::newRow("restarted, not read back")
            << 2 << QStringList{} << "cancelled: written CH 17->21, ADDR 5->9; restarted; not read back";
    }
    void cancelSaysWhatWasWritten() {
        QFETCH(int, steps);
        QFETCH(QStringList, partial);
        QFETCH(QString, line);
        const TPlan plan = ParseOk(R"({"modules": {"02000A09000A": {"model": 1, "CH": 21, "ADDR": 9}}})");
        TFakeModule module{Model1Defaults, {}, {}, {}, {}};
        TPlanApply apply(plan, 0, false);
        apply.SetFound({{"02000A09000A", "10.9.0.10", 1}});
        for (int i = 0; i < steps; ++i)
            apply.OnReplies("02000A09000A", module.Run(apply.Step("02000A09000A")));
        QList<TPlanReply> replies;
        const QMap<QString, TOrderStatus> statuses{{"s", TOrderStatus::osSuccess},
                                                   {"w", TOrderStatus::osWaitResult},
                                                   {"u", TOrderStatus::osUnExecuted}};
        // Builds the replies of the interrupted step: "ADDR=w" becomes the word ADDR with
        // osWaitResult. An empty list means that nothing of the step is known.
        for (const QString& p : partial)
            replies.append({p.section('=', 0, 0), statuses.value(p.section('=', 1)), {}, {}});
        apply.Cancel("02000A09000A", replies);
        QVERIFY(apply.IsDone());
        QCOMPARE(apply.Results()[0].Text(), line);
        QVERIFY(!apply.AllAsPlanned());
        // The cancelled count is part of the summary when there is one to report; the run without
        // cancellations further down has no such entry.
        QCOMPARE(apply.SummaryText(), QString("1 planned: 0 changed, 0 unchanged, 0 failed, 1 cancelled, 0 "
                                              "missing; 0 unplanned"));
    }

    // Modules in the plan and not found, found and not in the plan, found as another model: all reported,
    // and only the unplanned one leaves the run as planned.
    void missingAndUnplanned() {
        const TPlan plan =
            ParseOk(R"({"modules": {"02000A09000A": {"model": 1, "CH": 17}, "02000A09000B": {"model": 1},
                "02000A09000C": {"model": 1, "CH": 3}}})");
        TPlanApply apply(plan, 0, false);
        // The first module is found with model 0 and is still worked on as planned, so 0 does not
        // count as a different model, while 3 against a planned 1 does.
        apply.SetFound({{"02000A09000A", "10.9.0.10", 0},
                        {"02000a0900ff", "10.9.0.99", 1},
                        {"02000A09000C", "10.9.0.12", 3}});
        QCOMPARE(apply.Step("02000A09000B").Kind, TPlanStep::skNone);
        QCOMPARE(apply.Step("02000A0900FF").Kind, TPlanStep::skNone);
        QCOMPARE(apply.Step("02000A09000C").Kind, TPlanStep::skNone); // another model: nothing is sent
        TFakeModule module{Model1Defaults, {}, {}, {}, {}};
        // One round is enough: CH already reads 17, so there is nothing to write. The missing
        // module and the one of another model need no replies for the run to be done.
        apply.OnReplies("02000A09000A", module.Run(apply.Step("02000A09000A")));
        QVERIFY(apply.IsDone());
        const QList<TPlanResult> results = apply.Results();
        // Three planned modules in key order, then the found one that no plan names, its id raised
        // to upper case.
        QCOMPARE(results.size(), 4);
        QCOMPARE(results[0].Text(), QString("unchanged"));
        QCOMPARE(results[1].Text(), QString("missing"));
        QCOMPARE(results[2].Text(), QString("failed: the module is model 3, planned as model 1"));
        QCOMPARE(results[3].sKey, QString("02000A0900FF"));
        QCOMPARE(results[3].Text(), QString("unplanned"));
        QVERIFY(!apply.AllAsPlanned());
        QCOMPARE(apply.SummaryText(),
                 QString("3 planned: 0 changed, 1 unchanged, 1 failed, 1 missing; 1 unplanned"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TstPlan)
#include "tst_plan.moc"
