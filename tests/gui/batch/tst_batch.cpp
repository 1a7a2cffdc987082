/*
 * Drives the batch list widget against a serial transceiver connected to a simulated module
 * process, and checks what is sent, at what moment, and what goes into and comes out of the
 * command-list files. The simulator and the open port last for the whole run, while each test gets
 * a new list and scheduler and an emptied log. A test switches the import on to have rows, fills
 * them, clicks the real buttons, lets events run until the list is idle, and then reads the
 * transmitted texts and their times from the sink. File dialogs and failure notices are answered
 * by callbacks, so no test waits for a person. The text conversion and the file parser are also
 * called directly, without rows.
 */
#include "infra/uResStrings.h"
#include "link/uUartTrx.h"
#include "platform/uJobScheduler.h"
#include "workbench/uBatchList.h"
#include "workbench/uCmdListFile.h"
#include "workbench/uCommadFrame.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The simulated module with --verbose, so a test can read what it received.
class TVerboseModsim {
public:
    // Starts the simulator with its ports folder set to a temporary one and takes the first line
    // it prints as the port's name. If the process does not start or prints nothing, the name
    // stays empty, which initTestCase turns into a failure.
    TVerboseModsim() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVEX_PORTS_DIR", FPortsDir.path());
        FProc.setProcessEnvironment(env);
        FProc.start(QStringLiteral(ORVEX_MODSIM_PATH), {"--model", "1", "--verbose"});
        if (FProc.waitForStarted(5000)) {
            // At most 50 waits of 100 ms, about 5 s. canReadLine asks for a complete line, so a
            // name that arrives in two pieces is not cut short.
            for (int i = 0; i < 50 && !FProc.canReadLine(); ++i)
                FProc.waitForReadyRead(100);
            FsPort = QString::fromLocal8Bit(FProc.readLine()).trimmed();
        }
    }
    // Asks the process to end and kills it only if it is still there after 3 s.
    ~TVerboseModsim() {
        FProc.terminate();
        if (!FProc.waitForFinished(3000)) FProc.kill();
    }
    QString Port() const { return FsPort; }
    // Everything written to stderr so far.
    QString Stderr() {
        // Reading empties the process's buffer, so the text is collected in FsErr. A test that
        // polls this sees the whole history each time, not just the newest piece.
        FsErr += QString::fromLocal8Bit(FProc.readAllStandardError());
        return FsErr;
    }

private:
    // Declared before FProc and so destroyed after it: the folder outlives the process that uses
    // it.
    QTemporaryDir FPortsDir;
    QProcess FProc;
    QString FsPort;
    QString FsErr;
};

// Records each entry with the moment it arrived.
class TTimedSink : public ILogSink {
public:
    // Has to be started before the first entry arrives. Clear leaves it running, so times taken
    // before and after a Clear share one zero point.
    QElapsedTimer Clock;
    QList<QPair<qint64, TLogEntry>> Entries;
    void AppendEntry(const TLogEntry& AEntry) override { Entries.append({Clock.elapsed(), AEntry}); }
    qint64 LineCount() const override { return Entries.size(); }
    void Clear() override { Entries.clear(); }
    // The transmitted lines alone, in order of arrival, each with its time in milliseconds on
    // Clock.
    QList<QPair<qint64, QString>> Tx() const {
        QList<QPair<qint64, QString>> out;
        for (const auto& [t, e] : Entries)
            if (e.LineType == TeLineType::ltTx) out.append({t, e.sMsg});
        return out;
    }
    QStringList TxTexts() const {
        QStringList out;
        for (const auto& [t, s] : Tx())
            out.append(s);
        return out;
    }
};

// The delay is text, as in the row's edit field, so a test can also pass an empty or unreadable
// one.
TCmdRowData RowData(bool AbChoose, const QString& AsCommand, bool AbHex, bool AbEnter,
                    const QString& AsDelay) {
    return TCmdRowData{AbChoose, AsCommand, AbHex, AbEnter, AsDelay};
}
} // namespace

// Lets QTest keep the row type in a data table column and fetch it again; it has to stand at
// global scope.
Q_DECLARE_METATYPE(TCmdRowData)

// The batch rows: what a run sends and when, Stop, Import, and the command-list files.
class TstBatch : public QObject {
    Q_OBJECT

    static constexpr int SerialPauseMs = 20;
    // Shared by all tests, as are sink and trx. The transceiver holds the simulator's port, so it
    // is released first.
    std::unique_ptr<TVerboseModsim> sim;
    std::shared_ptr<TTimedSink> sink;
    std::unique_ptr<TUartTrx> trx;
    // The list is given this as a raw pointer, so the scheduler must be created before the list
    // and destroyed after it.
    std::unique_ptr<TJobScheduler> scheduler;
    std::unique_ptr<TBatchList> list;
    QStringList messages;
    QTemporaryDir dir;

    // Looks a control up by object name. An unknown name gives null after a warning that names it;
    // callers use the result unchecked, so the names in the tests must match those in the widget.
    template <typename T> T* Control(const char* AsName) const {
        T* c = list->findChild<T*>(AsName);
        if (!c) qWarning("no control %s", AsName);
        return c;
    }
    void Click(const char* AsName) { QTest::mouseClick(Control<QAbstractButton>(AsName), Qt::LeftButton); }
    void SetRow(int AiIndex, const TCmdRowData& AData) { list->Row(AiIndex)->SetData(AData); }
    // The action is a toggle: triggering it while it is on would remove the rows, hence the check
    // first.
    void ImportOn() {
        if (!list->ActionImport()->isChecked()) list->ActionImport()->trigger();
    }
    // Keeps the event loop turning in 5 ms steps, because a run goes on after the click on Run has
    // returned. False means the list was still running when the time was up.
    bool WaitIdle(int AiMs = 5000) {
        QDeadlineTimer deadline(AiMs);
        while (list->IsRunning() && !deadline.hasExpired())
            QTest::qWait(5);
        return !list->IsRunning();
    }
    QString FilePath(const QString& AsName) const { return dir.filePath(AsName); }
    // A failing QVERIFY leaves only this helper: the test is marked as failed, but its caller
    // carries on.
    static void WriteText(const QString& AsPath, const QByteArray& AText) {
        QFile f(AsPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(AText);
    }

private slots:
    void initTestCase() {
        sim = std::make_unique<TVerboseModsim>();
        QVERIFY(sim->Port().startsWith("/dev/"));
        sink = std::make_shared<TTimedSink>();
        // The clock starts before the sink is handed to the transceiver, so the first entry
        // already has a valid time.
        sink->Clock.start();
        trx = std::make_unique<TUartTrx>();
        TrOpenCom line;
        line.sComName = sim->Port().toLocal8Bit();
        trx->SetTrxParam(line);
        trx->CreatLogCtrl(sink);
        trx->SetSendPauseMs(SerialPauseMs);
        QVERIFY(trx->SetIsActive(true));
    }
    void cleanupTestCase() {
        trx.reset();
        sim.reset();
    }
    // Runs before every test and every data row. Clearing the sink comes last, so a test finds
    // only its own lines in it.
    void init() {
        scheduler = std::make_unique<TJobScheduler>();
        list = std::make_unique<TBatchList>(nullptr, scheduler.get());
        // The return type is spelled out because the getter must yield ISend*, while trx.get() is
        // a TUartTrx*.
        list->SetSendGetter([this]() -> ISend* { return trx.get(); });
        messages.clear();
        list->RegisterOnMessage([this](const QString& AsText) { messages.append(AsText); });
        list->show();
        sink->Clear();
    }
    void cleanup() {
        list.reset();
        scheduler.reset();
    }

    void importCreatesAndRemovesTheRows() {
        QVERIFY(!list->HasRows());
        QVERIFY(list->findChildren<TCommandFrame*>().isEmpty());
        QList<bool> switched;
        list->RegisterOnImportSwitched([&](bool AbOn) { switched.append(AbOn); });
        ImportOn();
        const QList<TCommandFrame*> rows = list->findChildren<TCommandFrame*>();
        QCOMPARE(rows.size(), 24);
        // Lets the layout place the new rows; the y positions compared below depend on it.
        QApplication::processEvents();
        for (int i = 0; i < 24; ++i) {
            TCommandFrame* row = list->findChild<TCommandFrame*>(QString("C%1").arg(i));
            QVERIFY(row && row == list->Row(i));
            QCOMPARE(row->Tag(), i);
            QCOMPARE(row->cxCheckBoxChoose()->text(), QString::number(i + 1));
            QCOMPARE(row->cxButtonNo()->text(), QString::number(i + 1));
            if (i > 0) QVERIFY(row->y() > list->Row(i - 1)->y()); // stacked top to bottom
        }
        // Gives one row contents, so that the comparison after the second import proves they did
        // not survive the removal.
        SetRow(5, RowData(true, "AT+VER", true, true, "100"));
        list->ActionImport()->trigger(); // off: rows and their contents gone
        QVERIFY(!list->HasRows());
        // HasRows turns false at once, but the row widgets may be deleted only when events run, so
        // this check is repeated until it holds.
        QTRY_VERIFY(list->findChildren<TCommandFrame*>().isEmpty());
        list->ActionImport()->trigger();
        QCOMPARE(list->RowsData(), QList<TCmdRowData>(24));
        QCOMPARE(switched, (QList<bool>{true, false, true}));
    }

    void headsAndClearAllActOnEveryRow() {
        // Without rows the heads and Clear All do nothing.
        Control<QCheckBox>("cxCheckBoxChooseAll")->setChecked(true);
        Click("cxButtonClearall");
        // Back to unchecked, or the setChecked(true) after the import would change nothing and
        // emit no signal.
        Control<QCheckBox>("cxCheckBoxChooseAll")->setChecked(false);
        ImportOn();
        SetRow(3, RowData(false, "AT+CH", true, false, "5"));
        Control<QCheckBox>("cxCheckBoxChooseAll")->setChecked(true);
        Control<QCheckBox>("cxCheckBoxEnterAll")->setChecked(true);
        for (const TCmdRowData& r : list->RowsData())
            QVERIFY(r.bChoose && r.bEnter);
        Control<QCheckBox>("cxCheckBoxEnterAll")->setChecked(false);
        // The Enter head touches only its own column: the choice made by the other head stays.
        QVERIFY(!list->RowsData()[7].bEnter && list->RowsData()[7].bChoose);
        Click("cxButtonClearall");
        QCOMPARE(list->RowsData(), QList<TCmdRowData>(24));
    }

    void chosenRowsGoInOrderWithTheirPauses() {
        ImportOn();
        SetRow(2, RowData(true, "AT+VER", false, false, "300"));
        SetRow(4, RowData(false, "AT+NID", false, false, "")); // not chosen
        SetRow(6, RowData(true, "AT+CH", false, false, ""));
        Click("cxButtonRun");
        QVERIFY(list->IsRunning());
        QVERIFY(WaitIdle());
        // Taken right after the list went idle, before the comparisons can add time of their own.
        const qint64 end = sink->Clock.elapsed();
        const auto tx = sink->Tx();
        // Also guards the indexing below: the test ends here unless exactly two texts were sent.
        QCOMPARE(sink->TxTexts(), (QStringList{"AT+VER", "AT+CH"}));
        // The row's own 300 ms and the serial pause of 20 ms add up; 5 ms are allowed for timer
        // inaccuracy, so the gap must be at least 315 ms.
        QVERIFY2(tx[1].first - tx[0].first >= 300 + SerialPauseMs - 5,
                 qPrintable(QString::number(tx[1].first - tx[0].first)));
        QVERIFY2(end - tx[1].first < 200,
                 qPrintable(QString::number(end - tx[1].first))); // no pause after row 7
    }

    void aHexAndEnterRowSendsTheDigitsAndTheLineEnd() {
        ImportOn();
        // Hex turns the command into the digits of its character codes, A = 41 and T = 54, and
        // these go out as the four characters 4154. The line end is added after the conversion and
        // stays a real CR LF.
        SetRow(0, RowData(true, "AT", true, true, ""));
        Click("cxButtonRun");
        QVERIFY(WaitIdle());
        QCOMPARE(sink->TxTexts(), QStringList{"4154\r\n"});
        // The module got exactly these bytes (in transparent mode they are data to it).
        QTRY_VERIFY2(sim->Stderr().contains("transparent data ignored: \"4154\\r\\n\""),
                     qPrintable(sim->Stderr()));
    }

    void batchSendText_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << "AT+VER" << false << false << "AT+VER";
        QTest::newRow("enter") << "AT+VER" << false << true << "AT+VER\r\n";
        QTest::newRow("hex") << "AT" << true << false << "4154";
        // A tab is code 9 and is padded to 09; without the padding the digits could not be split
        // back into characters.
        QTest::newRow("hex, control character two digits") << "\t~" << true << false << "097E";
        // The character is U+4E2D, so one character gives four digits: its UTF-16 code, not its
        // UTF-8 bytes.
        QTest::newRow("hex, wide character") << QString::fromUtf8("中") << true << false << "4E2D";
        QTest::newRow("empty with enter") << "" << true << true << "\r\n";
    }
    void batchSendText() {
        QFETCH(QString, command);
        QFETCH(bool, hex);
        QFETCH(bool, enter);
        QFETCH(QString, sent);
        TCommands c;
        c.Command = command;
        c.Hex = hex;
        c.Enter = enter;
        QCOMPARE(BatchSendText(c), sent);
    }

    void stopOrClearAllDuringAPauseEndsTheRun_data() {
        QTest::addColumn<bool>("byClearAll");
        QTest::newRow("Stop") << false;
        QTest::newRow("scheduler ClearAll (configuration mode)") << true;
    }
    // Row 1 is sent at once and then pauses for 300 ms; the stop comes about 100 ms after it is
    // armed, well inside that pause.
    void stopOrClearAllDuringAPauseEndsTheRun() {
        QFETCH(bool, byClearAll);
        ImportOn();
        SetRow(0, RowData(true, "AT+VER", false, false, "300"));
        SetRow(1, RowData(true, "AT+CH", false, false, ""));
        SetRow(2, RowData(true, "AT+NID", false, false, ""));
        // Armed before the click, with the list as context, so it cannot fire once the list is
        // gone.
        QTimer::singleShot(100, list.get(), [&] {
            if (byClearAll)
                scheduler->ClearAll();
            else
                Click("cxButtonStop");
        });
        Click("cxButtonRun");
        QVERIFY(WaitIdle());
        // The first row's pause is allowed to finish; nothing after it goes.
        QVERIFY(sink->Clock.elapsed() - sink->Tx().value(0).first >= 300);
        // Leaves time for a row sent by mistake to show up in the log.
        QTest::qWait(100);
        QCOMPARE(sink->TxTexts(), QStringList{"AT+VER"});
        // The next run starts normally.
        Click("cxButtonRun");
        // This run is stopped in its first pause as well, which is why only one more AT+VER is
        // expected.
        QTimer::singleShot(100, list.get(), [&] { Click("cxButtonStop"); });
        QVERIFY(WaitIdle());
        QCOMPARE(sink->TxTexts(), (QStringList{"AT+VER", "AT+VER"}));
    }

    // The delays of the chosen rows are checked before anything is sent: row 1 has a good delay of
    // 10, yet it stays unsent because of the 1.5 further down.
    void anUnreadableDelaySendsNothing() {
        ImportOn();
        SetRow(0, RowData(true, "AT+VER", false, false, "10"));
        SetRow(5, RowData(true, "AT+CH", false, false, "1.5"));
        SetRow(6, RowData(false, "AT+NID", false, false, "x")); // not chosen: not read
        Click("cxButtonRun");
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains("1.5"));
        QVERIFY(WaitIdle());
        QTest::qWait(50);
        QCOMPARE(sink->TxTexts(), QStringList());
        // An empty delay is valid and means no pause, so the same rows now run without a further
        // message.
        list->Row(5)->cxTextEditDelay()->setText("");
        Click("cxButtonRun");
        QVERIFY(WaitIdle());
        QCOMPARE(sink->TxTexts(), (QStringList{"AT+VER", "AT+CH"}));
        QCOMPARE(messages.size(), 1);
    }

    void aListComesBackFromItsFile() {
        ImportOn();
        const QString path = FilePath("list.ini");
        QList<TCmdRowData> rows(24);
        rows[0] = RowData(true, "AT+WMODE=FP", false, true, "500");
        rows[1] = RowData(false, "AT+VER", true, false, "");
        rows[2] = RowData(true, "41 54 0D 0A", true, true, "20"); // blanks stay in the command
        rows[3] = RowData(true, "", false, false, "");
        rows[4] = RowData(false, "AT+NAME=my dev|x", false, true, "1"); // so does a "|"
        rows[23] = RowData(true, QString::fromUtf8("AT+KEY=中"), true, true, "7");
        // The rows cover what could upset the file format: blanks, a separator inside a command,
        // an empty command, empty delays, a non-Latin character and the last row.
        list->SetRowsData(rows);
        int asked = 0;
        list->CmdListFile()->RegisterOnSaveDialog([&] {
            ++asked;
            return path;
        });
        Click("cxButtonSaveas");
        Click("cxButtonSaveas"); // a second save replaces the file
        QCOMPARE(asked, 2);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Splitting after the last line end leaves an empty 25th piece.
        QCOMPARE(lines.size(), 25); // 24 lines, each ended
        QCOMPARE(lines[0], QByteArray("true|AT+WMODE=FP|false|true|500\r"));
        // An empty delay still has its separator in front, so the line keeps five fields. The \r
        // is left over from the CR LF, as the split is at \n only.
        QCOMPARE(lines[1], QByteArray("false|AT+VER|true|false|\r"));

        // Empties the rows first, so that what is compared after loading can only have come from
        // the file.
        Click("cxButtonClearall");
        QCOMPARE(list->RowsData(), QList<TCmdRowData>(24));
        list->FileCombo()->setEditText(path);
        list->ActionLoadFile()->trigger();
        QCOMPARE(list->RowsData(), rows);
    }

    // The delay never holds the files' field separator.
    void delayTakesNoSeparator() {
        ImportOn();
        // Typed key by key, because setText would bypass a filter that works on input: of 1|5 the
        // field keeps 15.
        QTest::keyClicks(list->Row(0)->cxTextEditDelay(), "1|5");
        QCOMPARE(list->Row(0)->cxTextEditDelay()->text(), QString("15"));
    }

    // A file that cannot be written is said so; the rows stay.
    void aFailedSaveIsReported() {
        ImportOn();
        SetRow(0, RowData(true, "AT+VER", false, true, "5"));
        // An ordinary file used as if it were a folder: nothing can be created beneath it,
        // whatever rights the test runs with.
        const QString blocker = FilePath("not-a-folder");
        WriteText(blocker, "x");
        list->CmdListFile()->RegisterOnSaveDialog([&] { return blocker + "/list.ini"; });
        QStringList failures;
        list->CmdListFile()->RegisterOnWriteFailed([&](const QString& AsText) { failures << AsText; });
        Click("cxButtonSaveas");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains("list.ini"), qPrintable(failures[0]));
        QCOMPARE(list->RowsData()[0], RowData(true, "AT+VER", false, true, "5"));
    }

    void theComboOpensTheDialogThenLoads() {
        ImportOn();
        const QString path = FilePath("combo.ini");
        WriteText(path, "true|AT+VER|false|true|5\r\n");
        int asked = 0;
        // Captured by reference, so clearing it later turns the same callback into a cancelled
        // dialog.
        QString answer = path;
        list->CmdListFile()->RegisterOnOpenDialog([&] {
            ++asked;
            return answer;
        });
        QTest::mousePress(list->FileCombo(), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(list->FileCombo()->currentText(), path);
        QCOMPARE(list->RowsData()[0], RowData(true, "AT+VER", false, true, "5"));
        // Cancelled: nothing changes, whatever the combo shows.
        SetRow(0, TCmdRowData());
        answer.clear();
        // Presses the edit field inside the combo this time; it must open the dialog just as the
        // combo itself does.
        QTest::mousePress(list->FileCombo()->lineEdit(), Qt::LeftButton);
        QCOMPARE(asked, 2);
        QCOMPARE(list->RowsData()[0], TCmdRowData());
        // A missing file leaves the rows as they are and says which file; no name at all does nothing.
        QStringList warnings;
        list->CmdListFile()->RegisterOnReadFailed([&](const QString& AsText) { warnings << AsText; });
        SetRow(4, RowData(true, "AT", true, true, "1"));
        for (const QString& name : {FilePath("missing.ini"), QString()}) {
            list->FileCombo()->setEditText(name);
            list->ActionLoadFile()->trigger();
            QCOMPARE(list->RowsData()[4], RowData(true, "AT", true, true, "1"));
        }
        // Two loads were tried but only one warning came: the missing file is reported, the empty
        // name is not.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains("missing.ini"), qPrintable(warnings[0]));
    }

    void withoutRowsNothingIsSavedOrLoaded() {
        const QString path = FilePath("none.ini");
        // The dialog would give a usable path, so a missing file afterwards shows that the lack of
        // rows prevented the save.
        list->CmdListFile()->RegisterOnSaveDialog([&] { return path; });
        Click("cxButtonSaveas");
        QVERIFY(!QFile::exists(path));
        list->FileCombo()->setEditText(path);
        list->ActionLoadFile()->trigger();
        QVERIFY(!list->HasRows());
        // A cancelled save dialog writes nothing either.
        ImportOn();
        list->CmdListFile()->RegisterOnSaveDialog([] { return QString(); });
        Click("cxButtonSaveas");
        QVERIFY(!QFile::exists(path));
    }

    void linesAreReadFieldByField_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TCmdRowData>("row0");
        QTest::newRow("example") << QByteArray("true|AT+WMODE=FP|false|true|500")
                                 << RowData(true, "AT+WMODE=FP", false, true, "500");
        QTest::newRow("empty last field, LF")
            << QByteArray("true|AT|true|false|\n") << RowData(true, "AT", true, false, "");
        QTest::newRow("empty command")
            << QByteArray("true||false|false|7") << RowData(true, "", false, false, "7");
        // Integers count as true when they are not zero, negative ones included: 1 sets Hex and -3
        // sets Enter.
        QTest::newRow("flags in any case and as integers")
            << QByteArray("TRUE|AT|1|-3|0") << RowData(true, "AT", true, true, "0");
        // Only true in any case, or a non-zero integer, sets a flag; a word such as yes does not.
        QTest::newRow("zero and words are false")
            << QByteArray("0|AT|yes|False|") << RowData(false, "AT", false, false, "");
        // A line with fewer than five fields is dropped whole and its row keeps the default
        // values.
        QTest::newRow("four fields") << QByteArray("true|AT|false|true") << TCmdRowData();
        // The first field and the last three are fixed, and the command is all that lies between
        // them: here AT+X=a|b| with its own closing separator.
        QTest::newRow("| in the command")
            << QByteArray("true|AT+X=a|b||false|true|5") << RowData(true, "AT+X=a|b|", false, true, "5");
        QTest::newRow("blanks in the command")
            << QByteArray("true| AT +VER |false|true|5") << RowData(true, " AT +VER ", false, true, "5");
        QTest::newRow("blanks around the other fields")
            << QByteArray(" true |AT| false | true | 5 ") << RowData(true, "AT", false, true, "5");
        QTest::newRow("UTF-8 without byte-order mark")
            << QByteArray("true|AT+KEY=\xE4\xB8\xAD|false|true|5")
            << RowData(true, QString::fromUtf8("AT+KEY=中"), false, true, "5");
        // The mark must be skipped, or the first field would not read as true.
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\xEF\xBB\xBFtrue|AT+KEY=\xE4\xB8\xAD|false|true|5")
            << RowData(true, QString::fromUtf8("AT+KEY=中"), false, true, "5");
        QTest::newRow("empty file") << QByteArray() << TCmdRowData();
    }
    void linesAreReadFieldByField() {
        QFETCH(QByteArray, text);
        QFETCH(TCmdRowData, row0);
        const QList<TCmdRowData> rows = CmdListFromBytes(text);
        QCOMPARE(rows.size(), 24);
        QCOMPARE(rows[0], row0);
        // The result has 24 rows however short the text is; those without a line hold default
        // values.
        QCOMPARE(rows.mid(1), QList<TCmdRowData>(23));
    }

    void onlyTheFirst24LinesCount() {
        QByteArray text;
        for (int i = 0; i < 30; ++i)
            text += i == 5 ? QByteArray("\r\n")
                           : QStringLiteral("true|AT+L%1|false|true|%1\r\n").arg(i).toLatin1();
        const QList<TCmdRowData> rows = CmdListFromBytes(text);
        QCOMPARE(rows.size(), 24);
        QCOMPARE(rows[5], TCmdRowData()); // an empty line keeps its row
        QCOMPARE(rows[6].sCommand, QString("AT+L6"));
        QCOMPARE(rows[23], RowData(true, "AT+L23", false, true, "23"));
    }

    void captionsFollowTheLanguage() {
        // With no translated texts set, the built-in English ones are expected. The call to
        // TranslationChanged then makes the list take its captions anew.
        SetActiveResTexts({});
        list->TranslationChanged();
        QCOMPARE(list->title(), QString("Import"));
        QCOMPARE(list->ActionImport()->text(), QString("Import"));
        QCOMPARE(list->ActionLoadFile()->text(), QString("Execute import"));
        QCOMPARE(Control<QLabel>("cxLabel2")->text(), QString("Select the import file:"));
        QCOMPARE(Control<QPushButton>("cxButtonClearall")->text(), QString("Clear All"));
        QCOMPARE(Control<QPushButton>("cxButtonSaveas")->text(), QString("Save As File"));
        QCOMPARE(Control<QPushButton>("cxButtonRun")->text(), QString("Run"));
        QCOMPARE(Control<QPushButton>("cxButtonStop")->text(), QString("Stop"));
    }
};

// Creates the QApplication that the widgets need and runs the private slots; a slot ending in
// _data supplies the rows for the test of the same name.
QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
