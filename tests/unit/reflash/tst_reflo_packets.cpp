// The upgrade-mode packet and the BOOTP message: which requests are accepted and what the reply keeps.

#include "../../common/uBootpSample.h"
#include "reflash/uRefloPackets.h"

#include <QtTest>

class TstRefloPackets : public QObject {
    Q_OBJECT

private slots:
    void upgradeModePacket_data() {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QByteArray>("packet");
        const QByteArray mac("\x00\x11\x22\x33\x44\xAB", 6);
        QTest::newRow("12 digits") << "0011223344AB" << QByteArray(6, char(0xAA)) + mac + mac + mac + mac;
        QTest::newRow("lower case") << "0011223344ab" << QByteArray(6, char(0xAA)) + mac + mac + mac + mac;
        QTest::newRow("11 digits") << "0011223344A" << QByteArray();
        QTest::newRow("13 digits") << "0011223344ABC" << QByteArray();
        QTest::newRow("not hex") << "0011223344AG" << QByteArray();
        QTest::newRow("blanks") << "00 11 22 33 44" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void upgradeModePacket() {
        QFETCH(QString, mac);
        QFETCH(QByteArray, packet);
        QCOMPARE(UpgradeModePacket(mac).value_or(QByteArray()), packet);
        if (!packet.isEmpty()) QCOMPARE(packet.size(), 30);
    }

    void acceptedRequests_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as sent") << -1 << 0 << true;
        QTest::newRow("op 2") << 0 << 2 << false;
        QTest::newRow("htype 6") << 1 << 6 << false;
        QTest::newRow("hlen 16") << 2 << 16 << false;
        QTest::newRow("hops 1") << 3 << 1 << false;
        QTest::newRow("flags 0x8000") << 10 << 0x80 << false;
        QTest::newRow("flags low byte") << 11 << 0x01 << false;
    }
    void acceptedRequests() {
        QFETCH(int, offset);
        QFETCH(int, value);
        QByteArray bytes = ModuleBootpRequest();
        if (offset >= 0) bytes[offset] = static_cast<char>(value);
        const std::optional<TBootpPacket> p = TBootpPacket::FromBytes(bytes);
        QVERIFY(p);
        QTEST(p->IsAcceptedRequest(), "accepted");
        QCOMPARE(p->ArrByte(), bytes);
    }

    void onlyExactly300Bytes() {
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
        QVERIFY(!BootpReplyTo(*TBootpPacket::FromBytes(request), "10.13.0.300", "10.13.0.1"));
        QVERIFY(!BootpReplyTo(*TBootpPacket::FromBytes(request), "10.13.0.7", "host"));
    }
};

QTEST_GUILESS_MAIN(TstRefloPackets)
#include "tst_reflo_packets.moc"
