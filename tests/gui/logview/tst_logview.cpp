#include "infra/uGlobals.h"
#include "workbench/uLogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include <thread>

class TstLogView : public QObject {
    Q_OBJECT

    QTextCharFormat FormatOfBlock(QPlainTextEdit& AEdit, int AiBlock) {
        const QTextBlock block = AEdit.document()->findBlockByNumber(AiBlock);
        return block.begin().fragment().charFormat();
    }

private slots:
    void entriesShowWithTheirLook() {
        QPlainTextEdit edit;
        auto sink = std::make_shared<TLogViewSink>(&edit);
        TRichEditCtrl log(sink, "");
        log.SetHeadFilter(MainLogHeadFilter);
        log.SetMsgFontSize(12);
        log.SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(13, 45, 7, 123)); });
        log.AddRxOk("+VER:V1.0.5", THexAscType::haAsc);
        log.AddWarn("Send failure !");
        QCOMPARE(edit.toPlainText(),
                 QString(">[Rx <-][13:45:07:123][Asc]\n+VER:V1.0.5\n>[Warn][13:45:07:123]\nSend failure !"));
        QCOMPARE(sink->LineCount(), 4);
        QCOMPARE(FormatOfBlock(edit, 0).fontPointSize(), 8.0);
        QCOMPARE(FormatOfBlock(edit, 1).foreground().color(), QColor(0, 128, 0));
        QCOMPARE(FormatOfBlock(edit, 1).fontWeight(), int(QFont::Normal));
        QCOMPARE(FormatOfBlock(edit, 1).fontPointSize(), 12.0);
        QCOMPARE(FormatOfBlock(edit, 3).foreground().color(), QColor(255, 0, 0));
        QCOMPARE(FormatOfBlock(edit, 3).fontWeight(), int(QFont::Bold));
        sink->Clear();
        QVERIFY(edit.toPlainText().isEmpty());
        QCOMPARE(sink->LineCount(), 0);
    }

    void entriesFromOtherThreadsArriveWholeAndInOrder() {
        QPlainTextEdit edit;
        auto sink = std::make_shared<TLogViewSink>(&edit);
        TRichEditCtrl log(sink, "UDP");
        std::thread writer([&] {
            for (int i = 0; i < 50; ++i)
                log.AddHint(QString::number(i));
        });
        writer.join();
        QTRY_COMPARE(edit.document()->blockCount(), 100);
        for (int i = 0; i < 50; ++i) {
            QVERIFY(edit.document()->findBlockByNumber(2 * i).text().startsWith(">[Hint][UDP]"));
            QCOMPARE(edit.document()->findBlockByNumber(2 * i + 1).text(), QString::number(i));
        }
    }

    void viewFollowsTheLastLine() {
        QPlainTextEdit edit;
        edit.resize(300, 100);
        edit.show();
        auto sink = std::make_shared<TLogViewSink>(&edit);
        TRichEditCtrl log(sink, "");
        for (int i = 0; i < 100; ++i)
            log.AddHint("line");
        QTRY_VERIFY(edit.verticalScrollBar()->maximum() > 0);
        QTRY_COMPARE(edit.verticalScrollBar()->value(), edit.verticalScrollBar()->maximum());
    }
};

QTEST_MAIN(TstLogView)
#include "tst_logview.moc"
