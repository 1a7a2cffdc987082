/*
 * Checks how received text is matched to orders and devices. For module replies, GetArrOrder finds
 * the orders a text belongs to and stores the text in sNewRcv; the function for that order's class
 * then judges it and sets the status. Search answers are split, checked and turned into devices in
 * a TDevices collection, which is then looked up by address or MAC. Status packets are decoded
 * separately. The order tests rely on queue position and on the osWaitResult status.
 */
#include "infra/uGlobals.h"
#include "infra/uResStrings.h"
#include "link/uParseCan.h"
#include "link/uParseImpl.h"

#include <QtTest>

class TstParser : public QObject {
    Q_OBJECT

    TMultiOrderParse parser{DefaultSearchWord};

private slots:
    // Every reply here is matched to the waiting order; the rows differ in the verdict that
    // follows. Only a successful query stores a value.
    void replyForms_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored");
        const int q = int(TOrderClass::ocQuery), s = int(TOrderClass::ocSave),
                  m = int(TOrderClass::ocManager);
        const int ok = int(TOrderStatus::osSuccess), fail = int(TOrderStatus::osFailure),
                  err2 = int(TOrderStatus::osERR2);
        QTest::newRow("query success") << q << "\r\n+WMODE:FP\r\n\r\nOK\r\n" << ok << "FP";
        // Prefix and final OK are recognised in any case, but the value between them keeps its
        // own: "+wmode:fp,1ok" stores "fp,1".
        QTest::newRow("query, any case") << q << "+wmode:fp,1ok" << ok << "fp,1";
        QTest::newRow("query, echo removed") << q << "AT+WMODE\r\n+WMODE:LR\r\nOK" << ok << "LR";
        // Without the closing OK the answer may be cut off, so the value is not stored although
        // the prefix fits.
        QTest::newRow("query, no final OK") << q << "+WMODE:FP" << fail << "";
        QTest::newRow("query, prefix, ERR-2") << q << "+WMODE:ERR-2" << err2 << "";
        QTest::newRow("query, ERR-2") << q << "\r\nERR-2\r\n" << err2 << "";
        QTest::newRow("query, no prefix") << q << "WMODE:FPOK" << fail << "";
        QTest::newRow("set OK") << s << "\r\nOK\r\n" << ok << "";
        // A set reply needs only to begin with OK; what follows is ignored.
        QTest::newRow("set OK and more") << s << "OK, saved" << ok << "";
        QTest::newRow("set ERR-2") << s << "+ERR-2" << err2 << "";
        // A leading plus is accepted before ERR-2 but not before OK.
        QTest::newRow("set +OK") << s << "+OK" << fail << "";
        QTest::newRow("manager OK") << m << "ok" << ok << "";
        // Manager orders have no separate ERR-2 result: the text that gives osERR2 for a query or
        // a set is a plain failure here.
        QTest::newRow("manager ERR-2") << m << "ERR-2" << fail << "";
    }

    void replyForms() {
        QFETCH(int, kind);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, stored);
        TDevice dev;
        // The cast gives the branches a common type, since TSaveOrder* and TManagerOrder* do not
        // convert to each other.
        TOrder* order = TOrderClass(kind) == TOrderClass::ocQuery ? dev.Orders().AddQuery("WMODE")
                        : TOrderClass(kind) == TOrderClass::ocSave
                            ? static_cast<TOrder*>(dev.Orders().AddSave("WMODE", "FP"))
                            : dev.Orders().AddManager("WMODE");
        dev.Enqueue(order);
        // Only an order waiting for its result can be matched, so the test sets the state that
        // sending would have brought about.
        order->SetOrderStatus(TOrderStatus::osWaitResult);
        const std::vector<TOrder*> matched = parser.GetArrOrder(&dev, reply);
        QCOMPARE(matched.size(), size_t(1));
        QCOMPARE(matched[0], order);
        // Starts from a value that no row expects, so a verdict that was never assigned could not
        // pass.
        TOrderStatus got = TOrderStatus::osUnExecuted;
        if (TOrderClass(kind) == TOrderClass::ocQuery)
            got = parser.GetQueryOrder(order, order->Params(), order->sNewRcv);
        else if (TOrderClass(kind) == TOrderClass::ocSave)
            got = parser.GetSaveOrder(order, order->sNewRcv);
        else
            got = parser.GetManagerOrder(order, order->sNewRcv);
        QCOMPARE(int(got), status);
        QCOMPARE(int(order->OrderStatus()), status);
        // Not every order has parameters, so the stored value is compared only where there is a
        // list to hold it.
        if (order->Params()) QCOMPARE(order->Params()->sParamsQueried, stored);
    }

    // A reply belongs to the order at the head of the queue, and only while that order waits. A
    // reply arriving before the sending or after the timeout must not be credited to it.
    void matchingNeedsAWaitingHead() {
        TDevice dev;
        QVERIFY(parser.GetArrOrder(&dev, "+VER:1OK").empty()); // empty queue
        TQueryOrder* ver = dev.Orders().AddQuery("VER");
        dev.Enqueue(ver);
        QVERIFY(parser.GetArrOrder(&dev, "+VER:1OK").empty()); // not sent yet
        ver->SetOrderStatus(TOrderStatus::osWaitResult);
        QVERIFY(parser.GetArrOrder(&dev, "\r\nAT+VER\r\n").empty());  // the bare echo
        QVERIFY(parser.GetArrOrder(&dev, "\r\n").empty());            // line ends only
        QVERIFY(parser.GetArrOrder(&dev, "+NID:0001A3F2OK").empty()); // another query's answer
        // The texts refused above left the order waiting, so its real answer could still be
        // accepted.
        QCOMPARE(ver->OrderStatus(), TOrderStatus::osWaitResult);
        ver->SetOrderStatus(TOrderStatus::osRequestTimedOut);
        QVERIFY(parser.GetArrOrder(&dev, "+VER:1OK").empty());
        // Nor is a query's late answer a set order's (which it would fail).
        TDevice setting;
        TSaveOrder* ch = setting.Orders().AddSave("CH", "17");
        setting.Enqueue(ch);
        ch->SetOrderStatus(TOrderStatus::osWaitResult);
        QVERIFY(parser.GetArrOrder(&setting, "\r\n+VER:V1.0.5\r\n\r\nOK\r\n").empty());
        // The foreign answer did not use up the wait: the plain OK that follows still goes to the
        // set order.
        QCOMPARE(parser.GetArrOrder(&setting, "\r\nOK\r\n"), std::vector<TOrder*>{ch});
    }

    // Replies are not pieced together. The first part matches by its prefix, fails for want of an
    // OK and ends the wait, so the rest finds no waiting order, even though it ends in OK.
    void splitAnswerFailsAndItsRestMatchesNothing() {
        TDevice dev;
        TQueryOrder* ver = dev.Orders().AddQuery("VER");
        dev.Enqueue(ver);
        ver->SetOrderStatus(TOrderStatus::osWaitResult);
        std::vector<TOrder*> m = parser.GetArrOrder(&dev, "\r\n+VER:V1.0");
        QCOMPARE(m.size(), size_t(1));
        QCOMPARE(parser.GetQueryOrder(ver, ver->Params(), ver->sNewRcv), TOrderStatus::osFailure);
        QVERIFY(parser.GetArrOrder(&dev, ".5\r\nOK\r\n").empty());
    }

    // In this mode a text may hold several answers, and each line is matched by its own prefix.
    // The orders are neither queued nor waiting here, so the device's order list is searched
    // instead of the queue.
    void lineByLineMatchingWhenNotWaitingForTheModule() {
        bWaitModuleRespond = false;
        TDevice dev;
        TQueryOrder* ver = dev.Orders().AddQuery("VER");
        TQueryOrder* nid = dev.Orders().AddQuery("NID");
        const std::vector<TOrder*> m = parser.GetArrOrder(&dev, "AT+VER\r\n+VER:1OK\r\nAT+NID\r\n+NID:7OK");
        // Put back before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the global off for the tests that follow.
        bWaitModuleRespond = true;
        // Each query is listed once, although both its echo and its answer name it, and each keeps
        // only its own line.
        QCOMPARE(m, (std::vector<TOrder*>{ver, nid}));
        QCOMPARE(ver->sNewRcv, QString("+VER:1OK"));
        QCOMPARE(nid->sNewRcv, QString("+NID:7OK"));
    }

    // Unlike parameter lists, search answers split at spaces as well as commas. Spaces around a
    // comma and the line end at the close add no items.
    void searchAnswerSplitting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << "1.2.3.4,MAC,NAME,VER" << QStringList{"1.2.3.4", "MAC", "NAME", "VER"};
        QTest::newRow("spaces around commas") << "  a , b,c\r\n" << QStringList{"a", "b", "c"};
        QTest::newRow("space splits") << "a b" << QStringList{"a", "b"};
        // Nothing between two commas, or after the last one, is still an item. Dropping it would
        // shift the later fields and spoil the count of four.
        QTest::newRow("two commas") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("comma at the end") << "a,b," << QStringList{"a", "b", ""};
        QTest::newRow("quoted") << "\"x y\",\"say \"\"hi\"\"\"" << QStringList{"x y", "say \"hi\""};
        // An empty text has no items at all, not one empty item.
        QTest::newRow("empty") << "" << QStringList{};
    }

    void searchAnswerSplitting() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(TMultiOrderParse::SplitSearchAnswer(text), items);
    }

    // An accepted answer has four items: an address with four parts from 0 to 255, a MAC of 12 hex
    // digits and a name in either order, and a version. Whatever breaks this creates no device.
    void searchAnswerAddresses_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("mac"); // empty: no device
        QTest::addColumn<QString>("name");
        QTest::newRow("ip,mac,name,ver") << "10.0.0.7,D8B04CFA0001,RN52,V1.0"
                                         << "D8B04CFA0001"
                                         << "RN52";
        // The MAC is recognised by its form and not by its place, and its letters are kept in the
        // case they came in.
        QTest::newRow("mac and name exchanged") << "10.0.0.7,RN52,d8b04cfa0001,V1"
                                                << "d8b04cfa0001"
                                                << "RN52";
        QTest::newRow("part above 255") << "10.0.0.256,D8B04CFA0001,RN52,V1"
                                        << ""
                                        << "";
        QTest::newRow("negative part") << "10.0.-1.7,D8B04CFA0001,RN52,V1"
                                       << ""
                                       << "";
        QTest::newRow("three parts") << "10.0.7,D8B04CFA0001,RN52,V1"
                                     << ""
                                     << "";
        QTest::newRow("mac of 11") << "10.0.0.7,D8B04CFA000,RN52,V1"
                                   << ""
                                   << "";
        QTest::newRow("mac of 13") << "10.0.0.7,D8B04CFA00011,RN52,V1"
                                   << ""
                                   << "";
        // Five pairs and four colons make 14 characters, so neither middle item has the form of a
        // MAC.
        QTest::newRow("mac with colons") << "10.0.0.7,D8:B0:4C:FA:00,RN52,V1"
                                         << ""
                                         << "";
        QTest::newRow("three items") << "10.0.0.7,D8B04CFA0001,RN52"
                                     << ""
                                     << "";
        // The unquoted space in the name splits it in two, which gives five items.
        QTest::newRow("five items") << "10.0.0.7,D8B04CFA0001,RN 52,V1"
                                    << ""
                                    << "";
        // A name or version longer than a module gives, or one holding control characters, is no answer;
        // nor is a text longer than any answer, whatever it holds.
        const QString name64(64, QLatin1Char('N'));
        // 64 characters is the longest name accepted. The whole answer is then 89 characters, well
        // below the limit on the text, so the next row is refused for the name alone.
        QTest::newRow("name of 64") << "10.0.0.7,D8B04CFA0001," + name64 + ",V1"
                                    << "D8B04CFA0001" << name64;
        QTest::newRow("name of 65") << "10.0.0.7,D8B04CFA0001," + name64 + "N,V1"
                                    << ""
                                    << "";
        QTest::newRow("name of 60,000") << "10.0.0.7,D8B04CFA0001," + QString(60000, 'N') + ",V1"
                                        << ""
                                        << "";
        // The limit applies to the name wherever it stands, so changing places with the MAC does
        // not get round it.
        QTest::newRow("exchanged name of 65") << "10.0.0.7," + name64 + "N,D8B04CFA0001,V1"
                                              << ""
                                              << "";
        QTest::newRow("version of 65") << "10.0.0.7,D8B04CFA0001,RN52," + QString(65, 'V') << ""
                                       << "";
        // The quotes keep the escape character inside one item, so the count is right and only the
        // check for control characters refuses it.
        QTest::newRow("escape in a quoted name") << "10.0.0.7,D8B04CFA0001,\"RN\x1b[2J52\",V1"
                                                 << ""
                                                 << "";
        // 29 characters and 240 spaces make 269. The spaces would vanish in the splitting, so the
        // length must be taken from the text as received.
        QTest::newRow("answer padded past 256") << "10.0.0.7,D8B04CFA0001,RN52,V1" + QString(240, ' ') << ""
                                                << "";
    }

    void searchAnswerAddresses() {
        QFETCH(QString, answer);
        QFETCH(QString, mac);
        QFETCH(QString, name);
        TDevices devs;
        TDevice* dev =
            parser.AddNewDev(&devs, answer, TSocketBinding{"10.0.0.1", "10.0.0.7", 48899, 48899, 2});
        if (mac.isEmpty()) {
            // A refused answer must also leave the collection untouched, not only return null.
            QCOMPARE(dev, nullptr);
            QCOMPARE(devs.Count(), 0);
            return;
        }
        QVERIFY(dev);
        QCOMPARE(dev->DsMac, mac);
        QCOMPARE(dev->DsName, name);
        QCOMPARE(dev->DsIp, QString("10.0.0.7"));
        // The binding's last number, 2, is kept as the index of the socket the answer came in on.
        QCOMPARE(dev->BindIndex(), 2);
        // A device just found is not selected until something checks it.
        QVERIFY(!dev->DbChecked);
    }

    // Selection is a flag on each device, so the selected count, the n-th selected device and the
    // caption all follow from the flags and change with them.
    void deviceLookupAndSelection() {
        TDevices devs;
        const char* macs[] = {"AAAAAAAAAAA1", "AAAAAAAAAAA2", "AAAAAAAAAAA3", "AAAAAAAAAAA4"};
        for (int i = 0; i < 4; ++i)
            devs.AddEx("10.0.0.9", macs[i], "n", "v",
                       TSocketBinding{"10.0.0.1", "10.0.0.9", 48899, quint16(1000 + i), 0});
        QCOMPARE(devs.Count(), 4); // same module, different peer ports: separate devices
        QCOMPARE(devs.GetSelectedItem(0), nullptr);
        QVERIFY(TDevices::GetDevsRowCaption(&devs).startsWith("Devices Selected number : 0 ,"));
        devs.Items(0)->DbChecked = true;
        devs.Items(2)->DbChecked = true;
        devs.Items(3)->DbChecked = true;
        QCOMPARE(devs.SelectedCount(), 3);
        // The index counts checked devices only: 0, 2 and 3 are checked, so selected item 1 is
        // device 2.
        QCOMPARE(devs.GetSelectedItem(1), devs.Items(2));
        // With several selected, the caption names the first and the last only; the device between
        // them is not mentioned. With one selected, as below, its MAC stands alone.
        QCOMPARE(TDevices::GetDevsRowCaption(&devs),
                 QString("Devices Selected number : 3  [ AAAAAAAAAAA1 .. AAAAAAAAAAA4 ],") +
                     GetResText("resSelectedEffect"));
        devs.Items(2)->DbChecked = false;
        devs.Items(3)->DbChecked = false;
        QVERIFY(TDevices::GetDevsRowCaption(&devs).contains(" [ AAAAAAAAAAA1 ],"));
        // MACs are compared with case, so a lookup needs the spelling in which the device was
        // added.
        QCOMPARE(devs.GetDevByMac("aaaaaaaaaaa2"), nullptr);
        QCOMPARE(devs.GetDevByMac("AAAAAAAAAAA2"), devs.Items(1));
        // The devices were added with local port 48899 and are found with 0: the local port is not
        // part of the key. The peer port is, and 1003 picks the fourth device.
        QCOMPARE(devs.GetDevByPeer(TSocketBinding{"10.0.0.1", "10.0.0.9", 0, 1003, 0}), devs.Items(3));
        // A device set up by hand is found by its key once its binding is set, and by the new key only
        // when the binding changes; a cleared collection finds and holds none.
        TDevice* byHand = devs.Add();
        byHand->SetDBinding(TSocketBinding{"10.0.0.1", "10.0.0.8", 0, 7, 0});
        QCOMPARE(devs.GetDevByPeer(TSocketBinding{"10.0.0.1", "10.0.0.8", 0, 7, 0}), byHand);
        byHand->SetDBinding(TSocketBinding{"10.0.0.2", "10.0.0.8", 0, 7, 0});
        QCOMPARE(devs.GetDevByPeer(TSocketBinding{"10.0.0.1", "10.0.0.8", 0, 7, 0}), nullptr);
        QCOMPARE(devs.GetDevByPeer(TSocketBinding{"10.0.0.2", "10.0.0.8", 0, 7, 0}), byHand);
        byHand->DsMac = "AAAAAAAAAAA2"; // filled by hand, found by its MAC though it came later
        QCOMPARE(devs.GetDevByMac("AAAAAAAAAAA2"), devs.Items(1));
        QVERIFY(devs.Contains(byHand));
        QCOMPARE(TDevices::GetDevsRowName(&devs), QString("cxGrid_Devs_SelectedCount"));
        // Holding a reference keeps the device alive past Clear(), so the address passed to
        // Contains below still belongs to a real object and not to freed memory.
        const std::shared_ptr<TDevice> kept = devs.ItemRef(0);
        devs.Clear();
        QCOMPARE(devs.GetDevByPeer(TSocketBinding{"10.0.0.1", "10.0.0.9", 0, 1003, 0}), nullptr);
        QCOMPARE(devs.GetDevByMac("AAAAAAAAAAA1"), nullptr);
        QVERIFY(!devs.Contains(kept.get()));
        QVERIFY(!devs.Contains(nullptr));
    }

    // A device is one module at one local address and one peer address and port: each lookup finds the
    // first device of its key or none, the MAC finds the first device with it.
    void registryKeys_data() {
        QTest::addColumn<QStringList>("devices"); // "local peer port MAC", added in order
        QTest::addColumn<bool>("cleared");        // the collection cleared before the lookups
        QTest::addColumn<QStringList>("lookups"); // "local peer port" or "MAC"
        QTest::addColumn<QList<int>>("found");    // the device's position, or -1
        // The local address is part of the key, so a module reached through two network adapters
        // counts as two devices and each lookup finds its own.
        QTest::newRow("same peer on two local addresses")
            << QStringList{"10.9.0.1 10.9.0.10 48899 02000A09000A", "10.9.0.2 10.9.0.10 48899 02000A09000B"}
            << false << QStringList{"10.9.0.1 10.9.0.10 48899", "10.9.0.2 10.9.0.10 48899", "02000A09000B"}
            << QList<int>{0, 1, 1};
        // By peer the two are told apart; by MAC the one added first is found.
        QTest::newRow("same MAC at two peers")
            << QStringList{"10.9.0.1 10.9.0.10 48899 02000A09000A", "10.9.0.1 10.9.0.11 48899 02000A09000A"}
            << false << QStringList{"10.9.0.1 10.9.0.11 48899", "10.9.0.1 10.9.0.10 48899", "02000A09000A"}
            << QList<int>{1, 0, 0};
        QTest::newRow("one module from two ports")
            << QStringList{"10.9.0.1 10.9.0.10 48899 02000A09000A", "10.9.0.1 10.9.0.10 48900 02000A09000A"}
            << false << QStringList{"10.9.0.1 10.9.0.10 48900", "10.9.0.1 10.9.0.10 48899"}
            << QList<int>{1, 0};
        // Each of the first three lookups is wrong in one part of the key: peer port, peer
        // address, local address. The fourth leaves the local address empty, which does not act as
        // a wildcard. The last two are MACs, one differing only in case.
        QTest::newRow("miss") << QStringList{"10.9.0.1 10.9.0.10 48899 02000A09000A"} << false
                              << QStringList{"10.9.0.1 10.9.0.10 48900",
                                             "10.9.0.1 10.9.0.11 48899",
                                             "10.9.0.3 10.9.0.10 48899",
                                             " 10.9.0.10 48899",
                                             "02000a09000a",
                                             "02000A09000B"}
                              << QList<int>{-1, -1, -1, -1, -1, -1};
        // Clearing must empty both ways of looking up, or a search would return a device that is
        // gone.
        QTest::newRow("clear") << QStringList{"10.9.0.1 10.9.0.10 48899 02000A09000A"} << true
                               << QStringList{"10.9.0.1 10.9.0.10 48899", "02000A09000A"}
                               << QList<int>{-1, -1};
    }

    void registryKeys() {
        QFETCH(QStringList, devices);
        QFETCH(bool, cleared);
        QFETCH(QStringList, lookups);
        QFETCH(QList<int>, found);
        TDevices devs;
        for (const QString& d : devices) {
            // The pieces are local address, peer address, peer port and MAC; the local port is the
            // same for all.
            const QStringList f = d.split(' ');
            QVERIFY(devs.AddEx(f[1], f[3], "RN3X-A", "V1.0.5",
                               TSocketBinding{f[0], f[1], 48899, f[2].toUShort(), 0}));
        }
        if (cleared) devs.Clear();
        for (int i = 0; i < lookups.size(); ++i) {
            const QStringList f = lookups[i].split(' ');
            TDevice* dev = f.size() == 1
                               ? devs.GetDevByMac(f[0])
                               : devs.GetDevByPeer(TSocketBinding{f[0], f[1], 48899, f[2].toUShort(), 0});
            // A position of -1 stands for no device: Items gives null for it, just as a lookup
            // that finds nothing does.
            QVERIFY2(dev == devs.Items(found[i]), qPrintable(lookups[i]));
        }
    }

    // A packet is exactly eight bytes in hex: AA, 00, the command, four value bytes with the
    // highest first, and 55. Spaces and letter case do not matter.
    void statusPackets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("cmd");
        QTest::addColumn<uint>("value");
        // The value bytes 00 00 01 02 give 1 * 256 + 2 = 258; read lowest first they would give a
        // far larger number.
        QTest::newRow("spaced") << "AA 00 04 00 00 01 02 55" << true << 4 << 258u;
        // With all bits set the value fits only an unsigned type; as an int it would turn into -1.
        QTest::newRow("packed, big value") << "aa0010ffffffff55" << true << 0x10 << 0xFFFFFFFFu;
        // The first eight bytes are a good packet, but the ninth makes the whole text invalid; it
        // is not cut to length.
        QTest::newRow("nine bytes") << "AA 00 04 00 00 01 02 55 00" << false << 0 << 0u;
        QTest::newRow("end mark 56") << "AA 00 04 00 00 01 02 56" << false << 0 << 0u;
        QTest::newRow("byte 1 not 0") << "AA 01 04 00 00 01 02 55" << false << 0 << 0u;
        QTest::newRow("not hex") << "AA 00 04 00 00 01 0G 55" << false << 0 << 0u;
        QTest::newRow("empty") << "" << false << 0 << 0u;
    }

    void statusPackets() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, cmd);
        QFETCH(uint, value);
        TCanStatusParse decoder;
        const TrCanStatus s = decoder.GetCanStatus(text);
        QCOMPARE(s.bValid, valid);
        // Command and value mean something only in a valid packet, so they are not compared for
        // the others, and callers should test bValid first.
        if (valid) {
            QCOMPARE(int(s.CanCmd), cmd);
            QCOMPARE(s.CanValue, value);
        }
    }
};

QTEST_GUILESS_MAIN(TstParser)
#include "tst_parser.moc"
