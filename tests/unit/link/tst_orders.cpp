/*
 * Checks the order objects that hold one AT command each, and the parameter lists attached to
 * them. TOrders creates and owns the orders, and each gets its wire text when it is added; a queue
 * can share that ownership. Parameter lists turn their items into one comma-separated text and
 * back, with quotes where a value needs them, and tell whether a value differs from the one last
 * queried.
 */
#include "link/uOrder.h"

#include <QtTest>

class TstOrders : public QObject {
    Q_OBJECT
private slots:
    // The word and parameters are sent exactly as given, with no trimming, change of case or
    // quoting. Even an empty word yields a line, so callers must pass the text in its final form.
    void orderTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("text");
        const int q = int(TOrderClass::ocQuery), s = int(TOrderClass::ocSave),
                  m = int(TOrderClass::ocManager);
        QTest::newRow("query") << q << "VER"
                               << ""
                               << "AT+VER\r\n";
        QTest::newRow("query keeps case") << q << "wMode "
                                          << ""
                                          << "AT+wMode \r\n";
        QTest::newRow("set") << s << "WMODE"
                             << "FP"
                             << "AT+WMODE=FP\r\n";
        // The equals sign stays when the parameters are empty; it is what tells this set from the
        // query AT+VER.
        QTest::newRow("set, empty params") << s << "VER"
                                           << ""
                                           << "AT+VER=\r\n";
        QTest::newRow("set, params unchanged") << s << "KEY"
                                               << "a b,\"c\", d"
                                               << "AT+KEY=a b,\"c\", d\r\n";
        QTest::newRow("manager") << m << "Z"
                                 << ""
                                 << "AT+Z\r\n";
        QTest::newRow("empty word") << q << ""
                                    << ""
                                    << "AT+\r\n";
    }

    void orderTexts() {
        QFETCH(int, kind);
        QFETCH(QString, word);
        QFETCH(QString, params);
        QFETCH(QString, text);
        TOrders orders;
        TOrder* o = nullptr;
        // Each text is checked twice, from the static encoder and from the stored order, so the
        // two cannot drift apart.
        switch (TOrderClass(kind)) {
        case TOrderClass::ocQuery:
            o = orders.AddQuery(word);
            QCOMPARE(TQueryOrder::EncodeToSend(word), text);
            break;
        case TOrderClass::ocSave:
            o = orders.AddSave(word, params);
            QCOMPARE(TSaveOrder::EncodeToSend(word, params), text);
            break;
        default:
            o = orders.AddManager(word);
            QCOMPARE(TManagerOrder::EncodeToSend(word), text);
            break;
        }
        QCOMPARE(o->sToSendText, text);
        QCOMPARE(o->OrderClass(), TOrderClass(kind));
        QCOMPARE(o->OrderStatus(), TOrderStatus::osUnExecuted);
        QCOMPARE(o->iSendedNum(), 0);
        // A search word is sent bare, without "AT+" or a line end.
        QCOMPARE(TSearchOrder::EncodeToSend("find"), QString("find"));
    }

    void findManagerCmd() {
        TOrders orders;
        // A query with the same word comes first, to show that the lookup goes by class and not by
        // word alone. Of the two manager orders the earlier one is found, and the case must match.
        orders.AddQuery("Z");
        TManagerOrder* first = orders.AddManager("Z");
        orders.AddManager("Z");
        QCOMPARE(orders.FindManagerCmd("Z"), first);
        QCOMPARE(orders.FindManagerCmd("z"), nullptr);
        QCOMPARE(orders.FindManagerCmd("RELD"), nullptr);
    }

    void queuedOrderOutlivesItsDeletion() {
        TOrders orders;
        TSaveOrder* ch = orders.AddSave("CH", "5");
        // The shared reference must be taken before the deletion. It alone keeps the order alive
        // once the list has dropped it, so a queue can still send the text.
        std::shared_ptr<TOrder> queued = orders.RefOf(ch);
        orders.DeleteClass(TOrderClass::ocSave);
        QCOMPARE(orders.Count(), 0);
        QCOMPARE(queued->sToSendText, QString("AT+CH=5\r\n"));
    }

    // Index 0 is the queried value and 1 the changed one. Any other index tried here reads the
    // default, and writing to 5 alters nothing: Value(-1) still gives "d".
    void paramIndexes() {
        TOdrParam p;
        p.sParamDef = "d";
        p.SetValue(0, "q");
        p.SetValue(1, "c");
        p.SetValue(5, "x");
        QCOMPARE(p.Value(-1), QString("d"));
        QCOMPARE(p.Value(0), QString("q"));
        QCOMPARE(p.Value(1), QString("c"));
        QCOMPARE(p.Value(5), QString("d"));
        QVERIFY(p.bIsChanged());
        p.sParamChanged = "q";
        QVERIFY(!p.bIsChanged());
        // The comparison with the queried "q" is case-sensitive, so "Q" counts as a change.
        p.sParamChanged = "Q";
        QVERIFY(p.bIsChanged());
    }

    void commaTextJoin_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList{} << "";
        // A single empty value is written as a pair of quotes, since an empty text already means
        // no values. With two, the comma is enough.
        QTest::newRow("one empty") << QStringList{""} << "\"\"";
        QTest::newRow("two empty") << QStringList{"", ""} << ",";
        QTest::newRow("plain") << QStringList{"1", "2"} << "1,2";
        QTest::newRow("space quoted") << QStringList{"a b", "c"} << "\"a b\",c";
        // Inner quotes are doubled and the whole is quoted, so say "hi" becomes "say ""hi""".
        QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
        QTest::newRow("comma quoted") << QStringList{"1,2"} << "\"1,2\"";
        QTest::newRow("tab quoted") << QStringList{"a\tb"} << "\"a\tb\"";
    }

    void commaTextJoin() {
        QFETCH(QStringList, values);
        QFETCH(QString, text);
        TOdrParams params;
        for (const QString& v : values)
            params.Add()->sParamChanged = v;
        QCOMPARE(params.sParamsChanged(), text);
    }

    // The number of items is fixed beforehand and the text only fills them: missing pieces leave
    // an empty value, surplus ones are dropped.
    void commaTextSpread_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("one value, two items") << 2 << "7" << QStringList{"7", ""};
        // Reading is more lenient than writing: the join would quote "a b", yet the unquoted form
        // is accepted as one value.
        QTest::newRow("spaces do not split") << 2 << "a b,c" << QStringList{"a b", "c"};
        QTest::newRow("quotes removed") << 2 << "\"x,\"\"y\"\"\",z" << QStringList{"x,\"y\"", "z"};
        QTest::newRow("extra pieces dropped") << 2 << "1,2,3" << QStringList{"1", "2"};
        QTest::newRow("trailing comma") << 3 << "1,2," << QStringList{"1", "2", ""};
        QTest::newRow("empty text") << 2 << "" << QStringList{"", ""};
    }

    void commaTextSpread() {
        QFETCH(int, items);
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        TOdrParams params;
        // Filled with "old" so that an item the text does not reach must be seen to be cleared,
        // not merely left alone.
        for (int i = 0; i < items; ++i)
            params.Add()->sParamChanged = "old";
        params.SetsParamsChanged(text);
        QStringList got;
        for (int i = 0; i < items; ++i)
            got.append(params.Items(i)->sParamChanged);
        QCOMPARE(got, values);
    }

    void changedFlagOfAList() {
        TOdrParams params;
        QVERIFY(!params.bIsParamsChanged());
        // Setting a text never adds items, so the caller has to build the list first.
        params.SetsParamsChanged("ignored"); // no items: nothing stored
        QCOMPARE(params.sParamsChanged(), QString());
        TOdrParam* a = params.Add();
        params.Add();
        QVERIFY(!params.bIsParamsChanged());
        // One differing item is enough to mark the whole list as changed; the second still equals
        // its queried value.
        a->sParamChanged = "1";
        QVERIFY(params.bIsParamsChanged());
    }
};

QTEST_GUILESS_MAIN(TstOrders)
#include "tst_orders.moc"
