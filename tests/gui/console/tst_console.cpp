/*
 * Drives the console's send area against a simulated module on a serial port and checks, through a
 * recording log sink, which texts were sent. One simulator, one open port and one window serve all
 * tests; before each test the recorded entries, the send text and the clear counter are reset.
 * Input goes in as key presses and mouse clicks on the window's widgets, the box gets the
 * transceiver through a getter, and the sent texts are read back from the sink. A test that
 * changes the pause, the port state or the debug hook has to put it back for the next one.
 */
#include "../../integration/common/uModsimProcess.h"

#include "infra/uLogSinks.h"
#include "infra/uResStrings.h"
#include "link/uUartTrx.h"
#include "workbench/uConsoleBox.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The send box against the simulated module: what goes out on the wire for a typed text, and when.
class TstConsole : public QObject {
    Q_OBJECT

    std::unique_ptr<TModsimProcess> sim;
    std::shared_ptr<TRecordingLogSink> sink;
    std::unique_ptr<TUartTrx> trx;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt parenting, like the log view, so both pointers dangle once
    // the window is reset.
    TConsoleBox* box = nullptr;
    QPlainTextEdit* logView = nullptr;
    int logClears = 0;

    // Keeps only the transmit entries, in the order logged, so failure messages and other log
    // lines don't disturb the comparisons.
    QStringList TxTexts() const {
        QStringList out;
        for (const TLogEntry& e : sink->Entries())
            if (e.LineType == TeLineType::ltTx) out.append(e.sMsg);
        return out;
    }
    // Widgets are looked up by object name; renaming one in the box makes this return null.
    QPlainTextEdit* SendEdit() const { return window->findChild<QPlainTextEdit*>("cxRichEditSend"); }
    QPushButton* Button(const char* AsName) const { return window->findChild<QPushButton*>(AsName); }
    void PressCtrlEnter(QWidget* ATarget) { QTest::keyClick(ATarget, Qt::Key_Return, Qt::ControlModifier); }
    // Focus may arrive only after events have been processed, hence the wait; the shortcut depends
    // on which widget has it.
    void Focus(QWidget* AWidget) {
        AWidget->setFocus();
        QTRY_VERIFY(AWidget->hasFocus());
    }

private slots:
    void initTestCase() {
        sim = std::make_unique<TModsimProcess>(QStringList{"--model", "1"});
        QVERIFY(sim->Ok());
        sink = std::make_shared<TRecordingLogSink>();
        trx = std::make_unique<TUartTrx>();
        TrOpenCom line;
        line.sComName = sim->Port().toLocal8Bit();
        trx->SetTrxParam(line);
        trx->CreatLogCtrl(sink);
        // Short, to keep the tests quick; the locking test raises it for one send.
        trx->SetSendPauseMs(30);
        QVERIFY(trx->SetIsActive(true));

        // A window as the main window composes it: the log view above the send area.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        logView = new QPlainTextEdit(window.get());
        logView->setObjectName("cxRichEditLog");
        box = new TConsoleBox(window.get());
        layout->addWidget(logView);
        layout->addWidget(box);
        // Hands out a plain pointer without ownership, so the transceiver must outlive the window.
        box->SetSendGetter([this]() -> ISend* { return trx.get(); });
        box->RegisterOnClearLog([this] {
            ++logClears;
            logView->clear();
        });
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // Takes things down in reverse order of use: the window, whose box can ask for the
    // transceiver, then the transceiver, then the simulator whose port it uses.
    void cleanupTestCase() {
        window.reset();
        trx.reset();
        sim.reset();
    }
    void init() {
        sink->Clear();
        SendEdit()->clear();
        logClears = 0;
    }

    void ctrlEnterSendsWithTheAtLineEnd_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        struct TCase {
            const char* sName;
            const char* sTyped;
            const char* sSent;
        };
        // "AT+CH\nAT+VER" has two lines and no final line end, yet both go out with CR LF; "hello
        // AT" doesn't begin with AT, so nothing is added.
        const TCase cases[] = {
            {"lower-case at gets CR LF", "at+ver", "at+ver\r\n"},
            {"a CR in the box is a line end, not doubled", "AT+VER\r", "AT+VER\r\n"},
            {"typed line end is CR LF", "AT+VER\n", "AT+VER\r\n"},
            {"lines of the box end in CR LF", "AT+CH\nAT+VER", "AT+CH\r\nAT+VER\r\n"},
            {"other text unchanged", "hello AT", "hello AT"},
            {"A alone is no AT", "A", "A"},
        };
        for (const TCase& c : cases)
            QTest::newRow(c.sName) << QString(c.sTyped) << QString(c.sSent);
    }
    void ctrlEnterSendsWithTheAtLineEnd() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        SendEdit()->setPlainText(typed);
        // The editor turns a typed CR into its own line break, so the later check compares with
        // what it showed, not with the raw test text.
        const QString shown = SendEdit()->toPlainText();
        Focus(SendEdit());
        PressCtrlEnter(SendEdit());
        QCOMPARE(TxTexts(), QStringList{sent});
        QCOMPARE(SendEdit()->toPlainText(), shown); // the box keeps its text
    }

    void shortcutWorksOnlyFromTheBoxOrTheSendButton() {
        SendEdit()->setPlainText("AT+VER");
        // Neither the log view nor the clear button may pass the shortcut on to a send.
        for (QWidget* w : {static_cast<QWidget*>(logView), static_cast<QWidget*>(Button("cxButton10"))}) {
            Focus(w);
            PressCtrlEnter(w);
        }
        box->ActionSend()->trigger(); // from a menu or bar, with the focus in the clear button
        QCOMPARE(TxTexts(), QStringList());
        Focus(Button("cxButtonSend"));
        PressCtrlEnter(Button("cxButtonSend"));
        QCOMPARE(TxTexts(), QStringList{"AT+VER\r\n"});
    }

    // The click returns only when the send is over, with events still handled meanwhile. So the
    // timer fires at 100 ms, inside the 300 ms pause, and its result is ready on the line after
    // the click.
    void aSendLocksTheBoxUntilItIsOver() {
        trx->SetSendPauseMs(300);
        SendEdit()->setPlainText("AT+VER");
        bool lockedInside = false;
        // Inside the serial pause: a click on the button and the shortcut must not send a second time.
        QTimer::singleShot(100, [&] {
            lockedInside = SendEdit()->isReadOnly() && !box->ActionSend()->isEnabled() && box->IsSending();
            QTest::mouseClick(Button("cxButtonSend"), Qt::LeftButton);
            PressCtrlEnter(SendEdit());
        });
        QTest::mouseClick(Button("cxButtonSend"), Qt::LeftButton);
        // Restored before the checks, because a failed check leaves the test at once.
        trx->SetSendPauseMs(30);
        QVERIFY(lockedInside);
        QCOMPARE(TxTexts(), QStringList{"AT+VER\r\n"});
        QVERIFY(!SendEdit()->isReadOnly());
        QVERIFY(box->ActionSend()->isEnabled());
        // The button is bound again.
        QTest::mouseClick(Button("cxButtonSend"), Qt::LeftButton);
        QCOMPARE(TxTexts().size(), 2);
    }

    void aClosedPortLogsTheFailureAndUnlocks() {
        trx->SetIsActive(false);
        SendEdit()->setPlainText("AT+VER");
        QTest::mouseClick(Button("cxButtonSend"), Qt::LeftButton);
        // Reopened before the results are compared, so a failure here doesn't leave later tests
        // with a closed port.
        QVERIFY(trx->SetIsActive(true));
        QCOMPARE(TxTexts(), QStringList());
        QVERIFY(sink->Messages().contains("Send failure !"));
        QVERIFY(!SendEdit()->isReadOnly() && box->ActionSend()->isEnabled());
    }

    void clearAndCtrlDelEmptyTheBoxAndTheLog() {
        logView->setPlainText("old traffic");
        SendEdit()->setPlainText("AT+VER");
        QTest::mouseClick(Button("cxButton10"), Qt::LeftButton);
        QVERIFY(SendEdit()->toPlainText().isEmpty() && logView->toPlainText().isEmpty());
        QCOMPARE(logClears, 1);

        // Ctrl+Del in the box clears everything rather than deleting a word.
        logView->setPlainText("old traffic");
        SendEdit()->setPlainText("AT+VER AT+CH");
        Focus(SendEdit());
        // From the start, deleting a word would leave the rest of the text behind; an empty box
        // therefore proves that everything was cleared.
        SendEdit()->moveCursor(QTextCursor::Start);
        QTest::keyClick(SendEdit(), Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(SendEdit()->toPlainText().isEmpty() && logView->toPlainText().isEmpty());
        // The counter runs on from the button click above: one clear each, two in all.
        QCOMPARE(logClears, 2);
        QCOMPARE(TxTexts(), QStringList());
    }

    void onlyTheExactDebugTextsRaiseTheHook() {
        QList<bool> raised;
        box->RegisterOnDebugText([&](bool AbOn) { raised.append(AbOn); });
        // Near misses: a capital letter, a trailing blank and a text cut short.
        for (const char* text : {"Debug=on", "debug=on ", "debug=o"})
            SendEdit()->setPlainText(text);
        QCOMPARE(raised, QList<bool>());
        SendEdit()->clear();
        Focus(SendEdit());
        QTest::keyClicks(SendEdit(), "debug=on"); // raised as the last letter goes in
        SendEdit()->setPlainText("debug=off");
        // The hook refers to the local list, so it must be gone before this test returns.
        box->RegisterOnDebugText(nullptr);
        QCOMPARE(raised, (QList<bool>{true, false}));
        QCOMPARE(TxTexts(), QStringList()); // not sent unless the user sends it
    }

    void captionsFollowTheLanguage() {
        // With an empty set of texts the captions are the English ones.
        SetActiveResTexts({});
        box->TranslationChanged();
        QCOMPARE(Button("cxButtonSend")->text(), QString("Send(Ctrl+Enter)"));
        QCOMPARE(box->ActionSend()->text(), QString("Send(Ctrl+Enter)"));
        QCOMPARE(Button("cxButton10")->text(), QString("Clear"));
    }
};

QTEST_MAIN(TstConsole)
#include "tst_console.moc"
