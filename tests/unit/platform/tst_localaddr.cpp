/*
 * Checks IsInLocalSubnet with a fixed table of three addresses and their prefix lengths, then with
 * the addresses of the machine that runs the test.
 */
#include "platform/uLocalAddr.h"

#include <QtTest>

// Whether a peer lies in the subnet of the local address it was found on.
class TstLocalAddr : public QObject {
    Q_OBJECT
private slots:
    void inLocalSubnet_data() {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("inSubnet");
        QTest::newRow("same /16") << "10.9.0.1"
                                  << "10.9.200.7" << true;
        QTest::newRow("other /16") << "10.9.0.1"
                                   << "10.10.0.7" << false;
        QTest::newRow("same /24") << "192.168.1.10"
                                  << "192.168.1.254" << true;
        QTest::newRow("next /24") << "192.168.1.10"
                                  << "192.168.2.1" << false;
        // With the prefix 32 the subnet is the address alone, so the neighbour in the next row is
        // outside.
        QTest::newRow("point to point, itself") << "172.16.0.5"
                                                << "172.16.0.5" << true;
        QTest::newRow("point to point, other") << "172.16.0.5"
                                               << "172.16.0.6" << false;
        QTest::newRow("address no longer ours") << "10.20.0.1"
                                                << "10.20.0.2" << false;
        QTest::newRow("no peer address") << "10.9.0.1"
                                         << "" << false;
        QTest::newRow("peer is a name") << "10.9.0.1"
                                        << "module.local" << false;
        // An IPv4 address in its IPv6 spelling is not unwrapped; it counts as outside.
        QTest::newRow("IPv6 peer") << "10.9.0.1"
                                   << "::ffff:10.9.0.2" << false;
    }
    void inLocalSubnet() {
        QFETCH(QString, local);
        QFETCH(QString, peer);
        QFETCH(bool, inSubnet);
        std::vector<TLocalAddr> addrs(3);
        addrs[0].sIp = "10.9.0.1";
        addrs[0].iPrefixLength = 16;
        addrs[1].sIp = "192.168.1.10";
        addrs[1].iPrefixLength = 24;
        addrs[2].sIp = "172.16.0.5";
        addrs[2].iPrefixLength = 32;
        QCOMPARE(IsInLocalSubnet(addrs, local, peer), inSubnet);
    }

    // The interfaces' own entries carry their prefix: each address lies in its own subnet.
    void ownAddressesCarryTheirPrefix() {
        // On a machine without IPv4 addresses the list may be empty, and the loop then passes
        // without a check.
        const std::vector<TLocalAddr> addrs = LocalIpv4Interfaces();
        for (const TLocalAddr& a : addrs) {
            QVERIFY(a.iPrefixLength > 0 && a.iPrefixLength <= 32);
            QVERIFY(IsInLocalSubnet(addrs, a.sIp, a.sIp));
        }
    }
};

QTEST_MAIN(TstLocalAddr)
#include "tst_localaddr.moc"
