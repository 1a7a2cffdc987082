// The network firmware upgrade against simulated modules on the modules' host of a test network: the three
// steps of TRefloUpgrade (what the dialog and orvex-cli run), their failures with shortened durations, the
// count-down on an injected clock, two modules at once, and orvex-cli upgrade.

#include "../common/uCliProcess.h"
#include "../common/uUpgradeFixture.h"

#include "platform/uTftpPacket.h"
#include "reflash/uRefloUpgrade.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The tests count on three things about this image: its tag is R3XA, its header names V1.1.0, and
// 3017 bytes follow the 4-byte tag. Another image needs new expected captions, versions and byte
// count below.
const QString Sample = QStringLiteral(ORVEX_SOURCE_DIR "/tools/modsim/firmware/RN3X-A_V1.1.0.fw");

// Reads a 16-bit number in network byte order, as TFTP writes its opcodes and block numbers: bytes
// 01 02 give 0x0102, 258. The casts to quint8 keep a byte of 0x80 or more from being sign-extended
// where char is signed. The caller must make sure that AiAt + 1 lies within the array.
quint16 Word(const QByteArray& A, int AiAt) {
    return static_cast<quint16>((quint8(A[AiAt]) << 8) | quint8(A[AiAt + 1]));
}

// A TFTP read request from the modules' host out of the module's turn, as a LAN may send one.
struct TRogueRead {
    // Owned for the whole exchange: as long as the object lives, the port stays bound and the
    // transfer can be left open between Request() and Finish().
    std::unique_ptr<QUdpSocket> Socket;
    // The newest answer. Finish() takes from it both the block number to acknowledge and the
    // sender's address and port, because a TFTP server carries on a transfer from another port
    // than 69.
    QNetworkDatagram Last;
    // The file's bytes so far, without the 4-byte header of each data packet. Request() sets it
    // from the first block and Finish() appends the rest.
    QByteArray Received;

    // Waits up to 5 s for a datagram with the event loop running, which the server needs as it
    // lives in this same process. A timeout leaves an invalid Last and returns false.
    bool Next() {
        // The result of the wait is not used: the next statement asks the socket again, which
        // covers both a datagram that was already there and one that came during the wait.
        if (!Socket->hasPendingDatagrams()) [[maybe_unused]]
            const bool arrived = QTest::qWaitFor([&] { return Socket->hasPendingDatagrams(); }, 5000);
        Last = Socket->hasPendingDatagrams() ? Socket->receiveDatagram() : QNetworkDatagram();
        return Last.isValid();
    }
    // True when the server sent the first block, false for an error packet (or no answer).
    bool Request(const QString& AsFrom) {
        // Bound to an address of the modules' host, so that the server sees the request come from
        // that module. Without a socket the read counts as not granted.
        Socket = ModulesHostUdp(AsFrom);
        if (!Socket) return false;
        // The length is given because the request contains zero bytes, at which a plain C string
        // would end: 2 for the opcode, 12 for the name, 1, 5 for the mode and 1 make 21. The
        // literal is split after \x01 since the f of the file name would otherwise be read as a
        // further hex digit.
        Socket->writeDatagram(QByteArray("\x00\x01"
                                         "firmware.bin\0octet\0",
                                         21),
                              QHostAddress(TestNet::ToolIp()), 69);
        // Opcode 3 is a data packet; a refusal comes as an error packet with another opcode.
        // Next() has to succeed first, as Word() needs a datagram to read from.
        if (!Next() || Word(Last.data(), 0) != 3) return false;
        Received = Last.data().mid(4);
        return true;
    }
    // Acknowledges every block up to the last.
    bool Finish() {
        // Requires a Request() that returned true, so that Last holds the first block and Received
        // already contains it.
        for (;;) {
            // The acknowledgement goes out before the check for the last block, so the final block
            // is acknowledged too and the server can count the transfer as complete.
            Socket->writeDatagram(TftpAckPacket(Word(Last.data(), 2)), Last.senderAddress(),
                                  Last.senderPort());
            // A packet with fewer than 512 data bytes ends the transfer. With the sample's 3017
            // bytes, five full blocks carry 2560 and the sixth carries 457, a datagram of 461
            // bytes, which is below 516.
            if (Last.data().size() < 4 + 512) return true;
            if (!Next() || Word(Last.data(), 0) != 3) return false;
            Received += Last.data().mid(4);
        }
    }
};

} // namespace

// Each test starts simulated modules, lets Search() fill found with the devices that answered, and
// starts TRefloUpgrade objects on the one server svr of the fixture. Start() only begins the work;
// the steps advance while the event loop runs, so the tests wait with QTRY macros until
// GetbEnable() turns false and then compare captions and the version the module itself reports.
class TstUpgrade : public QObject, TUpgradeFixture {
    Q_OBJECT

    std::unique_ptr<TRefloUpgrade> Upgrade(TRefloTiming ATiming = ShortTiming(), bool AbNoChkMac = true) {
        // The upgrades of a test share the server by pointer, which is what lets several run side
        // by side on it. By default the MAC is not checked and the step durations are short.
        auto up = std::make_unique<TRefloUpgrade>(svr, ATiming);
        up->SetbNoChkMac(AbNoChkMac);
        return up;
    }
    // Passes on what the search learned about the device: its MAC, its address and the local
    // address it was reached from. False means refused, with the reason in Refusal().
    bool Start(TRefloUpgrade& AUp, TDevice* ADev, const QString& AsFile) {
        return AUp.Start(AsFile, ADev->DsMac, ADev->BindPeerIP(), ADev->BindIP());
    }
    // The step's title with its state in brackets, such as "1. Enter upgrade state(success)". A
    // step that has not been reached gives the bare title, equal to StepBaseText().
    static QString Caption(const TRefloUpgrade& AUp, int AiStep) {
        return TRefloUpgrade::StepCaption(AiStep, AUp.Step(AiStep).sText);
    }

private slots:
    // A skip here makes Qt Test pass over the whole class, so on a computer without the test
    // network nothing fails.
    void initTestCase() {
        const QString reason = TestNet::SkipReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
        QVERIFY(dir.isValid());
    }
    // Runs before each test function and also before each data row, so a row starts with a server
    // of its own and not with one left by the row before.
    void init() { MakeServer(); }
    void cleanup() { ResetFixture(); }

    // The whole way with the MAC check on: search, upgrade, the version asked again, then a
    // restart of the module on its saved state.
    void aModuleIsUpgradedAndReportsTheFilesVersion() {
        const QString state = dir.filePath("module.json");
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--verbose", "--state", state});
        QVERIFY(sim.Ok());
        Search(1);
        QCOMPARE(found[0]->DsVer, QString("V1.0.5"));
        auto up = Upgrade(ShortTiming(), false);
        QList<int> steps;
        // Registered before Start() so that no step event is missed. Count-down texts are left out
        // because their number depends on timing; what remains is the fixed sequence compared
        // below.
        up->RegisterOnStep([&](int i, const TRefloUpgrade::TStep& s) {
            if (!s.sText.isEmpty() && !s.bCountDown) steps.append(i);
        });
        QVERIFY(Start(*up, found[0], Sample));
        // Still running although Start() has returned: the exchange with the module takes place
        // inside the wait that follows.
        QVERIFY(up->GetbEnable());
        QTRY_VERIFY_WITH_TIMEOUT(!up->GetbEnable(), 10000);
        QCOMPARE(Caption(*up, 0), QString("1. Enter upgrade state(success)"));
        QCOMPARE(Caption(*up, 1), QString("2. Verify upgrade info(success)"));
        QCOMPARE(Caption(*up, 2), QString("3. Transfer the file(success)"));
        QCOMPARE(steps, (QList<int>{0, 1, 2, 2})); // step 3 shows "Please wait patiently..." first
        QVERIFY(up->bSucceeded());
        QCOMPARE(Version(found[0]), QString("V1.1.0"));
        // The module received the file from its fifth byte: the header line, then the payload.
        QVERIFY2(sim.Stderr().contains("3017 bytes received, firmware V1.1.0 installed"),
                 sim.Stderr().constData());
        // The module's own account of the BOOTP reply: it was given its own address and this
        // computer as the server to fetch from.
        QVERIFY(sim.Stderr().contains("address " + TestNet::ModuleIp().toLatin1() + ", server " +
                                      TestNet::ToolIp().toLatin1()));
        QVERIFY2(LogText().contains("Request file firmware.bin"), qPrintable(LogText()));
        QVERIFY(LogText().contains("firmware upgrade success"));

        // The module keeps the version: restarted on its state file, it answers the search with it.
        QVERIFY(sim.Stop());
        // Read after the simulator has stopped, so what is checked is what the module left behind
        // on disk.
        QFile file(state);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object()["version"].toString(), QString("V1.1.0"));
        TModsimUdp again({"--model", "1", "--addr", TestNet::ModuleIp(), "--state", state});
        QVERIFY(again.Ok());
        // A new search is needed: the version in found comes from the answer to the search, and
        // the first one was made before the upgrade.
        Search(1);
        QCOMPARE(found[0]->DsVer, QString("V1.1.0"));
    }

    void countDownShows30FirstAndTimesOutAfter31Seconds() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "silent"});
        QVERIFY(sim.Ok());
        Search(1);
        // Milliseconds, moved by hand. The upgrade reads this clock through the lambda, so 31
        // seconds of count-down take no real waiting.
        qint64 now = 1000;
        TRefloUpgrade up(svr, {}, [&now] { return now; });
        // With the timer stopped, the explicit Tick() calls decide when the caption is renewed,
        // and no stray tick falls between a change of the clock and its check.
        up.TickTimer().stop();
        QVERIFY(Start(up, found[0], Sample));
        now += 700; // the timer runs on its own: its first tick comes within the first second
        up.Tick();
        QCOMPARE(Caption(up, 0), QString("1. Enter upgrade state(30s,Please wait a moment)"));
        QVERIFY(up.Step(0).bCountDown);
        // 25.7 s since the start: the caption shows 30 less the whole seconds passed, 30 - 25 = 5.
        now += 25000;
        up.Tick();
        QCOMPARE(Caption(up, 0), QString("1. Enter upgrade state(5s,Please wait a moment)"));
        // At 30.7 s the caption reaches 0 but the upgrade still runs; the failure comes only with
        // the 31st whole second, so that 30 and 0 are both shown.
        now += 5000; // 30.7 s
        up.Tick();
        QCOMPARE(Caption(up, 0), QString("1. Enter upgrade state(0s,Please wait a moment)"));
        QVERIFY(up.GetbEnable());
        now += 1000; // 31.7 s
        up.Tick();
        QCOMPARE(Caption(up, 0), QString("1. Enter upgrade state(Timeout30s,failure)"));
        QVERIFY(up.Step(0).bFailed);
        QVERIFY(!up.GetbEnable());
        now += 5000;
        up.Tick(); // stopped: nothing changes
        QCOMPARE(Caption(up, 0), QString("1. Enter upgrade state(Timeout30s,failure)"));
    }

    void failures_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("noChkMac");
        QTest::addColumn<QString>("file");         // "": the sample image
        QTest::addColumn<QStringList>("captions"); // "*": whatever the count-down shows
        // Index of the step that must be marked as failed, counted from 0; -1 when the upgrade is
        // to succeed, which matches no index.
        QTest::addColumn<int>("failedStep");
        QTest::addColumn<QString>("logged"); // what the log says about it; {ip}: the module's address
        const QString s1 = "1. Enter upgrade state", s2 = "2. Verify upgrade info",
                      s3 = "3. Transfer the file";
        QTest::newRow("no BOOTP request") << QStringList{"--upgrade-fault", "silent"} << true << ""
                                          << QStringList{s1 + "(Timeout30s,failure)", s2, s3} << 0 << "";
        QTest::newRow("no read request") << QStringList{"--upgrade-fault", "no-fetch"} << true << ""
                                         << QStringList{s1 + "(success)", s2 + "(Timeout30s,failure)", s3}
                                         << 1 << ": for the upgrade of {ip}";
        // The module names its tag in the BOOTP request, so step 1 has succeeded when the
        // comparison with the file's tag fails step 2. Step 3 is not reached and keeps its bare
        // title.
        QTest::newRow("tag mismatch")
            << QStringList{"--upgrade-tag", "R52B"} << true << ""
            << QStringList{s1 + "(success)", s2 + "(Firmware does not match: module R52B, file R3XA)", s3}
            << 1 << "]\nFirmware does not match: module R52B, file R3XA";
        // The failure comes after the read was granted, hence two successful steps before the
        // failed one.
        QTest::newRow("transfer aborted")
            << QStringList{"--upgrade-fault", "abort"} << true << ""
            << QStringList{s1 + "(success)", s2 + "(success)", s3 + "(failure)"} << 2 << "";
        // The request carries another MAC than the search answer: shown, the upgrade goes on until step 1
        // times out; without the MAC check the same module is upgraded.
        QTest::newRow("MAC mismatch")
            << QStringList{"--upgrade-fault", "other-mac"} << false << ""
            << QStringList{s1 + "(Timeout30s,failure)", s2 + "(MAC does not match)", s3} << 0
            << ": ignored, its MAC is not the module's";
        QTest::newRow("other MAC, not checked")
            << QStringList{"--upgrade-fault", "other-mac"} << true << ""
            << QStringList{s1 + "(success)", s2 + "(success)", s3 + "(success)"} << -1
            << ": for the upgrade of {ip}";
    }
    // Runs one upgrade per row against a simulator with the row's fault, then checks three sides
    // of the result: the captions and failure marks, the version on the module, and the log.
    void failures() {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, noChkMac);
        QFETCH(QString, file);
        QFETCH(QStringList, captions);
        QFETCH(int, failedStep);
        TModsimUdp sim(QStringList{"--model", "1", "--addr", TestNet::ModuleIp(), "--verbose"} + simArgs);
        QVERIFY(sim.Ok());
        Search(1);
        auto up = Upgrade(ShortTiming(), noChkMac);
        bool macShownWhileRunning = false;
        // The final captions can't tell when the MAC message appeared. The event records whether
        // it came while the upgrade still ran and without marking step 2 as failed.
        up->RegisterOnStep([&](int i, const TRefloUpgrade::TStep& s) {
            if (i == 1 && s.sText == "MAC does not match")
                macShownWhileRunning = !s.bFailed && up->GetbEnable();
        });
        QVERIFY(Start(*up, found[0], file.isEmpty() ? Sample : RawFile("short.bin", file.toLatin1())));
        QTRY_VERIFY_WITH_TIMEOUT(!up->GetbEnable(), 10000);
        // Besides the captions, each step's failure mark is compared, so a second step wrongly
        // marked is noticed as well. In the MAC mismatch row the message stands at step 2 while
        // step 1 carries the mark.
        for (int i = 0; i < TRefloUpgrade::StepCount; ++i) {
            if (captions[i] != "*") QCOMPARE(Caption(*up, i), captions[i]);
            QCOMPARE(up->Step(i).bFailed, i == failedStep);
        }
        // currentDataTag() returns a char pointer; QLatin1String makes this a comparison of the
        // text and not of addresses.
        if (QTest::currentDataTag() == QLatin1String("MAC mismatch")) QVERIFY(macShownWhileRunning);
        // Asked of the module over the network, not taken from the upgrade object: after a failure
        // it must still run V1.0.5.
        QCOMPARE(Version(found[0]), QString(failedStep < 0 ? "V1.1.0" : "V1.0.5"));
        QFETCH(QString, logged);
        // The data function writes the placeholder, and the module's address is put in here before
        // the log is searched.
        logged.replace("{ip}", TestNet::ModuleIp());
        QVERIFY2(LogText().contains(logged), qPrintable(LogText()));
    }

    void startIsRefused_data() {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("devIp");
        QTest::addColumn<QString>("svrIp");
        QTest::addColumn<QByteArray>("file"); // null: no file; "huge": one byte over the limit
        QTest::addColumn<QString>("why");
        const QByteArray good("R3XA....");
        QTest::newRow("file of 3 bytes") << ""
                                         << ""
                                         << "" << QByteArray("R3X") << "shorter than the 4-byte firmware tag";
        // Exactly as long as the tag, so it passes the check for a file that is too short and is
        // refused for a reason of its own: nothing remains once the tag is taken off.
        QTest::newRow("file of 4 bytes: only the tag")
            << ""
            << ""
            << "" << QByteArray("R3XA")
            << "refused.bin holds only the 4-byte firmware tag: there is nothing to send";
        QTest::newRow("file over 16 MiB") << ""
                                          << ""
                                          << "" << QByteArray("huge") << "is larger than 16 MiB";
        // A null array, as opposed to an empty one, makes the test use a path at which no file was
        // created.
        QTest::newRow("no file") << ""
                                 << ""
                                 << "" << QByteArray() << "no such file";
        QTest::newRow("MAC of 11 digits") << "02000A09000"
                                          << ""
                                          << "" << good << "not 12 hex digits";
        QTest::newRow("device IP not dotted") << ""
                                              << "10.9.0"
                                              << "" << good << "not a dotted IPv4 address: 10.9.0";
        QTest::newRow("local address not this computer's")
            << ""
            << ""
            << "10.9.0.99" << good << "the local address 10.9.0.99 is not an address of this computer";
    }
    // Tries one bad argument at a time and checks that a refusal leaves no trace: no running
    // upgrade, no changed caption, no active server and no packet to the module.
    void startIsRefused() {
        QFETCH(QString, mac);
        QFETCH(QString, devIp);
        QFETCH(QString, svrIp);
        QFETCH(QByteArray, file);
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--verbose"});
        QVERIFY(sim.Ok());
        Search(1);
        auto up = Upgrade();
        QString path = file.isNull() ? dir.filePath("missing.bin") : RawFile("refused.bin", file);
        // RawFile() has written the four letters of the marker; resizing brings the file to one
        // byte more than the largest size accepted, 16777217 for 16 MiB.
        if (file == "huge") {
            QFile huge(path); // sparse: costs no disk
            QVERIFY(huge.resize(TRefloMachine::MaxFileSize + 1));
        }
        // What a row leaves empty is taken from the module found, so the row's own value is the
        // only reason for the refusal.
        QVERIFY(!up->Start(path, mac.isEmpty() ? found[0]->DsMac : mac,
                           devIp.isEmpty() ? found[0]->BindPeerIP() : devIp,
                           svrIp.isEmpty() ? found[0]->BindIP() : svrIp));
        QVERIFY(!up->GetbEnable());
        QFETCH(QString, why);
        QVERIFY2(up->Refusal().contains(why), qPrintable(up->Refusal()));
        for (int i = 0; i < TRefloUpgrade::StepCount; ++i)
            QCOMPARE(Caption(*up, i), TRefloUpgrade::StepBaseText(i));
        QVERIFY(!svr->GetbServerActive()); // started for the attempt, stopped with its refusal
        // An absence can only be checked after some time: a packet sent by mistake would need a
        // moment to reach the simulator and show in its output.
        QTest::qWait(300);
        QVERIFY(!sim.Stderr().contains("upgrade mode")); // no upgrade-mode packet went out
    }

    // The access rules against the real server, with the module simulated and reads out of turn from the
    // modules' host: o from the module's address, h the same but held open until the others are done, x from
    // another module's address.
    void accessRulesOnTheWire_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("answered"); // the reads come after the module's BOOTP request was answered
        QTest::addColumn<QString>("reads");
        // One sign per read in the order made: + when the first block came, - when it did not.
        QTest::addColumn<QString>("grants");
        QTest::addColumn<QString>("logged"); // the reason the log gives for the refused read
        QTest::addColumn<bool>("success");
        // The silent module sends no BOOTP request, so neither read is allowed, and the upgrade
        // goes on counting down.
        QTest::newRow("read before BOOTP")
            << "silent" << false << "oo"
            << "--"
            << "read request refused: the module's BOOTP request has not been answered" << false;
        // The first read is granted and left open after its first block, so the second one arrives
        // in the middle of a transfer. It is refused without disturbing the first, which then
        // completes.
        QTest::newRow("second read") << "no-fetch" << true << "ho"
                                     << "+-"
                                     << "read request refused: the file goes once per upgrade, and " << true;
        // The refused read from the wrong address must not use up the single grant: the module's
        // own address is still served afterwards.
        QTest::newRow("read from another address")
            << "no-fetch" << true << "xo"
            << "-+"
            << "read request refused: no upgrade waits for " + TestNet::ModuleIp(1) << true;
    }
    void accessRulesOnTheWire() {
        QFETCH(QString, fault);
        QFETCH(QString, reads);
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", fault});
        QVERIFY(sim.Ok());
        Search(1);
        // The default step duration instead of the short one, so that the step does not time out
        // while the reads are being made.
        auto up = Upgrade({TRefloTiming::DefaultStepSeconds, 200});
        QVERIFY(Start(*up, found[0], Sample));
        QFETCH(bool, answered);
        // The no-fetch module sends its BOOTP request but never reads the file, so the test's
        // reads take the place of the module's and there is no competing one.
        if (answered) QTRY_COMPARE(Caption(*up, 0), QString("1. Enter upgrade state(success)"));
        QString grants;
        // Owns the reads left open; without it their sockets would close at the end of the loop
        // pass and the transfer could not be finished later.
        std::vector<std::unique_ptr<TRogueRead>> held;
        QByteArray received;
        for (const QChar c : reads) {
            auto read = std::make_unique<TRogueRead>();
            const bool granted = read->Request(TestNet::ModuleIp(c == 'x' ? 1 : 0));
            grants += granted ? '+' : '-';
            if (granted && c == 'h') {
                held.push_back(std::move(read));
            } else if (granted) {
                // Finished at once, unlike an h read, whose remaining blocks are fetched only
                // after the loop.
                QVERIFY(read->Finish());
                received = read->Received;
            }
        }
        for (const auto& read : held) {
            QVERIFY(read->Finish());
            received = read->Received;
        }
        // Compared after the held reads are finished, so the string covers the whole sequence:
        // "ho" must give "+-".
        QTEST(grants, "grants");
        QFETCH(QString, logged);
        QVERIFY2(LogText().contains(logged), qPrintable(LogText()));
        QFETCH(bool, success);
        if (!success) {
            QTest::qWait(300);
            QVERIFY(up->GetbEnable()); // a refused read ends nothing and marks no step
            QVERIFY(up->Step(0).bCountDown);
            QCOMPARE(Caption(*up, 1), TRefloUpgrade::StepBaseText(1));
            QCOMPARE(Caption(*up, 2), TRefloUpgrade::StepBaseText(2));
            return;
        }
        // The last block has been acknowledged, but the server learns of it only when the event
        // loop runs again.
        QTRY_VERIFY(!up->GetbEnable());
        QVERIFY(up->bSucceeded());
        for (int i = 0; i < TRefloUpgrade::StepCount; ++i)
            QVERIFY(Caption(*up, i).endsWith("(success)"));
        QFile file(Sample);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The tag serves for the comparison with the module and is not sent: the bytes received
        // are the file from its fifth byte on.
        QCOMPARE(received, file.readAll().mid(TRefloUpgrade::TagSize));
    }

    // A module still in its boot loader with another firmware asks for an address while an upgrade waits (the
    // MAC not verified): it gets no answer, and the upgrade goes on waiting for its own module.
    void aStrangersBootpWithAnotherTagIsIgnored() {
        // The stranger sits at the second module address and reports a tag that differs from the
        // file's R3XA. As the one module that answers the search, it is found[0].
        TModsimUdp stranger(
            {"--model", "1", "--addr", TestNet::ModuleIp(1), "--upgrade-tag", "XXXX", "--verbose"});
        QVERIFY(stranger.Ok());
        Search(1);
        auto up = Upgrade({TRefloTiming::DefaultStepSeconds, 200}, true);
        // The upgrade waits for the first module address, where no simulator runs, and for a MAC
        // that is not the stranger's. With the MAC check off, the tag is what keeps the stranger
        // out.
        QVERIFY(up->Start(Sample, "02000A0900FE", TestNet::ModuleIp(0), TestNet::ToolIp()));
        // Sent directly through the server and not by an upgrade, to make the stranger ask for an
        // address while the upgrade waits for another module.
        QVERIFY(svr->TurnToUpMode(found[0]->DsMac, found[0]->BindPeerIP(), found[0]->BindIP()));
        // One line: MAC, transaction id, tag, sender and arrival, the addresses it carries, what became of
        // it.
        const QRegularExpression ignored(
            "^request of " + found[0]->DsMac +
                ", xid 0x[0-9a-f]{8}, firmware tag XXXX, from 0\\.0\\.0\\.0:68 on " +
                QRegularExpression::escape(TestNet::ToolIp()) +
                " \\(client "
                "0\\.0\\.0\\.0, your 0\\.0\\.0\\.0, server 0\\.0\\.0\\.0\\): ignored, its firmware tag is "
                "not the file's$",
            QRegularExpression::MultilineOption);
        // Waits for the log line first; the checks after it would also hold if the stranger's
        // request had not arrived yet.
        QTRY_VERIFY2(LogText().contains(ignored), qPrintable(LogText()));
        QVERIFY(up->GetbEnable());
        QCOMPARE(Caption(*up, 1), TRefloUpgrade::StepBaseText(1));
        QVERIFY(!up->Step(1).bFailed);
        QVERIFY(!stranger.Stderr().contains("BOOTP reply"));
    }

    // The bytes served are the bytes checked at the start: a file replaced on disk afterwards changes
    // nothing.
    void theFileServedIsTheOneReadAtTheStart() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp()});
        QVERIFY(sim.Ok());
        Search(1);
        const QString file = FirmwareFile("fw.fw", "R3XA", "V1.2.0");
        auto up = Upgrade(TRefloTiming{});
        QVERIFY(Start(*up, found[0], file));
        // The replacement differs in tag and version, so reading the file again would show either
        // as a tag mismatch in step 2 or as V9.9.9 on the module.
        FirmwareFile("fw.fw", "R52B", "V9.9.9"); // before the module has asked: nothing ran meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!up->GetbEnable(), 10000);
        QVERIFY(up->bSucceeded());
        QCOMPARE(Version(found[0]), QString("V1.2.0"));
    }

    void twoModulesAtOnceEachGetTheirOwnAddressAndFile() {
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp(), "--verbose"}, 2);
        QVERIFY(sim.Ok());
        Search(2);
        // The two files carry the same tag but different versions, so a mix-up would not fail any
        // step and shows only in the versions reported at the end.
        const QString fileA = FirmwareFile("a.fw", "R3XA", "V1.1.0");
        const QString fileB = FirmwareFile("b.fw", "R3XA", "V1.2.0", 5000);
        auto upA = Upgrade(TRefloTiming{}); // MAC checks off in both
        auto upB = Upgrade(TRefloTiming{});
        QVERIFY(Start(*upA, found[0], fileA));
        QVERIFY(Start(*upB, found[1], fileB));
        // A third upgrade of the first module's address is refused while the first runs.
        auto third = Upgrade();
        // One upgrade per module address: the refusal names the address, and the two running
        // upgrades must still succeed after it.
        QVERIFY(!Start(*third, found[0], fileB));
        QCOMPARE(third->Refusal(), "another upgrade works on " + TestNet::ModuleIp());
        QTRY_VERIFY_WITH_TIMEOUT(!upA->GetbEnable() && !upB->GetbEnable(), 15000);
        QVERIFY(upA->bSucceeded() && upB->bSucceeded());
        QCOMPARE(Version(found[0]), QString("V1.1.0"));
        QCOMPARE(Version(found[1]), QString("V1.2.0"));
        const QByteArray err = sim.Stderr();
        // Ties each MAC to its address in the simulator's output: replies given to the wrong
        // module would not match, even though both upgrades run with the MAC check off.
        for (int i = 0; i < 2; ++i) {
            const QByteArray who = sim.Mac(i).toLatin1() + " upgrade: BOOTP reply from " +
                                   TestNet::ToolIp().toLatin1() + ": address " +
                                   TestNet::ModuleIp(i).toLatin1();
            QVERIFY2(err.contains(who), err.constData());
        }
        QVERIFY(!err.contains("not the module's"));
    }

    void aServerThatCannotBindEndsNothingHangs() {
        // Takes UDP port 67, on which the server listens for BOOTP requests, and does not share
        // it. It stays in scope to the end, so the command line run below meets the occupied port
        // as well.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 67, QAbstractSocket::DontShareAddress));
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp()});
        QVERIFY(sim.Ok());
        Search(1);
        auto up = Upgrade();
        QVERIFY(!Start(*up, found[0], Sample));
        QVERIFY(!up->GetbEnable());
        QVERIFY(!svr->GetbServerActive());
        // The process named as the holder is the test itself, because the socket above belongs to
        // it.
        QVERIFY2(LogText().contains(QString("Port is occupied\r\nPort: 67\r\nProcess ID: %1")
                                        .arg(QCoreApplication::applicationPid())),
                 qPrintable(LogText()));

        trx.reset(); // the command line searches from the same port
        const TCliRun cli = RunCli({"upgrade", "--all", "--file", Sample, "--reboot-ms", "0"});
        // Exit status 2 stands for an upgrade that could not begin, as opposed to 1 for one in
        // which a module failed.
        QCOMPARE(cli.iExit, 2);
        QVERIFY2(cli.Err.contains("Port is occupied") && cli.Err.contains("could not start"),
                 cli.Err.constData());
    }

    void cliUpgradesEveryModuleAndSaysSo() {
        TModsimUdp sim({"--model", "1", "--fleet", "2", "--addr", TestNet::ModuleIp()}, 2);
        QVERIFY(sim.Ok());
        // One at a time: the second starts when the first has ended.
        const TCliRun run = RunCli({"upgrade", "--all", "--file", Sample, "--reboot-ms", "0", "--tick-ms",
                                    "200", "--parallel", "1"});
        QVERIFY2(run.iExit == 0, run.Out + run.Err);
        const QString out = QString::fromUtf8(run.Out);
        for (int i = 0; i < 2; ++i) {
            const QString who = sim.Mac(i) + ' ' + TestNet::ModuleIp(i);
            for (const QString line :
                 {"upgrade started", "1. Enter upgrade state(success)", "2. Verify upgrade info(success)",
                  "3. Transfer the file(success)", "success: version V1.0.5 -> V1.1.0"})
                QVERIFY2(out.contains(who + ' ' + line), run.Out.constData());
        }
        // The order in the output proves that the two did not overlap. indexOf() gives -1 for a
        // missing text, but the loop above has already made sure that both lines are there.
        QVERIFY(out.indexOf(sim.Mac(0) + ' ' + TestNet::ModuleIp(0) + " 3. Transfer the file(success)") <
                out.indexOf(sim.Mac(1) + ' ' + TestNet::ModuleIp(1) + " upgrade started"));
        // Once more, as JSON: the modules have the version already, and it is the file's: success again.
        const TCliRun json = RunCli({"upgrade", "--mac", sim.Mac(1).toLower(), "--file", Sample, "--json",
                                     "--reboot-ms", "0", "--tick-ms", "200"});
        QCOMPARE(json.iExit, 0);
        // The whole standard output has to be one JSON document; any progress text mixed into it
        // would make the parse fail and leave root empty.
        const QJsonObject root = QJsonDocument::fromJson(json.Out).object();
        QCOMPARE(root["expected_version"].toString(), QString("V1.1.0"));
        const QJsonArray devices = root["devices"].toArray();
        QCOMPARE(devices.size(), 1);
        // The MAC was given in lower case and comes back in the form the module reports, so the
        // option does not depend on the case.
        QCOMPARE(devices[0]["mac"].toString(), sim.Mac(1));
        QCOMPARE(devices[0]["version"].toString(), QString("V1.1.0"));
        QCOMPARE(devices[0]["result"].toString(), QString("success"));
        QCOMPARE(devices[0]["steps"].toArray()[2].toString(), QString("3. Transfer the file(success)"));
    }

    void cliSaysWhenAModuleDoesNotComeAlong() {
        TModsimUdp sim({"--model", "1", "--addr", TestNet::ModuleIp(), "--upgrade-fault", "silent"});
        QVERIFY(sim.Ok());
        const TCliRun run =
            RunCli({"upgrade", "--mac", sim.Mac(), "--file", Sample, "--step-s", "1", "--reboot-ms", "0"});
        QCOMPARE(run.iExit, 1);
        // The caption names the duration set by --step-s, 1 s here, where the default gives
        // Timeout30s.
        QVERIFY2(run.Out.contains("1. Enter upgrade state(Timeout1s,failure)"), run.Out.constData());
        QVERIFY(QString::fromUtf8(run.Out).contains(sim.Mac() + ' ' + TestNet::ModuleIp() + " failure"));
        QVERIFY(run.iMs < 10000);
        // The statuses side by side: 1 when no module answers to the MAC, 2 when the file does not
        // exist or neither --mac nor --all says which modules are meant.
        QCOMPARE(RunCli({"upgrade", "--mac", "0011223344AB", "--file", Sample}).iExit, 1); // nobody answers
        QCOMPARE(RunCli({"upgrade", "--all", "--file", dir.filePath("none.fw")}).iExit, 2);
        QCOMPARE(RunCli({"upgrade", "--file", Sample}).iExit, 2);
    }

    // One module of three never fetches the file: the other two are reported as they finish, it fails by
    // its step, and the exit status says so.
    void cliReportsEachModuleOfAMixedFleet() {
        const QString faulty =
            QStringLiteral("0200%1")
                .arg(QHostAddress(TestNet::ModuleIp(1)).toIPv4Address(), 8, 16, QLatin1Char('0'))
                .toUpper();
        TModsimUdp sim({"--model", "1", "--fleet", "3", "--addr", TestNet::ModuleIp(), "--upgrade-fault",
                        "no-fetch", "--fault-mac", faulty},
                       3);
        QVERIFY(sim.Ok());
        QCOMPARE(sim.Mac(1), faulty);
        const TCliRun run = RunCli({"upgrade", "--all", "--file", Sample, "--json", "--step-s", "1",
                                    "--reboot-ms", "50", "--tick-ms", "200"});
        QCOMPARE(run.iExit, 1);
        const QString progress = QString::fromUtf8(run.Err);
        const QString who = faulty + ' ' + TestNet::ModuleIp(1);
        // Both lines in one text: the module's result must follow directly on the step that failed
        // it.
        QVERIFY2(progress.contains(who + " 2. Verify upgrade info(Timeout1s,failure)\n" + who + " failure\n"),
                 run.Err.constData());
        for (const int i : {0, 2}) {
            const QString line =
                sim.Mac(i) + ' ' + TestNet::ModuleIp(i) + " success: version V1.0.5 -> V1.1.0";
            QVERIFY2(progress.contains(line), run.Err.constData());
            // The faulty module has to wait out its 1 s step, so the results of the others must
            // stand before its failure in the output.
            QVERIFY(progress.indexOf(line) < progress.indexOf(who + " failure")); // not held up by it
        }
        QJsonObject byMac; // the devices come in the order they answered the search
        // Keyed by MAC, since the position in the array says nothing about which module it is. A
        // module listed twice would collapse into one entry, leaving another missing from the
        // count of 3.
        for (const QJsonValue d : QJsonDocument::fromJson(run.Out).object()["devices"].toArray())
            byMac[d["mac"].toString()] = d;
        QCOMPARE(byMac.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject d = byMac[sim.Mac(i)].toObject();
            QCOMPARE(d["result"].toString(), QString(i == 1 ? "failure" : "success"));
            // A module that failed in step 2 is reported with an empty version, not with the one
            // it had before.
            QCOMPARE(d["version"].toString(), QString(i == 1 ? "" : "V1.1.0"));
        }
        QCOMPARE(byMac[faulty].toObject()["steps"].toArray()[1].toString(),
                 QString("2. Verify upgrade info(Timeout1s,failure)"));
    }
};

// Provides a QCoreApplication, whose event loop the sockets, timers and waits need, without
// requiring a display.
QTEST_GUILESS_MAIN(TstUpgrade)
#include "tst_upgrade.moc"
