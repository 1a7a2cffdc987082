// The status monitor: which report changes which row, what stays, the unknown code, the device it follows,
// the debug line, the return to normal, the language and the height on a click.
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "infra/uResStrings.h"
#include "link/uDevice.h"
#include "workbench/uStatusMonitor.h"

#include <QtTest>

// Fixture for the monitor. The members are rebuilt by init() before each test function and data
// row, so no row value, log entry or running timer carries over.
class TstStatus : public QObject {
    Q_OBJECT

    std::unique_ptr<TStatusMonitor> grid;
    // Shared with the log control, so the tests can read back what the monitor wrote through it.
    std::shared_ptr<TRecordingLogSink> sink;
    std::unique_ptr<TRichEditCtrl> log;
    TDevices devices;
    // Both point to entries of devices, and init() sets them again after each Clear().
    TDevice* current = nullptr;
    TDevice* other = nullptr;

    // Takes the value column of all rows in display order. Comparing two such snapshots shows that
    // no row changed, not just the one reported.
    QStringList Values() const {
        QStringList out;
        for (int i = 0; i < grid->Category()->childCount(); ++i)
            out << grid->Category()->child(i)->text(1);
        return out;
    }

private slots:
    // Both settings are global and would otherwise reach the next test. This runs after a failed
    // test too.
    void cleanup() {
        bDebug = false;
        SetActiveResTexts({});
    }

    void init() {
        // The texts are registered before the monitor is built, because its captions are checked
        // straight after construction without a call to TranslationChanged().
        RegisterResStrings(ResStringTable());
        SetActiveResTexts({});
        grid = std::make_unique<TStatusMonitor>();
        sink = std::make_shared<TRecordingLogSink>();
        log = std::make_unique<TRichEditCtrl>(sink, QString());
        devices.Clear();
        current = devices.Add();
        other = devices.Add();
        // The lambda reads the member at each call, so the monitor follows whatever current points
        // to at that moment.
        grid->SetCurrentDevice([this] { return current; });
        grid->SetLog(log.get());
    }

    void rowsInDisplayOrderCollapsed() {
        QStringList names, captions;
        for (int i = 0; i < grid->Category()->childCount(); ++i) {
            names << grid->Category()->child(i)->data(0, Qt::UserRole).toString();
            captions << grid->Category()->child(i)->text(0);
        }
        QCOMPARE(names.first(), QString("cxdtrw_01"));
        QCOMPARE(names.size(), 22);
        // Display order is not code order: the last six of the 22 rows, indexes 16 to 21, start
        // with 00, while 01 heads the list.
        QCOMPARE(names.mid(16),
                 (QStringList{"cxdtrw_00", "cxdtrw_02", "cxdtrw_0D", "cxdtrw_0E", "cxdtrw_12", "cxdtrw_13"}));
        QCOMPARE(captions.first(), QString("01CAN发送缓冲区"));
        QCOMPARE(captions.at(16), QString("00串口发送缓冲区"));
        // A code without a text of its own shows just its two hex digits.
        QCOMPARE(captions.at(2), QString("04"));
        QCOMPARE(grid->Category()->text(0), QString("状态监控"));
        QVERIFY(!grid->Category()->isExpanded());
        QVERIFY(!grid->CacheTimer()->isActive());
    }

    // Only rows 00, 01 (a state) and 04 (a number) have editors that fit their kind.
    void reportsChangeTheRowsThatCanShowThem_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("row"); // -1: no row changes
        QTest::addColumn<QString>("shown");
        QTest::newRow("01 overflow whatever the value") << 0x01 << quint32(0) << 0x01 << "overflow";
        QTest::newRow("00 overflow") << 0x00 << quint32(7) << 0x00 << "overflow";
        QTest::newRow("04 counter") << 0x04 << quint32(258) << 0x04 << "258";
        // The value must stay unsigned: 0x80FF7F01 is 2164227841, but read as a signed 32-bit
        // number it would show -2130739455.
        QTest::newRow("04 counter above 2^31") << 0x04 << quint32(0x80FF7F01) << 0x04 << "2164227841";
        QTest::newRow("09 has no text editor") << 0x09 << quint32(5) << -1 << "";
        QTest::newRow("02 has no picture editor") << 0x02 << quint32(0) << -1 << "";
        QTest::newRow("10 connection, no editor") << 0x10 << quint32(1) << -1 << "";
    }

    void reportsChangeTheRowsThatCanShowThem() {
        QFETCH(int, code);
        QFETCH(quint32, value);
        QFETCH(int, row);
        QFETCH(QString, shown);
        const QStringList before = Values();
        grid->RcvCanStatus(current, static_cast<std::uint8_t>(code), value);
        if (row < 0) {
            QCOMPARE(Values(), before);
        } else {
            QCOMPARE(grid->RowValue(static_cast<std::uint8_t>(row)), shown);
        }
        // With debug off a known code logs nothing, even when its row cannot show the value.
        QCOMPARE(sink->Entries().size(), 0);
    }

    void reportsOfAnotherDeviceChangeNothing() {
        grid->RcvCanStatus(other, 0x04, 99);
        // Code 05 is unknown and would give a warning if it came from the current device, so the
        // empty log proves that the device is checked first.
        grid->RcvCanStatus(other, 0x05, 1);
        QCOMPARE(grid->RowValue(0x04), QString());
        QCOMPARE(sink->Entries().size(), 0);
    }

    void unknownCodeIsLoggedOncePerReport() {
        grid->RcvCanStatus(current, 0x05, 0xDEADBEEF);
        grid->RcvCanStatus(current, 0x05, 3);
        // The warning prints code and value in decimal and unsigned, so 0xDEADBEEF becomes
        // 3735928559. Repeating the code gives a second line.
        QCOMPARE(sink->Messages(), (QStringList{"收到未知CAN状态上报, CMD:5, Value:3735928559",
                                                "收到未知CAN状态上报, CMD:5, Value:3"}));
        QCOMPARE(sink->Entries().first().LineType, TeLineType::ltWarn);
    }

    // With debug on, one readable line per report of the current device; an unknown code has its warning
    // only; other devices' reports none.
    void debugLogsOneLinePerReport() {
        bDebug = true;
        current->DsMac = "0011223344AA";
        grid->RcvCanStatus(current, 0x04, 258);
        // Row 09 cannot show a value, yet the report still gets its debug line, with the code in
        // two hex digits and the value in decimal.
        grid->RcvCanStatus(current, 0x09, 0x81828384);
        grid->RcvCanStatus(current, 0x05, 7);
        grid->RcvCanStatus(other, 0x01, 0);
        QCOMPARE(sink->Messages(), (QStringList{"Status report of 0011223344AA: code 04, value 258",
                                                "Status report of 0011223344AA: code 09, value 2172814212",
                                                "收到未知CAN状态上报, CMD:5, Value:7"}));
        QCOMPARE(sink->Entries().first().LineType, TeLineType::ltRxOk);
    }

    // An overflow stays while reports come and shows normal one interval after the last.
    void overflowReturnsToNormal() {
        // Shortened to 30 ms before the first report starts the timer, so the test does not wait
        // for the normal interval.
        grid->CacheTimer()->setInterval(30);
        grid->RcvCanStatus(current, 0x00, 0);
        QVERIFY(grid->CacheTimer()->isActive());
        grid->RcvCanStatus(current, 0x01, 0);
        QCOMPARE(grid->RowValue(0x00), QString("overflow"));
        // The timer fires only while events are processed, which this macro does as it polls. Row
        // 01 is then compared without waiting, because the same timeout resets both rows.
        QTRY_COMPARE(grid->RowValue(0x00), QString("normal"));
        QCOMPARE(grid->RowValue(0x01), QString("normal"));
        QVERIFY(!grid->CacheTimer()->isActive());
        // The timer has stopped itself by now, and a new report must still bring the overflow
        // back.
        grid->RcvCanStatus(current, 0x01, 0);
        QCOMPARE(grid->RowValue(0x01), QString("overflow"));
    }

    // Captions and states follow the language; a code without a text of its own keeps the code.
    void languageSwitch() {
        grid->RcvCanStatus(current, 0x01, 0);
        // Without this the timeout could turn the overflow back to normal before the state texts
        // are compared.
        grid->CacheTimer()->stop();
        grid->RcvCanStatus(current, 0x04, 9);
        // The active texts are still the empty set from init(), and with them this call gives the
        // English captions.
        grid->TranslationChanged();
        QCOMPARE(grid->Category()->text(0), QString("Status Monitor"));
        QCOMPARE(grid->Row(0x01)->text(0), QString("01 CAN1 TX buffer"));
        QCOMPARE(grid->Row(0x09)->text(0), QString("09"));
        QCOMPARE(grid->RowValue(0x01), QString("overflow"));
        QHash<QString, QString> chinese;
        for (const TResString& r : ResStringTable())
            chinese.insert(r.sKey, QString::fromUtf8(r.sChinese));
        SetActiveResTexts(chinese);
        grid->TranslationChanged();
        QCOMPARE(grid->Category()->text(0), QString("状态监控"));
        QCOMPARE(grid->Row(0x12)->text(0), QString("12 串口socketA连接状态"));
        // The row keeps its state and not just its text: the same overflow now reads in Chinese,
        // while the number in row 04 stays as it was.
        QCOMPARE(grid->RowValue(0x01), QString("溢出"));
        QCOMPARE(grid->RowValue(0x04), QString("9"));
    }

    void clickSizesTheGrid() {
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QCOMPARE(grid->height(), TStatusMonitor::RowHeight);
        grid->Category()->setExpanded(true);
        // Expanding in code does not settle the height; the click does, so it has to come after
        // setExpanded(). The point lies in the top row, well to the right of the expand arrow.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(300, 5));
        // 23 is the category line plus its 22 rows. The grid is two lines shorter than that, so 21
        // row heights.
        QCOMPARE(grid->height(), TStatusMonitor::RowHeight * (23 - 2));
        grid->Category()->setExpanded(false);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(300, 5));
        QCOMPARE(grid->height(), TStatusMonitor::RowHeight);
    }

    void screenshotWithLiveValues() {
        grid->resize(420, 300);
        grid->show();
        grid->Category()->setExpanded(true);
        grid->RcvCanStatus(current, 0x00, 0);
        grid->RcvCanStatus(current, 0x04, 258);
        // Keeps the overflow in row 00 on show until the picture is taken.
        grid->CacheTimer()->stop();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(300, 5));
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // Saving an image does not create its folder, so the folder is made first, relative to the
        // working directory.
        QDir().mkpath("screenshots");
        QVERIFY(grid->grab().save("screenshots/status_grid.png"));
    }
};

QTEST_MAIN(TstStatus)
#include "tst_status.moc"
