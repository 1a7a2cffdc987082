// The upgrade-mode packet and the BOOTP message: which requests are accepted and what the reply keeps.

#include "../../common/uBootpSample.h"
#include "reflash/uBootpRoute.h"
#include "reflash/uFirmwareImage.h"
#include "reflash/uRefloPackets.h"

#include <QtTest>

// Covers the byte-level parts of a module upgrade with Qt's table tests: a slot ending in _data
// fills rows, and the slot it is named after runs once per row and fetches its columns by name.
// The packet tests begin with a 300-byte sample request, alter single bytes and compare whole
// packets, so a field that shifts or changes by accident shows up. The routing and version tests
// work on plain lists and byte strings, with no socket or file.
class TstRefloPackets : public QObject {
    Q_OBJECT

private slots:
    void upgradeModePacket_data() {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QByteArray>("packet");
        // The length is given because the MAC begins with a zero byte; built from the bare
        // literal, the array would end there and be empty.
        const QByteArray mac("\x00\x11\x22\x33\x44\xAB", 6);
        // Six 0xAA bytes and the 6-byte MAC four times: 6 + 4 * 6 = 30, the size checked below.
        QTest::newRow("12 digits") << "0011223344AB" << QByteArray(6, char(0xAA)) + mac + mac + mac + mac;
        QTest::newRow("lower case") << "0011223344ab" << QByteArray(6, char(0xAA)) + mac + mac + mac + mac;
        QTest::newRow("11 digits") << "0011223344A" << QByteArray();
        QTest::newRow("13 digits") << "0011223344ABC" << QByteArray();
        // Twelve characters, so the length alone does not refuse it. QByteArray::fromHex skips
        // characters that are not hex digits, so the G has to be found separately.
        QTest::newRow("not hex") << "0011223344AG" << QByteArray();
        QTest::newRow("blanks") << "00 11 22 33 44" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void upgradeModePacket() {
        QFETCH(QString, mac);
        QFETCH(QByteArray, packet);
        // A refused MAC gives no packet, which value_or turns into the empty array that the
        // refused rows expect.
        QCOMPARE(UpgradeModePacket(mac).value_or(QByteArray()), packet);
        if (!packet.isEmpty()) QCOMPARE(packet.size(), 30);
    }

    void acceptedRequests_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("accepted");
        // Offset -1 leaves the sample as it is; the other rows overwrite one byte at the given
        // offset.
        QTest::newRow("as sent") << -1 << 0 << true;
        QTest::newRow("op 2") << 0 << 2 << false;
        QTest::newRow("htype 6") << 1 << 6 << false;
        QTest::newRow("hlen 16") << 2 << 16 << false;
        QTest::newRow("hops 1") << 3 << 1 << false;
        // The flags are a 16-bit field with the high byte first: 0x80 at offset 10 reads as
        // 0x8000, and the next row sets a bit in the low byte at offset 11.
        QTest::newRow("flags 0x8000") << 10 << 0x80 << false;
        QTest::newRow("flags low byte") << 11 << 0x01 << false;
    }
    void acceptedRequests() {
        QFETCH(int, offset);
        QFETCH(int, value);
        QByteArray bytes = ModuleBootpRequest();
        if (offset >= 0) bytes[offset] = static_cast<char>(value);
        const std::optional<TBootpPacket> p = TBootpPacket::FromBytes(bytes);
        // Parsing succeeds for the refused rows too: FromBytes does not judge the header values,
        // IsAcceptedRequest does. Callers need both checks.
        QVERIFY(p);
        QTEST(p->IsAcceptedRequest(), "accepted");
        QCOMPARE(p->ArrByte(), bytes);
    }

    void onlyExactly300Bytes() {
        // One byte short, one zero byte too many, and nothing at all.
        QVERIFY(!TBootpPacket::FromBytes(ModuleBootpRequest().left(299)));
        QVERIFY(!TBootpPacket::FromBytes(ModuleBootpRequest() + '\0'));
        QVERIFY(!TBootpPacket::FromBytes(QByteArray()));
        const TBootpPacket p = *TBootpPacket::FromBytes(ModuleBootpRequest());
        QCOMPARE(p.MacText(), QString("0011223344AB"));
        QCOMPARE(p.FirmwareTag(), QByteArray("RN52"));
    }

    void replyChangesOnlyOpAndAddresses() {
        const QByteArray request = ModuleBootpRequest();
        const std::optional<TBootpPacket> reply =
            BootpReplyTo(*TBootpPacket::FromBytes(request), "10.13.0.77", "10.13.0.1");
        QVERIFY(reply);
        const QByteArray bytes = reply->ArrByte();
        QCOMPARE(bytes.size(), 300);
        QByteArray expected = request;
        expected[0] = 2;
        expected.replace(12, 4, QByteArray("\x0A\x0D\x00\x4D", 4)); // ciaddr
        expected.replace(16, 4, QByteArray("\x0A\x0D\x00\x4D", 4)); // yiaddr
        expected.replace(20, 4, QByteArray("\x0A\x0D\x00\x01", 4)); // siaddr
        QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
        // An octet above 255 or a host name in either address gives no reply at all, not one with
        // a zero address.
        QVERIFY(!BootpReplyTo(*TBootpPacket::FromBytes(request), "10.13.0.300", "10.13.0.1"));
        QVERIFY(!BootpReplyTo(*TBootpPacket::FromBytes(request), "10.13.0.7", "host"));
    }

    // Who takes a BOOTP request: o own MAC, a any MAC (not verified), c MAC verified and other, t not
    // verified and another tag, n none. "chosen": the taker, or the observers told of a stranger's request.
    void bootpRoute_data() {
        QTest::addColumn<QString>("claims");
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<QString>("ignored"); // why nobody takes it
        // The own MAC stands at index 3, behind two that would take any MAC at 0 and 1.
        QTest::newRow("own MAC wins over earlier unchecked ones") << "aacon" << QList<int>{3} << "";
        QTest::newRow("first own MAC only") << "oo" << QList<int>{0} << "";
        QTest::newRow("first unchecked one only") << "caa" << QList<int>{1} << "";
        QTest::newRow("nobody's: every checker is told")
            << "cncn" << QList<int>{0, 2} << "its MAC is not the module's";
        QTest::newRow("another tag: ignored, checkers told")
            << "tct" << QList<int>{1} << "its firmware tag is not the file's";
        QTest::newRow("another tag before one that takes it") << "ta" << QList<int>{1} << "";
        QTest::newRow("none") << "nn" << QList<int>{} << "no upgrade waits for it";
        QTest::newRow("no observers") << "" << QList<int>{} << "no upgrade waits for it";
    }
    void bootpRoute() {
        QFETCH(QString, claims);
        QList<TBootpClaim> list;
        // A letter's position is its claim's index in the list, and so the number expected in
        // "chosen".
        for (const QChar c : claims)
            list.append(c == 'o'   ? TBootpClaim::bcOwnMac
                        : c == 'a' ? TBootpClaim::bcAnyMac
                        : c == 'c' ? TBootpClaim::bcMacChecked
                        : c == 't' ? TBootpClaim::bcOtherTag
                                   : TBootpClaim::bcNone);
        const TBootpRoute route = RouteBootp(list);
        // One column serves both results: the taker's index if there is one, otherwise the list of
        // those told.
        QTEST(route.iTaker >= 0 ? QList<int>{route.iTaker} : route.Told, "chosen");
        QTEST(route.sIgnored, "ignored");
    }

    void firmwareImageVersion_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("version");
        QTest::newRow("ours") << QByteArray("R3XAOXFW R3XA V1.1.0\npayload") << "V1.1.0";
        QTest::newRow("header only") << QByteArray("R52BOXFW R52B V2.2.0\n") << "V2.2.0";
        // The first four bytes and the second field must be the same tag; here R3XA meets R52B.
        QTest::newRow("tag differs from the file's") << QByteArray("R3XAOXFW R52B V1.1.0\n") << "";
        QTest::newRow("no line end") << QByteArray("R3XAOXFW R3XA V1.1.0") << "";
        QTest::newRow("comma in the version") << QByteArray("R3XAOXFW R3XA V1,1\n") << "";
        QTest::newRow("three fields") << QByteArray("R3XAOXFW R3XA V1 x\n") << "";
        // 15 characters and 70 digits put the line end at offset 85.
        QTest::newRow("line end past 64 bytes")
            << QByteArray("R3XAOXFW R3XA V" + QByteArray(70, '1') + "\n") << "";
        QTest::newRow("a vendor image") << QByteArray("\x12\x34\x56\x78\x00\x01\x02") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void firmwareImageVersion() {
        QFETCH(QByteArray, head);
        QTEST(FirmwareImageVersion(head), "version");
    }
};

QTEST_GUILESS_MAIN(TstRefloPackets)
#include "tst_reflo_packets.moc"
