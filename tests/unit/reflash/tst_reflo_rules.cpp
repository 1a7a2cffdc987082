// The rules of one module's network upgrade (TRefloMachine), driven by scripts of what a real LAN sends:
// read requests before the module's BOOTP request, twice, or from another address; other modules' BOOTP
// requests with another or the same firmware tag; the window closed meanwhile. Each row says which read
// requests were granted, how many BOOTP replies went out, what the three steps show and how the attempt
// ended. The upgrade-mode packet goes again while the module has not asked.

#include "../../common/uBootpSample.h"
#include "reflash/uRefloMachine.h"

#include <QtTest>

namespace {

// These constants describe one consistent upgrade: requests arrive at LocalIp on LocalInterface,
// and a reply must offer ModuleIp. Rows about strangers or other networks depart from it by a
// single value, such as interface 3 or peer 10.9.0.99.
const QString ModuleMac = QStringLiteral("02000A09000A");
const QString ModuleIp = QStringLiteral("10.9.0.10");
const QString LocalIp = QStringLiteral("10.9.0.1");
constexpr int LocalInterface = 2;
const QByteArray Tag = "R3XA";

// Puts the MAC at offset 28, where BOOTP keeps the client's hardware address, and the tag at 44.
// AsMac must be 12 hex digits and ATag four bytes: any other length would change the packet's 300
// bytes, and the callers dereference the parse result without a check.
QByteArray BootpRequest(const QString& AsMac, const QByteArray& ATag) {
    QByteArray b = ModuleBootpRequest();
    b.replace(28, 6, QByteArray::fromHex(AsMac.toLatin1()));
    b.replace(44, 4, ATag);
    return b;
}

TPeerInfo Peer(const QString& AsText) {
    return {AsText.section(':', 0, 0), static_cast<std::uint16_t>(AsText.section(':', 1).toUInt())};
}

// One attempt of the module above, driven line by line:
//   bootp MAC TAG [from IP:PORT] [on INTERFACE]   a BOOTP request (from 0.0.0.0:68 on the local network)
//   read IP:PORT                                  a TFTP read request
//   end IP:PORT ok|fail                           a transfer ended
//   wait SECONDS                                  time passes, the count-down ticks
//   close                                         the window closed
struct TScriptRun {
    TRefloMachine Machine;
    // The test's own clock. It starts at 0 and moves on "wait" lines, so a 40-second wait takes no
    // real time.
    qint64 iNowMs = 0;
    // Three entries must exist from the start, because Apply writes to them by index.
    QStringList Steps{"", "", ""}; // each step's text
    int iFailed = -1;              // the step that shows the failure mark
    QString sGrants;               // per read request: + granted, - refused
    int iReplies = 0;
    QStringList Refusals;
    QList<int> UpModeAt; // the seconds at which the upgrade-mode packet went out
    QStringList Notes;

    // Adds one answer of the machine to what a window would show by now. An answer lists the steps
    // to show anew; a step it does not list keeps its text. Every answer has to pass through here,
    // or the recorded texts, replies and send times fall behind the machine.
    void Apply(const TRefloMachine::TAnswer& A) {
        for (const TRefloMachine::TShow& s : A.Steps) {
            Steps[s.iIndex] = s.Step.sText;
            // The failure mark belongs to one step. Showing that step again without a failure
            // clears it; showing a different step leaves it alone.
            if (s.Step.bFailed)
                iFailed = s.iIndex;
            else if (iFailed == s.iIndex)
                iFailed = -1;
        }
        // Whole seconds: a packet sent at 7000 ms is recorded as 7.
        if (A.bSendUpMode) UpModeAt.append(static_cast<int>(iNowMs / 1000));
        if (!A.sNote.isEmpty()) Notes.append(A.sNote);
        if (A.BootpReply) {
            ++iReplies;
            // The reply is parsed back from its bytes, so the check covers what would go on the
            // wire. A failing QVERIFY leaves Apply but not its caller: the test is marked as
            // failed while the script runs on.
            const std::optional<TBootpPacket> reply = TBootpPacket::FromBytes(*A.BootpReply);
            QVERIFY(reply && reply->ucOp == 2 && reply->ulYIAddr == *WireIpv4(ModuleIp) &&
                    reply->ulSIAddr == *WireIpv4(LocalIp));
        }
    }

    // Begins the attempt at second 0 and returns whether the upgrade-mode packet was to be sent,
    // which the tests require before they run a script. That first packet is the leading 0 in the
    // "sentAt" lists.
    bool Start(bool AbNoChkMac) {
        TRefloMachine::TStart start;
        // The tag and "OXFW payload" make 4 + 12 = 16 bytes, the size given next to them.
        start.Image = {QStringLiteral("fw.bin"), Tag + "OXFW payload", 16, QString()};
        start.sMac = ModuleMac;
        start.sDevIp = ModuleIp;
        start.sSvrIp = LocalIp;
        start.iSvrInterface = LocalInterface;
        start.bNoChkMac = AbNoChkMac;
        const TRefloMachine::TAnswer a = Machine.Start(start, iNowMs);
        Apply(a);
        // Ticks at the same instant as the start, so a script without a "wait" line has also had
        // its count-down ticked, at the full 30 s.
        Apply(Machine.Tick(iNowMs));
        return a.bSendUpMode;
    }

    // Runs one script line. Words are split at single blanks and read by position, so a doubled
    // blank would shift them.
    void Run(const QString& AsLine) {
        const QStringList w = AsLine.split(' ');
        if (w[0] == "bootp") {
            TUdpBindingInfo arrival{LocalIp, 67, "0.0.0.0", 68, 0, LocalInterface};
            // Options follow the tag in pairs from word 3 on: in "bootp MAC TAG on 3", w[3] is
            // "on" and w[4] its value. A keyword at the end without a value is passed over.
            for (int i = 3; i + 1 < w.size(); i += 2) {
                if (w[i] == "from") {
                    arrival.sPeerIp = Peer(w[i + 1]).sPeerIp;
                    arrival.iPeerPort = Peer(w[i + 1]).iPeerPort;
                } else if (w[i] == "on") {
                    arrival.iInterfaceIndex = w[i + 1].toInt();
                }
            }
            const TBootpPacket request = *TBootpPacket::FromBytes(BootpRequest(w[1], w[2].toLatin1()));
            // As the server routes it with this upgrade the only one running.
            const TBootpRoute route = RouteBootp({Machine.Claim(request, arrival)});
            // The machine gets the request as its taker or as an observer. An observer must hear
            // of it too: that is how "MAC does not match" reaches step 2 although no reply goes
            // out.
            if (route.iTaker == 0 || route.Told.contains(0))
                Apply(Machine.BootpRequest(request, arrival, iNowMs));
        } else if (w[0] == "read") {
            const TRefloMachine::TAnswer a = Machine.ReadRequest(Peer(w[1]));
            // One sign per read request, in script order: "-+" means the first was refused and the
            // second granted.
            sGrants += a.bGrant ? '+' : '-';
            // The reason is empty for a request from an address that is not this upgrade's, so
            // there can be fewer reasons than refusals.
            if (!a.sWhy.isEmpty()) Refusals.append(a.sWhy);
            Apply(a);
        } else if (w[0] == "end") {
            // The peer's address and port tell the machine which transfer ended; the end of a
            // refused one must not decide the attempt.
            Apply(Machine.TransferEnded(w[2] == "ok", Peer(w[1])));
        } else if (w[0] == "wait") {
            // The clock jumps and ticks once: "wait 7" is a single tick at 7 s, not seven ticks.
            // The rows about late ticks depend on this.
            iNowMs += w[1].toInt() * 1000;
            Apply(Machine.Tick(iNowMs));
        } else if (w[0] == "close") {
            Apply(Machine.Close());
        } else {
            // A misspelt line fails the test; ignored, it would leave a row passing without the
            // event it is about.
            QFAIL(qPrintable("unknown script line: " + AsLine));
        }
    }
};

// The switch has no default, so a compiler can warn when an outcome is added without a text here.
QString OutcomeText(TRefloMachine::TOutcome A) {
    switch (A) {
    case TRefloMachine::TOutcome::roNone:
        return "running";
    case TRefloMachine::TOutcome::roSucceeded:
        return "success";
    case TRefloMachine::TOutcome::roFailed:
        return "failure";
    case TRefloMachine::TOutcome::roRefused:
        return "refused";
    case TRefloMachine::TOutcome::roClosed:
        return "closed";
    }
    return QString();
}

} // namespace

// Runs scripts against TRefloMachine without sockets or timers. Each row builds its own
// TScriptRun, so no clock, grant or step text carries over to the next.
class TstRefloRules : public QObject {
    Q_OBJECT

private slots:
    void accessRules_data() {
        QTest::addColumn<bool>("noChkMac"); // "不验证MAC" ticked
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("grants");
        QTest::addColumn<int>("replies");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("outcome");
        // "stranger" ends in a blank because each row appends the tag it needs.
        const QString own = "bootp " + ModuleMac + " R3XA", stranger = "bootp DEADBEEF0001 ";
        // Two ports at the module's address stand for two separate read requests. The "end" lines
        // below use the same ports to name the transfer they finish.
        const QString read = "read " + ModuleIp + ":2000", read2 = "read " + ModuleIp + ":2001";
        const QString end = "end " + ModuleIp + ":2000 ", end2 = "end " + ModuleIp + ":2001 ";
        const QString wait = "Please wait a moment", ok = "success";
        const QStringList done{ok, ok, ok};
        // Both reads are refused, and the reported end of one changes nothing: after 3 s the
        // count-down stands at 27 and the attempt still runs.
        QTest::newRow("read before BOOTP") << true << QStringList{read, read2, end + "ok", "wait 3"} << "--"
                                           << 0 << QStringList{"27s," + wait, "", ""} << -1 << "running";
        // An early refusal is not held against the module. After its BOOTP request the read from
        // port 2001 is granted; the end reported for port 2000 is ignored, and the one for 2001
        // brings the success.
        QTest::newRow("read before BOOTP, then the module's turn")
            << true << QStringList{read, own, read2, end + "ok", end2 + "ok"} << "-+" << 1 << done << -1
            << "success";
        // The refused second read reports a failure first, which must not spoil the granted
        // transfer from port 2000.
        QTest::newRow("second read") << true << QStringList{own, read, read2, end2 + "fail", end + "ok"}
                                     << "+-" << 1 << done << -1 << "success";
        // A refused stranger does not use up the single grant: the module's own read still gets
        // it.
        QTest::newRow("read from another address")
            << true
            << QStringList{own, "read 10.9.0.99:2000", "end 10.9.0.99:2000 fail", "read 10.9.0.10:2000",
                           end + "ok"}
            << "-+" << 1 << done << -1 << "success";
        QTest::newRow("stranger's BOOTP with a wrong tag")
            << true << QStringList{stranger + "XXXX", "wait 1"} << "" << 0
            << QStringList{"29s," + wait, "", ""} << -1 << "running";
        // Same request as in the row above, but with the MAC verified step 2 names the mismatch.
        // Step 1 keeps counting, as the module itself may still ask.
        QTest::newRow("stranger's BOOTP with a wrong tag, MAC verified")
            << false << QStringList{stranger + "XXXX", "wait 1"} << "" << 0
            << QStringList{"29s," + wait, "MAC does not match", ""} << -1 << "running";
        QTest::newRow("stranger's BOOTP with the right tag, then a read") // not verified: it is upgraded
            << true << QStringList{stranger + "R3XA", read, end + "ok"} << "+" << 1 << done << -1
            << "success";
        // Without a BOOTP reply the read is refused, although it comes from the module's address.
        QTest::newRow("stranger's BOOTP with the right tag, then a read, MAC verified")
            << false << QStringList{stranger + "R3XA", read} << "-" << 0
            << QStringList{"30s," + wait, "MAC does not match", ""} << -1 << "running";
        // The first request answered fixes the MAC. The two replies go to DEADBEEF0001, for its
        // first request and its repeat; the module itself and DEADBEEF0002 get none.
        QTest::newRow("stranger answered: the module itself is not, nor another stranger")
            << true << QStringList{stranger + "R3XA", own, "bootp DEADBEEF0002 R3XA", stranger + "R3XA", read}
            << "+" << 2 << QStringList{ok, ok, "Please wait patiently..."} << -1 << "running";
        // A wrong tag from the module's own MAC ends the attempt at once, so the correct request
        // and the read that follow change nothing. A stranger's wrong tag, as in the row further
        // up, leaves the attempt running.
        QTest::newRow("own BOOTP with a wrong tag")
            << true << QStringList{"bootp " + ModuleMac + " XXXX", own, read} << "-" << 0
            << QStringList{ok, "Firmware does not match: module XXXX, file R3XA", ""} << 1 << "failure";
        QTest::newRow("BOOTP from a module that has an address")
            << true << QStringList{own + " from 10.9.0.10:68", read} << "-" << 0
            << QStringList{"30s," + wait, "", ""} << -1 << "running";
        QTest::newRow("BOOTP from another network") << true << QStringList{own + " on 3", read} << "-" << 0
                                                    << QStringList{"30s," + wait, "", ""} << -1 << "running";
        // Three requests, two replies: the third comes after the read was granted.
        QTest::newRow("repeated BOOTP answered again, not once the file is on its way")
            << true << QStringList{own, own, read, own} << "+" << 2
            << QStringList{ok, ok, "Please wait patiently..."} << -1 << "running";
        // Closing is final: the later request, read and 40 s change neither the step texts nor the
        // outcome, so no timeout is reported.
        QTest::newRow("Esc while waiting") << true << QStringList{"close", own, read, "wait 40"} << "-" << 0
                                           << QStringList{"30s," + wait, "", ""} << -1 << "closed";
        // A transfer that ends well after the window closed does not turn "closed" into "success".
        QTest::newRow("Esc while transferring")
            << true << QStringList{own, read, "close", end + "ok"} << "+" << 1
            << QStringList{ok, ok, "Please wait patiently..."} << -1 << "closed";
        QTest::newRow("no BOOTP request in time")
            << true << QStringList{"wait 30", "wait 1", own} << "" << 0
            << QStringList{"Timeout30s,failure", "", ""} << 0 << "failure";
        // Step 2 has a time limit of its own, counted here from the BOOTP request at second 0. The
        // read at 31 s comes too late.
        QTest::newRow("no read request in time")
            << true << QStringList{own, "wait 31", read} << "-" << 1
            << QStringList{ok, "Timeout30s,failure", ""} << 1 << "failure";
        QTest::newRow("the granted transfer fails") << true << QStringList{own, read, end + "fail"} << "+"
                                                    << 1 << QStringList{ok, ok, "failure"} << 2 << "failure";
    }
    void accessRules() {
        QFETCH(bool, noChkMac);
        QFETCH(QStringList, script);
        TScriptRun run;
        QVERIFY(run.Start(noChkMac));
        for (const QString& line : script)
            run.Run(line);
        // QTEST compares with the current row's column of that name.
        QTEST(run.sGrants, "grants");
        QTEST(run.iReplies, "replies");
        QTEST(run.Steps, "steps");
        QTEST(run.iFailed, "failed");
        QTEST(OutcomeText(run.Machine.Outcome()), "outcome");
        // Every refusal of the module's own address says why.
        QVERIFY(run.Refusals.size() <= run.sGrants.count('-'));
        for (const QString& why : run.Refusals)
            QVERIFY(!why.isEmpty());
    }

    // The reasons a read request of the module's address is refused.
    void refusalsSayWhy() {
        TScriptRun run;
        QVERIFY(run.Start(true));
        run.Run("read 10.9.0.10:2000");
        run.Run("bootp " + ModuleMac + " R3XA");
        run.Run("read 10.9.0.10:2001");
        run.Run("read 10.9.0.10:2002");
        run.Run("read 10.9.0.99:2000"); // not this upgrade's: the server says why
        QCOMPARE(run.sGrants, QString("-+--"));
        QCOMPARE(run.Refusals, (QStringList{"the module's BOOTP request has not been answered yet",
                                            "the file goes once per upgrade, and 10.9.0.10:2001 has it"}));
    }

    // Until the module asks, the upgrade-mode packet goes again every 5 s (from the last one): a lost
    // datagram costs seconds, not the whole wait.
    void upgradeModePacketIsSentAgain_data() {
        QTest::addColumn<bool>("noChkMac");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<int>>("sentAt");
        const QString own = "bootp " + ModuleMac + " R3XA";
        // Ticks at 4, 5, 9 and 10 s; the packet goes at 5 and 10, and none is sent early.
        QTest::newRow("nobody asks") << true << QStringList{"wait 4", "wait 1", "wait 4", "wait 1"}
                                     << QList<int>{0, 5, 10};
        // The late packet at 7 s makes the next one due at 12, so the tick at 11 s sends nothing.
        // A fixed grid of 5 s would have sent one there.
        QTest::newRow("a late tick: 5 s after it")
            << true << QStringList{"wait 7", "wait 4", "wait 1"} << QList<int>{0, 7, 12};
        QTest::newRow("not after the module asked")
            << true << QStringList{"wait 5", own, "wait 5", "wait 5"} << QList<int>{0, 5};
        QTest::newRow("another module's request, MAC verified: the module has not asked")
            << false << QStringList{"bootp DEADBEEF0001 R3XA", "wait 5"} << QList<int>{0, 5};
        QTest::newRow("not after a tag mismatch ended it")
            << true << QStringList{"bootp " + ModuleMac + " XXXX", "wait 5", "wait 5"} << QList<int>{0};
        QTest::newRow("not after the window closed")
            << true << QStringList{"wait 5", "close", "wait 5"} << QList<int>{0, 5};
        // At exactly 30 s the step still runs and a packet goes out; by 31 s it has timed out, so
        // the tick at 36 s sends nothing.
        QTest::newRow("not after step 1 timed out")
            << true << QStringList{"wait 10", "wait 10", "wait 10", "wait 1", "wait 5"}
            << QList<int>{0, 10, 20, 30};
    }
    void upgradeModePacketIsSentAgain() {
        QFETCH(bool, noChkMac);
        QFETCH(QStringList, script);
        TScriptRun run;
        QVERIFY(run.Start(noChkMac));
        for (const QString& line : script)
            run.Run(line);
        QTEST(run.UpModeAt, "sentAt");
    }

    // Both tags, as outside bytes, in the step and in the note for the log.
    void aTagMismatchNamesBothTags() {
        TScriptRun run;
        QVERIFY(run.Start(true));
        const TUdpBindingInfo arrival{LocalIp, 67, "0.0.0.0", 68, 0, LocalInterface};
        // Holds a line break, a control byte and a byte above 0x7F. In the text they must appear
        // as \x0a, \x01 and \xff while the R stays readable, so a module's bytes cannot break a
        // log line.
        const QByteArray tag("R\n\x01\xff", 4);
        run.Apply(
            run.Machine.BootpRequest(*TBootpPacket::FromBytes(BootpRequest(ModuleMac, tag)), arrival, 0));
        const QString text = "Firmware does not match: module R\\x0a\\x01\\xff, file R3XA";
        QCOMPARE(run.Steps[1], text);
        QCOMPARE(run.iFailed, 1);
        // Exactly one note, with the same text as the step.
        QCOMPARE(run.Notes, QStringList{text});
    }

    void imagesThatCannotBeServed_data() {
        // Data and size are separate columns, so the limit of 16 MiB can be tested without a
        // buffer that large.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("why");
        QTest::newRow("empty") << QByteArray() << qint64(0)
                               << "fw.bin is shorter than the 4-byte firmware tag";
        QTest::newRow("3 bytes") << QByteArray("R3X") << qint64(3)
                                 << "fw.bin is shorter than the 4-byte firmware tag";
        QTest::newRow("only the tag")
            << QByteArray("R3XA") << qint64(4)
            << "fw.bin holds only the 4-byte firmware tag: there is nothing to send";
        QTest::newRow("5 bytes") << QByteArray("R3XA!") << qint64(5) << "";
        // The limit itself is still accepted; the next row, one byte more, is refused.
        QTest::newRow("16 MiB") << QByteArray() << TRefloMachine::MaxFileSize << "";
        QTest::newRow("one byte more, never read") << QByteArray() << TRefloMachine::MaxFileSize + 1
                                                   << "fw.bin is larger than 16 MiB: not a module's firmware";
    }
    void imagesThatCannotBeServed() {
        QFETCH(QByteArray, data);
        QFETCH(qint64, size);
        const QString why = TRefloMachine::ImageRefusal({"fw.bin", data, size, QString()});
        QTEST(why, "why");
        // A start with it is refused with the same reason, and nothing is sent.
        TRefloMachine m;
        TRefloMachine::TStart start;
        // The two 16 MiB rows carry no data, so Start gets eight filler bytes along with the
        // claimed size. Rows of up to 4 bytes keep their own data, since its length is what they
        // test.
        start.Image = {"fw.bin", data.isEmpty() && size > 4 ? QByteArray(8, 'x') : data, size, QString()};
        start.sMac = ModuleMac;
        start.sDevIp = ModuleIp;
        start.sSvrIp = LocalIp;
        start.iSvrInterface = LocalInterface;
        const TRefloMachine::TAnswer a = m.Start(start, 0);
        // An empty reason means the start goes through: the packet is to be sent and the machine
        // runs. With a reason, neither happens.
        QCOMPARE(a.bSendUpMode, why.isEmpty());
        QCOMPARE(a.sWhy, why);
        QCOMPARE(m.Running(), why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstRefloRules)
#include "tst_reflo_rules.moc"
