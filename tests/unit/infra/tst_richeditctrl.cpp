/*
 * Logs through a controller into a sink that records entries, then compares their heads, colours,
 * kinds and escaped text. Before every test and every table row a new sink and controller are made
 * with a fixed clock, so whole heads can be compared as strings. The switch for showing traffic is
 * a global that outlives them and is set back each time. Two tests go further: one sends the same
 * kind of text through the terminal sink into a real file, the other logs from several threads at
 * once.
 */
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "infra/uRichEditCtrl.h"
#include "platform/uLogText.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>

class TstRichEditCtrl : public QObject {
    Q_OBJECT

    std::shared_ptr<TRecordingLogSink> sink;
    std::unique_ptr<TRichEditCtrl> log;

private slots:
    void init() {
        // Not part of the controller: a value left false by one test would silence the data
        // entries of the next.
        bShowStream = true;
        sink = std::make_shared<TRecordingLogSink>();
        log = std::make_unique<TRichEditCtrl>(sink, "COM1");
        // With a fixed time the head is the same on every run, milliseconds included.
        log->SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(13, 45, 7, 123)); });
    }

    void defaults() {
        // 42 is 2 + 8 + 32: line type, source and time. The main log's filter adds 4, the data
        // view, which makes the 46 used in the rows of heads.
        QCOMPARE(log->HeadFilter().ToByte(), quint8(42));
        QCOMPARE(log->HeadFontSize(), 8);
        QCOMPARE(log->MsgFontSize(), 24);
        QCOMPARE(log->DataHexAscType(), THexAscType::haHex);
        QCOMPARE(MainLogHeadFilter, (TsetHeadType{TeHeadType::htLineType, TeHeadType::htHexAscType,
                                                  TeHeadType::htWhois, TeHeadType::htTime}));
    }

    void heads_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("whois");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("head");
        const int rx = int(TeLineType::ltRxOk), hint = int(TeLineType::ltHint), asc = int(THexAscType::haAsc);
        // The parts come in a set order, whatever the filter holds: line type, source, date, time,
        // data view. An empty source leaves no empty brackets behind.
        QTest::newRow("main log, received text") << 46 << "" << rx << asc << ">[Rx <-][13:45:07:123][Asc]";
        QTest::newRow("main log, with source")
            << 46 << "COM1" << rx << asc << ">[Rx <-][COM1][13:45:07:123][Asc]";
        QTest::newRow("port log") << 42 << "COM1" << int(TeLineType::ltTx) << asc
                                  << ">[Tx ->][COM1][13:45:07:123]";
        // 0x30 is 16 for the date and 32 for the time, each in brackets of its own.
        QTest::newRow("date and time") << 0x30 << "" << rx << asc << ">[2026-12-16][13:45:07:123]";
        // The filter asks for the data view, but the entry has none to name, so that part is left
        // out.
        QTest::newRow("hint has no data view")
            << 46 << "" << hint << int(THexAscType::haUnknow) << ">[Hint][13:45:07:123]";
        QTest::newRow("hex view") << 4 << "" << rx << int(THexAscType::haHex) << ">[Hex]";
        // When no part has any text the head is empty altogether, without a lone > in front.
        QTest::newRow("whois alone, empty") << 8 << "" << rx << asc << "";
        QTest::newRow("empty filter") << 0 << "x" << rx << asc << "";
        // 0x3F sets all six bits; the lowest one suppresses the head whatever else is set.
        QTest::newRow("null wins") << 0x3F << "x" << rx << asc << "";
    }

    void heads() {
        QFETCH(int, filter);
        QFETCH(QString, whois);
        QFETCH(int, kind);
        QFETCH(int, view);
        QFETCH(QString, head);
        log->SetHeadFilter(TsetHeadType(quint8(filter)));
        // The last argument is put in front of the message, not into the head.
        log->AddLine("msg", TeLineType(kind), whois, THexAscType(view), "md:");
        QCOMPARE(sink->Entries().size(), 1);
        QCOMPARE(sink->Entries()[0].sHead, head);
        QCOMPARE(sink->Entries()[0].sMsg, QString("md:msg"));
        // An empty head takes no line, so the entry then counts only its message.
        QCOMPARE(sink->LineCount(), head.isEmpty() ? 1 : 2);
    }

    void kindsHaveTheirColourAndWeight() {
        log->SetMsgFontSize(12);
        log->AddTx("t", THexAscType::haAsc);
        log->AddRxOk("r", THexAscType::haAsc);
        log->AddRxErr("e", THexAscType::haAsc);
        log->AddHint("h");
        log->AddWarn("w");
        log->AddOk("o");
        const QList<TLogEntry>& e = sink->Entries();
        QCOMPARE(e.size(), 6);
        QCOMPARE(e[0].MsgColor, QColor(0, 0, 255));
        QVERIFY(!e[0].bMsgBold);
        QCOMPARE(e[1].MsgColor, QColor(0, 128, 0));
        QVERIFY(!e[1].bMsgBold);
        QCOMPARE(e[2].MsgColor, QColor(255, 0, 0));
        QVERIFY(e[2].bMsgBold);
        QVERIFY(!e[3].MsgColor.isValid()); // window-text colour
        QVERIFY(e[3].bMsgBold);
        QCOMPARE(e[4].MsgColor, QColor(255, 0, 0));
        QCOMPARE(e[5].MsgColor, QColor(0, 128, 0));
        QVERIFY(e[5].bMsgBold);
        // SetMsgFontSize changes the message alone; the head keeps its default of 8.
        QCOMPARE(e[5].iMsgFontSize, 12);
        QCOMPARE(e[5].iHeadFontSize, 8);
    }

    // Received data is logged as one kind; a module's error answer among it must not look like a success.
    void errorAnswersShowAsErrors_data() {
        QTest::addColumn<QString>("received");
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("error");
        const int asc = int(THexAscType::haAsc), hex = int(THexAscType::haHex);
        QTest::newRow("error answer") << "\r\nERR-2\r\n" << asc << true;
        QTest::newRow("after the echo") << "AT+CH=99\r\nERR-3\r\n" << asc << true;
        // The code need not begin the line; it also counts behind a prefix that ends in a colon.
        QTest::newRow("code after a prefix") << "+BAUD:ERR-2" << asc << true;
        QTest::newRow("ERROR") << "  ERROR" << asc << true;
        // These bytes spell CR LF, ERR-2, CR LF, so data shown as hex has to be decoded before it
        // is judged.
        QTest::newRow("hex of an error") << "0D 0A 45 52 52 2D 32 0D 0A" << hex << true;
        QTest::newRow("success") << "+VER:V1.0.5\r\nOK" << asc << false;
        // The letters ERR inside a longer word are no error, or a device's name could turn a good
        // answer red.
        QTest::newRow("ERR inside a value") << "+NAME:TERRA\r\nOK" << asc << false;
        QTest::newRow("hex of a success") << "4F 4B 0D 0A" << hex << false;
    }

    void errorAnswersShowAsErrors() {
        QFETCH(QString, received);
        QFETCH(int, view);
        QFETCH(bool, error);
        log->AddRxOk(received, THexAscType(view));
        const TLogEntry& e = sink->Entries().at(0);
        QCOMPARE(e.LineType, error ? TeLineType::ltRxErr : TeLineType::ltRxOk);
        QCOMPARE(e.MsgColor, error ? QColor(255, 0, 0) : QColor(0, 128, 0));
        QCOMPARE(e.bMsgBold, error);
        // Only the kind, colour and weight change; the head still marks the entry as received
        // data.
        QVERIFY(e.sHead.startsWith(">[Rx <-]"));
    }

    void sourceOfWarnings() {
        log->AddWarn("w");
        // A source given with the call holds for that entry only; the controller's own stays as it
        // was.
        log->AddWarn("w", "UDP");
        QVERIFY(sink->Entries()[0].sHead.contains("[COM1]"));
        QVERIFY(sink->Entries()[1].sHead.contains("[UDP]"));
        QCOMPARE(log->Whois(), QString("COM1"));
    }

    void trafficSwitch() {
        bShowStream = false;
        // These three carry data and are dropped while the switch is off; the notices after them
        // are logged regardless.
        log->AddTx("t", THexAscType::haAsc);
        log->AddRxOk("r", THexAscType::haAsc);
        log->AddRxOther("x", THexAscType::haAsc);
        log->AddWarn("w");
        log->AddHint("h");
        log->AddOk("o");
        // Set back before the comparison, since a QCOMPARE that fails leaves the function at once.
        bShowStream = true;
        QCOMPARE(sink->Messages(), (QStringList{"w", "h", "o"}));
    }

    void lineLimitClearsFirst() {
        sink->SetLineCount(TRichEditCtrl::MaxLines); // at the limit: kept
        // The limit is checked before the entry is added and only a count above it clears, so the
        // log may end up past the limit by one entry.
        log->AddHint("a");
        QCOMPARE(sink->ClearCount(), 0);
        sink->SetLineCount(TRichEditCtrl::MaxLines + 1);
        log->AddHint("b");
        QCOMPARE(sink->ClearCount(), 1);
        QCOMPARE(sink->Messages(), QStringList{"b"});
        // Only the head and the message of "b" remain: the clear comes first, and the new entry is
        // not lost with the old ones.
        QCOMPARE(sink->LineCount(), 2);
    }

    void escapingOfText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepBreaks");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "+VER:V1.0.5 a>b C:\\fw" << true << "+VER:V1.0.5 a>b C:\\fw";
        QTest::newRow("a reply keeps its lines and tabs")
            << "\r\n+UART:115200\tNFC\r\nOK\rA\nB" << true << "\r\n+UART:115200\tNFC\r\nOK\rA\nB";
        // A > is escaped only as the first character of a line, where heads begin. The third line
        // starts with a space, so its > stays.
        QTest::newRow("no line passes for a head") << ">[Warn]x\r\n>[Rx <-][13:45:07:123]\n >y" << true
                                                   << "\\x3e[Warn]x\r\n\\x3e[Rx <-][13:45:07:123]\n >y";
        QTest::newRow("C0, DEL and C1 controls")
            << QString("bell\x07 esc\x1b[2J del\x7f nel") + QChar(0x85) + QChar(0) << true
            << "bell\\x07 esc\\x1b[2J del\\x7f nel\\x85\\x00";
        QTest::newRow("separators and format characters")
            << QString("a") + QChar(0x2028) + "b" + QChar(0x202E) + "c" + QChar(0xFEFF) + QChar(0xAD) << true
            << "a\\u2028b\\u202ec\\ufeff\\xad";
        QTest::newRow("beyond the basic plane")
            << QString::fromUcs4(U"😀\U000E0001", 2) << true << QString::fromUcs4(U"😀", 1) + "\\U000e0001";
        // Half of a surrogate pair is no character and has no UTF-8 form, so it is written out as
        // a code.
        QTest::newRow("a surrogate alone") << QString(QChar(0xD800)) + "x" << true << "\\ud800x";
        QTest::newRow("text of any script") << "中文 Grüße" << true << "中文 Grüße";
        // In the one-line form breaks and tabs are escaped as well, and a leading > is left alone.
        QTest::newRow("one line: breaks and tabs escaped, > kept")
            << ">fw\r\n.bin\t" << false << ">fw\\x0d\\x0a.bin\\x09";
    }
    void escapingOfText() {
        QFETCH(QString, text);
        QFETCH(bool, keepBreaks);
        QFETCH(QString, shown);
        const TeLogBreaks breaks = keepBreaks ? TeLogBreaks::lbKeep : TeLogBreaks::lbEscape;
        QCOMPARE(LogSafeText(text, breaks), shown);
        // This holds because a backslash is not escaped itself: a second pass meets only printable
        // text.
        QCOMPARE(LogSafeText(shown, breaks), shown); // escaping twice changes nothing more
    }

    void escapingOfBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a name") << QByteArray("fw.bin") << "fw.bin";
        QTest::newRow("a forged line")
            << QByteArray("../../etc/passwd\n[Warn]") << "../../etc/passwd\\x0a[Warn]";
        QTest::newRow("UTF-8 as text") << QByteArray("固件-ü.bin") << "固件-ü.bin";
        // Bytes that form no valid UTF-8 are shown one by one, so none is lost or replaced by a
        // substitute character.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80") << "\\xff\\xfe\\x80";
        QTest::newRow("cut short") << QByteArray("a\xe4\xb8") << "a\\xe4\\xb8";
        // A two-byte form of the slash, which UTF-8 allows only as a single byte.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
        QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
        // Would decode to 0x110000, one past the last Unicode code point.
        QTest::newRow("beyond Unicode") << QByteArray("\xf4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
        // The length is given because the constructor would otherwise stop at the NUL and keep
        // only "a".
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << "a\\x00b";
    }
    void escapingOfBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(LogSafeBytes(bytes, TeLogBreaks::lbEscape), shown);
    }

    // Every entry is escaped on its way to any sink: the window's log, the command line's --log.
    void entriesAreEscaped() {
        log->AddLine("10.9.0.10,02000A09000A,N\r\n>[Warn][13:45:07:123]\r\nforged\x1b[2J", TeLineType::ltRxOk,
                     "10.9.0.1:48899 <- \n>x", THexAscType::haAsc, QString());
        QCOMPARE(sink->Entries()[0].sMsg,
                 QString("10.9.0.10,02000A09000A,N\r\n\\x3e[Warn][13:45:07:123]\r\nforged\\x1b[2J"));
        // The source is escaped in the one-line form, so its line break cannot split the head,
        // while its > stays. The default filter has no data view, hence no [Asc].
        QCOMPARE(sink->Entries()[0].sHead, QString(">[Rx <-][10.9.0.1:48899 <- \\x0a>x][13:45:07:123]"));

        QTemporaryFile file;
        QVERIFY(file.open());
        std::FILE* out = std::fopen(qPrintable(file.fileName()), "w");
        QVERIFY(out);
        // The empty source leaves its part out of the head, and this controller has a clock of its
        // own to fix.
        TRichEditCtrl terminal(std::make_shared<TTerminalLogSink>(out, false), "");
        terminal.SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(13, 45, 7, 123)); });
        terminal.AddRxOk("OK\r\n>[Warn]\rX\x1b]0;title\x07", THexAscType::haAsc);
        // Closing writes out what the stream still buffers; read earlier, the file could be short
        // or empty.
        std::fclose(out);
        // Here CR LF and a lone CR both become LF and the entry ends with one, whereas the
        // recording sink above keeps the breaks as they came.
        QCOMPARE(file.readAll(),
                 QByteArray(">[Rx <-][13:45:07:123]\nOK\n\\x3e[Warn]\nX\\x1b]0;title\\x07\n"));
    }

    void entriesOfOneControllerStayTogetherAcrossThreads() {
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([this, t] {
                // All four threads use the same controller with no lock of their own, so keeping
                // entries whole is left to it.
                for (int i = 0; i < 200; ++i)
                    log->AddHint(QString::number(t));
            });
        // The entries may be read only when every writer has ended. Their order is not checked,
        // just that none of the 800 is missing and no head is garbled.
        for (auto& w : writers)
            w.join();
        QCOMPARE(sink->Entries().size(), 800);
        for (const TLogEntry& e : sink->Entries())
            QCOMPARE(e.sHead, QString(">[Hint][COM1][13:45:07:123]"));
    }
};

// Runs with a core application only: QColor is a plain value and no window is made.
QTEST_GUILESS_MAIN(TstRichEditCtrl)
#include "tst_richeditctrl.moc"
