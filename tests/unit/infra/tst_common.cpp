/*
 * Checks the shared text, hex, address, path and delay helpers by calling them directly with small
 * inputs and comparing results, so neither network nor display is needed. The tests share no state
 * and can run in any order. Much of the weight lies on edge cases: upper and lower case,
 * incomplete hex digits, malformed addresses and the difference between an empty result and none.
 */
#include "infra/uCommon.h"

#include <QElapsedTimer>
#include <QtTest>

class TstCommon : public QObject {
    Q_OBJECT
private slots:
    void startsAndEndsWith() {
        QString text = "abc.ini";
        // The third argument asks for the match to be cut from the text, the fourth for case to be
        // ignored. The text changes in place, so it is set anew before the next call.
        QVERIFY(StrEndsWith(text, ".INI", true, true));
        QCOMPARE(text, QString("abc"));
        text = "abc.ini";
        // Case counts here, so nothing matches, and the text stays whole although cutting was
        // asked for.
        QVERIFY(!StrEndsWith(text, ".INI", true, false));
        QCOMPARE(text, QString("abc.ini"));
        text = "+VER:1";
        QVERIFY(StrStartsWith(text, "+ver:", true, true));
        QCOMPARE(text, QString("1"));
        text = "+VER:1";
        QVERIFY(StrStartsWith(text, "+VER", false, false));
        QCOMPARE(text, QString("+VER:1"));
    }

    void removing() {
        QCOMPARE(StrRemoveAll("AT+VERAT+VER x", "AT+VER"), QString(" x"));
        QCOMPARE(StrRemoveEach("a\r\nb\r", {"\r", "\n"}), QString("ab"));
        QVERIFY(StrContains("xERR-2y", "ERR-2"));
        QVERIFY(!StrContains("xerr-2y", "ERR-2"));
    }

    void hex() {
        // The cast is needed because 0xAB does not fit a signed char, and braces do not allow a
        // narrowing conversion.
        const char bytes[] = {0x01, static_cast<char>(0xAB)};
        // The separator follows each byte, the last one included.
        QCOMPARE(BufToHexStr(bytes, 2, " "), QString("01 AB "));
        QCOMPARE(BytesToHexStr(QByteArray(bytes, 2), ""), QString("01AB"));
        // A single digit left at the end is dropped, so a lone 1 gives an empty array. A character
        // that is no hex digit gives no value at all.
        QCOMPARE(HexStrToBytes("01 ab 2"), std::optional<QByteArray>(QByteArray("\x01\xAB", 2)));
        QCOMPARE(HexStrToBytes("1"), std::optional<QByteArray>(QByteArray()));
        QCOMPARE(HexStrToBytes("0G"), std::nullopt);
        QCOMPARE(HexStrToText("41 42"), QString("AB"));
        QCOMPARE(HexStrToText("4X"), QString());
        QCOMPARE(TextToHexStr("A"), QString("41"));
        // Not UTF-8: é is U+00E9 and gives the one byte E9, while 中 is U+4E2D and gives two, high
        // byte first.
        QCOMPARE(TextToHexStr(QString::fromUtf8("é中")), QString("E94E2D"));
    }

    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal"); // empty: not an address
        QTest::newRow("plain") << "10.0.0.1"
                               << "10.0.0.1";
        QTest::newRow("edges") << "0.255.0.255"
                               << "0.255.0.255";
        // Parts are read as decimal even with zeros in front: 010 is 10, not octal 8.
        QTest::newRow("leading zeros") << "010.009.0.001"
                                       << "10.9.0.1";
        QTest::newRow("quoted part") << "\"10\".9.0.1"
                                     << "10.9.0.1";
        QTest::newRow("300") << "192.168.0.300"
                             << "";
        QTest::newRow("three") << "1.2.3"
                               << "";
        QTest::newRow("five") << "1.2.3.4.5"
                              << "";
        QTest::newRow("negative") << "1.2.-3.4"
                                  << "";
        QTest::newRow("empty part") << "1..3.4"
                                    << "";
        QTest::newRow("letters") << "1.2.3.x"
                                 << "";
        QTest::newRow("path behind") << "1.2.3.4/x"
                                     << "";
        QTest::newRow("host name") << "evil.example.com.x"
                                   << "";
    }

    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(IsIpv4Text(text), !normal.isEmpty());
        QCOMPARE(Ipv4TextNormalized(text), normal);
    }

    void macs() {
        QVERIFY(IsMacText("D8b04CFA0001", ""));
        QVERIFY(IsMacText("D8B04CFA0001", "D8"));
        // The prefix is compared with its case, though the digits themselves may be lower case.
        QVERIFY(!IsMacText("D8B04CFA0001", "d8"));
        QVERIFY(!IsMacText("D8B04CFA000", ""));
        QVERIFY(!IsMacText("D8B04CFA00011", ""));
        QVERIFY(!IsMacText("D8B04CFA000G", ""));
    }

    void splitAndCommands() {
        QCOMPARE(SplitText("a.b c\t.d", '.'), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(CmdFromName("KEY"), 14);
        QCOMPARE(CmdFromName("VER"), 0);
        QCOMPARE(CmdFromName("ver"), -1);
        QCOMPARE(CmdName(TCmd::PWR), QString("PWR"));
    }

    void pathsAndVersion() {
        QVERIFY(GetAppPath().endsWith('/'));
        QCOMPARE(GetCfgIniPath(), GetAppPath() + "Cfg.ini");
        QCOMPARE(GetLanguageIniPath(), GetAppPath() + "Language.ini");
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$")
                    .match(GetFileVersionText(QCoreApplication::applicationFilePath()))
                    .hasMatch());
        QCOMPARE(GetFileVersionText("/no/such/file"), QString());
    }

    void delayKeepsDispatching() {
        QElapsedTimer clock;
        clock.start();
        DelayMs(0);
        QVERIFY(clock.elapsed() < 20);
        bool fired = false;
        // Fires only if the delay below runs the event loop; a plain sleep would leave the flag
        // false.
        QTimer::singleShot(1, [&] { fired = true; });
        DelayMs(30);
        QVERIFY(fired);
        // One millisecond less than asked for, as elapsed() counts whole milliseconds.
        QVERIFY(clock.elapsed() >= 29);
    }
};

QTEST_GUILESS_MAIN(TstCommon)
#include "tst_common.moc"
