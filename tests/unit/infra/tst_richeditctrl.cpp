#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "infra/uRichEditCtrl.h"

#include <QtTest>

class TstRichEditCtrl : public QObject {
    Q_OBJECT

    std::shared_ptr<TRecordingLogSink> sink;
    std::unique_ptr<TRichEditCtrl> log;

private slots:
    void init() {
        bShowStream = true;
        sink = std::make_shared<TRecordingLogSink>();
        log = std::make_unique<TRichEditCtrl>(sink, "COM1");
        log->SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(13, 45, 7, 123)); });
    }

    void defaults() {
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
        QTest::newRow("main log, received text") << 46 << "" << rx << asc << ">[Rx <-][13:45:07:123][Asc]";
        QTest::newRow("main log, with source")
            << 46 << "COM1" << rx << asc << ">[Rx <-][COM1][13:45:07:123][Asc]";
        QTest::newRow("port log") << 42 << "COM1" << int(TeLineType::ltTx) << asc
                                  << ">[Tx ->][COM1][13:45:07:123]";
        QTest::newRow("date and time") << 0x30 << "" << rx << asc << ">[2026-12-16][13:45:07:123]";
        QTest::newRow("hint has no data view")
            << 46 << "" << hint << int(THexAscType::haUnknow) << ">[Hint][13:45:07:123]";
        QTest::newRow("hex view") << 4 << "" << rx << int(THexAscType::haHex) << ">[Hex]";
        QTest::newRow("whois alone, empty") << 8 << "" << rx << asc << "";
        QTest::newRow("empty filter") << 0 << "x" << rx << asc << "";
        QTest::newRow("null wins") << 0x3F << "x" << rx << asc << "";
    }

    void heads() {
        QFETCH(int, filter);
        QFETCH(QString, whois);
        QFETCH(int, kind);
        QFETCH(int, view);
        QFETCH(QString, head);
        log->SetHeadFilter(TsetHeadType(quint8(filter)));
        log->AddLine("msg", TeLineType(kind), whois, THexAscType(view), "md:");
        QCOMPARE(sink->Entries().size(), 1);
        QCOMPARE(sink->Entries()[0].sHead, head);
        QCOMPARE(sink->Entries()[0].sMsg, QString("md:msg"));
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
        QCOMPARE(e[5].iMsgFontSize, 12);
        QCOMPARE(e[5].iHeadFontSize, 8);
    }

    void sourceOfWarnings() {
        log->AddWarn("w");
        log->AddWarn("w", "UDP");
        QVERIFY(sink->Entries()[0].sHead.contains("[COM1]"));
        QVERIFY(sink->Entries()[1].sHead.contains("[UDP]"));
        QCOMPARE(log->Whois(), QString("COM1"));
    }

    void trafficSwitch() {
        bShowStream = false;
        log->AddTx("t", THexAscType::haAsc);
        log->AddRxOk("r", THexAscType::haAsc);
        log->AddRxOther("x", THexAscType::haAsc);
        log->AddWarn("w");
        log->AddHint("h");
        log->AddOk("o");
        bShowStream = true;
        QCOMPARE(sink->Messages(), (QStringList{"w", "h", "o"}));
    }

    void lineLimitClearsFirst() {
        sink->SetLineCount(TRichEditCtrl::MaxLines); // at the limit: kept
        log->AddHint("a");
        QCOMPARE(sink->ClearCount(), 0);
        sink->SetLineCount(TRichEditCtrl::MaxLines + 1);
        log->AddHint("b");
        QCOMPARE(sink->ClearCount(), 1);
        QCOMPARE(sink->Messages(), QStringList{"b"});
        QCOMPARE(sink->LineCount(), 2);
    }

    void entriesOfOneControllerStayTogetherAcrossThreads() {
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([this, t] {
                for (int i = 0; i < 200; ++i)
                    log->AddHint(QString::number(t));
            });
        for (auto& w : writers)
            w.join();
        QCOMPARE(sink->Entries().size(), 800);
        for (const TLogEntry& e : sink->Entries())
            QCOMPARE(e.sHead, QString(">[Hint][COM1][13:45:07:123]"));
    }
};

QTEST_GUILESS_MAIN(TstRichEditCtrl)
#include "tst_richeditctrl.moc"
