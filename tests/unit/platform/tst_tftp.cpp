// The TFTP protocol without sockets: request parsing, option negotiation, the read transfer's steps and
// the rules that end a transfer, on a clock of the test's own; the server's log throttle.

#include "platform/uTftpLogThrottle.h"
#include "platform/uTftpPacket.h"
#include "platform/uTftpTransfer.h"

#include <QtTest>

#include <map>

namespace {

QByteArray Rrq(const QByteArray& AFields) {
    // The length is given because the literal starts with a zero byte, at which a plain conversion
    // from a C string would stop.
    return QByteArray("\x00\x01", 2) + AFields;
}
QByteArray Ack(quint16 AiBlock) {
    return TftpAckPacket(AiBlock);
}

quint16 OpcodeOf(const QByteArray& A) {
    // 0xFFFF stands for a packet without a readable opcode and equals none of the opcodes compared
    // here.
    return TftpOpcodeOf(A).value_or(0xFFFF);
}
quint16 BlockOf(const QByteArray& A) {
    // The block number is in bytes 2 and 3, high byte first: 01 02 gives 258. The packet must have
    // at least 4 bytes. Without the casts to quint8 a byte from 0x80 up could be taken as negative
    // and spoil the sum.
    return static_cast<quint16>((quint8(A[2]) << 8) | quint8(A[3]));
}

// A file of AiSize bytes served from memory; AiFailAt: the read that fails (0: none).
struct TMemFile {
    QByteArray Data;
    qsizetype iPos = 0;
    int iReads = 0;
    int iFailAt = 0;
    TTftpReadTransfer::TBlockSource Source() {
        // The function holds this and moves iPos, so the file must outlive the transfer and can be
        // read through once. Past the end mid returns an empty array, which means end of file;
        // nullopt means a failed read.
        return [this](int n) -> std::optional<QByteArray> {
            // iReads is raised before the comparison, so the first read is number 1 and an iFailAt
            // of 0 matches none.
            if (++iReads == iFailAt) return std::nullopt;
            const QByteArray part = Data.mid(iPos, n);
            iPos += part.size();
            return part;
        };
    }
};

QByteArray Pattern(qsizetype AiSize) {
    QByteArray d(AiSize, Qt::Uninitialized);
    // i * 7 alone would repeat after 256 bytes and make 512-byte blocks alike. The i / 251 term
    // shifts the pattern: byte 0 is 0, byte 512 is 2, so a repeated or swapped block shows in a
    // comparison.
    for (qsizetype i = 0; i < AiSize; ++i)
        d[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return d;
}

// A clock the test moves.
struct TTestClock {
    // Starting at 5000 and not at 0 exposes a deadline that was computed without adding the
    // current time.
    qint64 iNow = 5000;
    TTftpReadTransfer::TClock Fn() {
        // Reads iNow at the time of the call, so a change made by the test counts at once; the
        // clock must outlive whatever holds this function.
        return [this] { return iNow; };
    }
};

// The ACK a client sends for a packet of the server: ACK 0 for the OACK, else the block's number.
QByteArray AckFor(const QByteArray& APacket) {
    // Fits OACK and DATA packets; in an error packet the same two bytes hold the error code, so
    // callers must not pass one.
    return Ack(OpcodeOf(APacket) == quint16(TTftpOpcode::Oack) ? 0 : BlockOf(APacket));
}

// Runs a transfer with an ACK for every data packet; returns the bytes the client received.
QByteArray RunToEnd(TTftpReadTransfer& ATransfer, int* AiPackets = nullptr) {
    QByteArray received;
    TTftpReadTransfer::TStep step = ATransfer.Start();
    int packets = 0;
    while (!step.bDone) {
        // A step that is neither done nor sends anything would leave BlockOf without bytes to
        // read. Leaving the loop returns too little data, and the caller's comparison fails.
        if (step.Send.isEmpty()) break;
        ++packets;
        if (OpcodeOf(step.Send) == quint16(TTftpOpcode::Oack)) {
            // The OACK is counted as a packet but adds nothing to the received bytes.
            step = ATransfer.Receive(Ack(0));
            continue;
        }
        // Drops the opcode and the block number, two bytes each.
        received += step.Send.mid(4);
        step = ATransfer.Receive(Ack(BlockOf(step.Send)));
    }
    if (AiPackets) *AiPackets = packets;
    return received;
}

} // namespace

class TstTftp : public QObject {
    Q_OBJECT

private slots:
    void requestParsing_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("options");
        QTest::newRow("plain") << Rrq(QByteArray("fw.bin\0octet\0", 13)) << true << QByteArray("fw.bin") << 0;
        // The literal is split before digits because \0 followed by 1468 would be read as the
        // octal escape \014 and the text 68. The 29 is the sum of the fields with their zero
        // bytes: 2 + 6 + 8 + 5 + 6 + 2.
        QTest::newRow("options") << Rrq(QByteArray("a\0octet\0blksize\0"
                                                   "1468\0tsize\0"
                                                   "0\0",
                                                   29))
                                 << true << QByteArray("a") << 2;
        // Opcode 2 is accepted as well, so a successful parse does not yet mean that the client
        // wants to read.
        QTest::newRow("write request parses too")
            << QByteArray("\x00\x02x\0octet\0", 10) << true << QByteArray("x") << 0;
        QTest::newRow("opcode only") << Rrq("") << false << QByteArray() << 0;
        QTest::newRow("one byte") << QByteArray("\x00", 1) << false << QByteArray() << 0;
        QTest::newRow("no terminator") << Rrq("fw.bin") << false << QByteArray() << 0;
        QTest::newRow("mode without terminator")
            << Rrq(QByteArray("fw.bin\0octet", 12)) << false << QByteArray() << 0;
        QTest::newRow("no mode") << Rrq(QByteArray("fw.bin\0", 7)) << false << QByteArray() << 0;
        QTest::newRow("empty file name") << Rrq(QByteArray("\0octet\0", 7)) << false << QByteArray() << 0;
        // Options come in pairs; a name at the end of the datagram without a value spoils the
        // whole request.
        QTest::newRow("option without value")
            << Rrq(QByteArray("a\0octet\0blksize\0", 16)) << false << QByteArray() << 0;
        QTest::newRow("option value unterminated") << Rrq(QByteArray("a\0octet\0blksize\0"
                                                                     "512",
                                                                     19))
                                                   << false << QByteArray() << 0;
        // The zero byte straight after the mode's own terminator makes an empty name, with 5 as
        // its value.
        QTest::newRow("empty option name") << Rrq(QByteArray("a\0octet\0\0"
                                                             "5\0",
                                                             11))
                                           << false << QByteArray() << 0;
        QTest::newRow("data packet") << QByteArray("\x00\x03\x00\x01xx", 6) << false << QByteArray() << 0;
    }
    void requestParsing() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, ok);
        QFETCH(QByteArray, file);
        QFETCH(int, options);
        TTftpRequest request;
        QString error;
        QCOMPARE(ParseTftpRequest(datagram, request, error), ok);
        // For a refused datagram just the error text is checked, so nothing may be concluded about
        // the contents of request.
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(request.sFileName, file);
        QCOMPARE(request.sMode, QByteArray("octet"));
        QCOMPARE(request.Options.size(), options);
    }

    void negotiation_data() {
        QTest::addColumn<QByteArray>("options"); // name=value pairs, blank separated
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("acked");
        // Without options the block size is 512 bytes and the time-out 2000 ms, and with nothing
        // acknowledged the transfer starts without an OACK.
        QTest::newRow("none") << QByteArray() << 100LL << true << 512 << 2000 << QByteArray();
        // The client sends tsize=0 as a question and gets the real size, 1000, back. The timeout
        // is in seconds on the wire and in milliseconds in the result: 3 becomes 3000.
        QTest::newRow("all three") << QByteArray("blksize=1468 tsize=0 timeout=3") << 1000LL << true << 1468
                                   << 3000 << QByteArray("blksize=1468 tsize=1000 timeout=3");
        // Names are matched without regard to case but returned in the client's own spelling.
        QTest::newRow("names ignore case") << QByteArray("BLKSIZE=1024 TSize=0") << 5LL << true << 1024
                                           << 2000 << QByteArray("BLKSIZE=1024 TSize=5");
        QTest::newRow("largest block")
            << QByteArray("blksize=65464") << 1LL << true << 65464 << 2000 << QByteArray("blksize=65464");
        // A block size above 65464 is lowered and the lowered value acknowledged, while one below
        // 8 is refused further down.
        QTest::newRow("too large is lowered")
            << QByteArray("blksize=70000") << 1LL << true << 65464 << 2000 << QByteArray("blksize=65464");
        QTest::newRow("smallest block")
            << QByteArray("blksize=8") << 1LL << true << 8 << 2000 << QByteArray("blksize=8");
        QTest::newRow("unknown size: no tsize")
            << QByteArray("tsize=0") << -1LL << true << 512 << 2000 << QByteArray();
        // A size of 0 is treated like an unknown one: the option is left out of the answer, and
        // the request still succeeds.
        QTest::newRow("empty file: no tsize")
            << QByteArray("tsize=0") << 0LL << true << 512 << 2000 << QByteArray();
        QTest::newRow("unknown option left out") << QByteArray("windowsize=4 blksize=600") << 1LL << true
                                                 << 600 << 2000 << QByteArray("blksize=600");
        // The first value wins and the option is answered once.
        QTest::newRow("first of a repeated option") << QByteArray("blksize=600 blksize=900") << 1LL << true
                                                    << 600 << 2000 << QByteArray("blksize=600");
        QTest::newRow("block below 8") << QByteArray("blksize=7") << 1LL << false << 0 << 0 << QByteArray();
        QTest::newRow("block not a number")
            << QByteArray("blksize=abc") << 1LL << false << 0 << 0 << QByteArray();
        QTest::newRow("block negative")
            << QByteArray("blksize=-512") << 1LL << false << 0 << 0 << QByteArray();
        // Too long for a 64-bit integer, so it counts as no number and is refused, not lowered
        // like 70000.
        QTest::newRow("block huge") << QByteArray("blksize=99999999999999999999") << 1LL << false << 0 << 0
                                    << QByteArray();
        QTest::newRow("timeout at the ceiling")
            << QByteArray("timeout=10") << 1LL << true << 512 << 10000 << QByteArray("timeout=10");
        // 11 is a valid value above the ceiling of 10 s. It is left out of the answer and the
        // time-out stays at 2000 ms, while the options around it are still granted.
        QTest::newRow("timeout above the ceiling left out")
            << QByteArray("blksize=1024 timeout=11 tsize=0") << 7LL << true << 1024 << 2000
            << QByteArray("blksize=1024 tsize=7");
        QTest::newRow("timeout 255 left out")
            << QByteArray("timeout=255") << 1LL << true << 512 << 2000 << QByteArray();
        // Values outside 1 to 255 are refused, unlike those from 11 to 255, which are left out.
        QTest::newRow("timeout 0") << QByteArray("timeout=0") << 1LL << false << 0 << 0 << QByteArray();
        QTest::newRow("timeout 256") << QByteArray("timeout=256") << 1LL << false << 0 << 0 << QByteArray();
        QTest::newRow("tsize not a number")
            << QByteArray("tsize=x") << 1LL << false << 0 << 0 << QByteArray();
    }
    void negotiation() {
        QFETCH(QByteArray, options);
        QFETCH(qint64, size);
        QFETCH(bool, ok);
        QList<TTftpOption> list;
        // Splitting an empty array still yields one empty element, which is skipped here; a pair
        // without "=" would have no second part to index.
        for (const QByteArray& pair : options.split(' '))
            if (!pair.isEmpty()) list.append({pair.split('=')[0], pair.split('=')[1]});
        QString error;
        // Takes no file size, so the options can be judged before the size is known. Its verdict
        // has to match that of the negotiation for the same list.
        QCOMPARE(CheckTftpOptions(list, error), ok);
        TTftpNegotiated result;
        QCOMPARE(NegotiateTftpOptions(list, size, TTftpLimits{}, result, error), ok);
        if (!ok) {
            QVERIFY(error.contains("Option"));
            return;
        }
        QTEST(result.iBlockSize, "blockSize");
        QTEST(result.iTimeoutMs, "timeoutMs");
        QByteArrayList acked;
        for (const TTftpOption& o : result.Acked)
            acked.append(o.sName + "=" + o.sValue);
        QTEST(acked.join(' '), "acked");
    }

    void transfersEveryByte_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("dataPackets");
        QTest::newRow("empty") << 0 << 512 << 1;
        QTest::newRow("511") << 511 << 512 << 1;
        // The transfer ends with a block shorter than the block size, so there are size /
        // blockSize + 1 packets: 512 bytes need a second, empty one, and 5000 bytes at 1468 make 3
        // full blocks and one of 596.
        QTest::newRow("512: an empty last block") << 512 << 512 << 2;
        QTest::newRow("513") << 513 << 512 << 2;
        QTest::newRow("1468 blocks") << 5000 << 1468 << 4;
    }
    void transfersEveryByte() {
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(int, dataPackets);
        TMemFile file{Pattern(size)};
        TTftpNegotiated n;
        n.iBlockSize = blockSize;
        TTftpReadTransfer t(n, file.Source());
        int packets = 0;
        QCOMPARE(RunToEnd(t, &packets), file.Data);
        QCOMPARE(packets, dataPackets);
        QVERIFY(t.Done());
        QCOMPARE(t.BytesSent(), qint64(size));
    }

    void startsWithOackWhenOptionsWereAcked() {
        TMemFile file{Pattern(600)};
        TTftpNegotiated n;
        n.iBlockSize = 1024;
        // Filled by hand, without a negotiation: a list that is not empty is what makes Start send
        // an OACK instead of the first block.
        n.Acked = {{"blksize", "1024"}, {"tsize", "600"}};
        TTftpReadTransfer t(n, file.Source());
        const auto first = t.Start();
        QCOMPARE(first.Send, QByteArray("\x00\x06"
                                        "blksize\0"
                                        "1024\0tsize\0"
                                        "600\0",
                                        25));
        // No block has been sent yet, so ACK 1 is ignored; ACK 0 is what releases the data.
        QVERIFY(t.Receive(Ack(1)).Send.isEmpty()); // not the ACK of the OACK
        const auto data = t.Receive(Ack(0));
        QCOMPARE(OpcodeOf(data.Send), quint16(TTftpOpcode::Data));
        QCOMPARE(data.Send.size(), 4 + 600);
        // 600 bytes fit into one block of 1024, which makes the first block the last, and its ACK
        // completes the transfer.
        QVERIFY(t.Receive(Ack(1)).bSuccess);
    }

    // A duplicate ACK must not double the traffic: only the time-out sends again.
    void resendsOnTimeOutOnly() {
        // 2000 bytes make four blocks of 512, so block 2 is not the last and the transfer is still
        // open when the time-out comes.
        TMemFile file{Pattern(2000)};
        TTestClock clock;
        TTftpReadTransfer t(TTftpNegotiated{}, file.Source(), TTftpLimits{}, clock.Fn());
        t.Start();
        const QByteArray block2 = t.Receive(Ack(1)).Send;
        QCOMPARE(BlockOf(block2), quint16(2));
        QVERIFY(t.Receive(Ack(1)).Send.isEmpty()); // duplicate
        QVERIFY(t.Receive(Ack(7)).Send.isEmpty()); // stray
        QVERIFY(t.Receive("\x00").Send.isEmpty()); // noise
        QCOMPARE(t.WakeAt(), clock.iNow + 2000);
        // One millisecond short of the time-out nothing may be sent; the next millisecond reaches
        // it exactly.
        clock.iNow += 1999;
        QVERIFY(t.Tick().Send.isEmpty()); // early
        clock.iNow += 1;
        const auto again = t.Tick();
        QVERIFY(again.bResend);
        // The same bytes go out again. The source has already moved on, so the transfer has to
        // keep the block and cannot read it a second time.
        QCOMPARE(again.Send, block2);
        QCOMPARE(t.WakeAt(), clock.iNow + 2000); // the next time-out counts from the resend
    }

    // The rules that end a transfer, against a client that acknowledges every packet it receives ackDelay
    // ms after it arrived (never: -1), on the test's clock. Each wake-up the transfer asks for must act.
    void rulesEndATransfer_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<bool>("options"); // an OACK first
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("ackDelay");
        QTest::addColumn<int>("minRate"); // bytes/s, 0: no rate rule
        QTest::addColumn<int>("graceMs");
        QTest::addColumn<QString>("outcome"); // success, stalled, too slow
        QTest::addColumn<int>("endMs");
        QTest::addColumn<int>("resends");
        const int r = TTftpLimits::DefaultMinBytesPerSec, g = TTftpLimits::DefaultRateGraceMs;
        // 5000 bytes make 10 blocks, each acknowledged after 1 ms, hence the end at 10 ms.
        QTest::newRow("prompt client") << 5000 << 512 << false << 2000 << 1 << r << g << "success" << 10 << 0;
        // Sent at 0 and again at 2000 and 4000; the third time-out, at 6000, ends the transfer
        // instead of sending once more.
        QTest::newRow("silent client")
            << 5000 << 512 << false << 2000 << -1 << r << g << "stalled" << 6000 << 2;
        QTest::newRow("silent after the OACK")
            << 5000 << 512 << true << 2000 << -1 << r << g << "stalled" << 6000 << 2;
        QTest::newRow("silent, 1 s time-outs")
            << 5000 << 512 << false << 1000 << -1 << r << g << "stalled" << 3000 << 2;
        // Block 1 goes out at 0, 1000 and 2000 and its ACK comes at 2500. Block 2 goes out at
        // 2500, 3500 and 4500 and is acknowledged at 5000, so the count of time-outs starts afresh
        // with a new block.
        QTest::newRow("two time-outs, then the ACK")
            << 600 << 512 << false << 1000 << 2500 << 0 << g << "success" << 5000 << 4;
        // One millisecond past the third time-out, so the ACK is too late.
        QTest::newRow("three time-outs, then the ACK")
            << 600 << 512 << false << 1000 << 3001 << 0 << g << "stalled" << 3000 << 2;
        // Each ACK beats the time-out by 1 ms, so the stall rule does not apply; about 4 bytes per
        // second fail the rate rule once the grace is over.
        QTest::newRow("8-byte blocks acknowledged at the last moment")
            << 100000 << 8 << false << 2000 << 1999 << r << g << "too slow" << 30000 << 0;
        // After ACKs at 9999, 19998 and 29997 the next time-out would be at 39997. The end at
        // 30000 shows that the transfer also asks to be woken when the grace ends.
        QTest::newRow("the same after an OACK with a 10 s time-out")
            << 100000 << 8 << true << 10000 << 9999 << r << g << "too slow" << 30000 << 0;
        // 512 bytes in 550 ms are about 931 bytes per second; the 400 ms of the next row give
        // 1280.
        QTest::newRow("just under 1 KiB/s")
            << 100000 << 512 << false << 2000 << 550 << r << g << "too slow" << 30000 << 0;
        // 196 blocks at 400 ms each make 78400 ms, far beyond the grace: the rule limits the rate,
        // not the duration.
        QTest::newRow("slow, yet fast enough")
            << 100000 << 512 << false << 2000 << 400 << r << g << "success" << 78400 << 0;
        // 200 bytes make 25 full blocks and an empty one; 26 times 1999 ms is 51974.
        QTest::newRow("no rate rule")
            << 200 << 8 << false << 2000 << 1999 << 0 << g << "success" << 51974 << 0;
        QTest::newRow("a grace of 1 s")
            << 100000 << 8 << false << 2000 << 10 << r << 1000 << "too slow" << 1000 << 0;
    }
    void rulesEndATransfer() {
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(bool, options);
        QFETCH(int, ackDelay);
        QFETCH(QString, outcome);
        TMemFile file{Pattern(size)};
        TTestClock clock;
        TTftpNegotiated n;
        n.iBlockSize = blockSize;
        QFETCH(int, timeoutMs);
        n.iTimeoutMs = timeoutMs;
        if (options) n.Acked = {{"blksize", QByteArray::number(blockSize)}};
        TTftpLimits limits;
        QFETCH(int, minRate);
        QFETCH(int, graceMs);
        limits.iMinBytesPerSec = minRate;
        limits.iRateGraceMs = graceMs;
        TTftpReadTransfer t(n, file.Source(), limits, clock.Fn());
        const qint64 start = clock.iNow;
        // A multimap, because ACKs that fall on the same millisecond must all be kept.
        std::multimap<qint64, QByteArray> acks; // the client's ACKs by the time they arrive
        TTftpReadTransfer::TStep step = t.Start();
        // Looks at step by reference, so it has to be called after every new step; otherwise a
        // packet would stay without its ACK.
        const auto client = [&] {
            if (!step.Send.isEmpty() && ackDelay >= 0 && OpcodeOf(step.Send) != quint16(TTftpOpcode::Error))
                acks.emplace(clock.iNow + ackDelay, AckFor(step.Send));
        };
        client();
        // The limit of 600000 ms on the test's clock ends the loop for a transfer that would go on
        // forever, and the check of bDone then fails.
        while (!step.bDone && clock.iNow - start < 600000) {
            // An ACK due in the same millisecond as the wake-up is delivered first.
            if (!acks.empty() && acks.begin()->first <= t.WakeAt()) {
                clock.iNow = acks.begin()->first;
                // Copied before the erase, which destroys the stored packet.
                const QByteArray ack = acks.begin()->second;
                acks.erase(acks.begin());
                step = t.Receive(ack);
            } else {
                // The clock may stand still but not run backwards.
                QVERIFY(t.WakeAt() > clock.iNow || t.WakeAt() == clock.iNow);
                clock.iNow = t.WakeAt();
                step = t.Tick();
                QVERIFY2(step.bDone || !step.Send.isEmpty(), "a wake-up that does nothing");
            }
            client();
        }
        QVERIFY(step.bDone);
        QCOMPARE(step.bSuccess, outcome == "success");
        if (outcome == "stalled") {
            QVERIFY2(step.sStatus.contains("stopped answering"), qPrintable(step.sStatus));
            // A client that has gone silent is not sent an error packet, unlike one that is too
            // slow.
            QVERIFY(step.Send.isEmpty());
        }
        if (outcome == "too slow") {
            QVERIFY2(step.sStatus.contains("too slow"), qPrintable(step.sStatus));
            QCOMPARE(step.Send, TftpErrorPacket(TTftpErrorCode::NotDefined, "Transfer too slow"));
        }
        QTEST(int(clock.iNow - start), "endMs");
        QTEST(t.Resends(), "resends");
        // After the end the transfer asks for no further wake-up.
        QCOMPARE(t.WakeAt(), TTftpReadTransfer::Never);
    }

    // One line per key and period; forged addresses cannot grow the table past its capacity.
    void logThrottleLetsOneLinePerPeriodThrough() {
        TTestClock clock;
        TTftpLogThrottle throttle(3, 60000, clock.Fn());
        QCOMPARE(throttle.Admit("drop 10.0.0.1"), TTftpLogThrottle::tvLog);
        QCOMPARE(throttle.Admit("drop 10.0.0.1"), TTftpLogThrottle::tvQuiet);
        // The whole text is the key, so another event from the same address has a line of its own.
        QCOMPARE(throttle.Admit("busy 10.0.0.1"), TTftpLogThrottle::tvLog);
        clock.iNow += 30000;
        QCOMPARE(throttle.Admit("drop 10.0.0.2"), TTftpLogThrottle::tvLog);
        // The table already holds three keys. The first one turned away is reported as a full
        // table, the next one is dropped quietly.
        QCOMPARE(throttle.Admit("drop 10.0.0.3"), TTftpLogThrottle::tvTableFull);
        QCOMPARE(throttle.Admit("drop 10.0.0.4"), TTftpLogThrottle::tvQuiet);
        QCOMPARE(throttle.Size(), 3);
        clock.iNow += 30000; // the first two have had their minute
        QCOMPARE(throttle.Admit("drop 10.0.0.1"), TTftpLogThrottle::tvLog);
        QCOMPARE(throttle.Admit("drop 10.0.0.3"), TTftpLogThrottle::tvLog);
        QCOMPARE(throttle.Admit("drop 10.0.0.4"), TTftpLogThrottle::tvQuiet); // full again, said so already
        // Logged at 30000 and now at 60000, so half of its own period is still to come.
        QCOMPARE(throttle.Admit("drop 10.0.0.2"), TTftpLogThrottle::tvQuiet);
        clock.iNow += 60000;
        QCOMPARE(throttle.Admit("drop 10.0.0.4"), TTftpLogThrottle::tvLog);
        // At 120000 the older keys have expired and are removed, which leaves the one just
        // admitted.
        QCOMPARE(throttle.Size(), 1);
    }

    void blockNumbersWrapPast65535() {
        const int blockSize = 8;
        // 65539 full blocks and a last one of 5 bytes, 65540 in all, enough to pass the largest
        // 16-bit number.
        TMemFile file{Pattern(qsizetype(65536 + 3) * blockSize + 5)};
        TTftpNegotiated n;
        n.iBlockSize = blockSize;
        TTftpReadTransfer t(n, file.Source());
        QList<quint16> aroundWrap;
        QByteArray received;
        auto step = t.Start();
        while (!step.bDone) {
            const quint16 block = BlockOf(step.Send);
            // Blocks() keeps counting past 65535 while the number in the packet wraps, so it can
            // mark the place: blocks 65534 to 65538 carry 65534, 65535, 0, 1 and 2.
            if (t.Blocks() >= 65534 && t.Blocks() <= 65538) aroundWrap.append(block);
            received += step.Send.mid(4);
            step = t.Receive(Ack(block));
        }
        QVERIFY(step.bSuccess);
        QCOMPARE(aroundWrap, (QList<quint16>{65534, 65535, 0, 1, 2}));
        QCOMPARE(received, file.Data);
        QCOMPARE(t.Blocks(), std::uint64_t(65536 + 4));
    }

    void peerErrorOrReadErrorEndsTheTransfer() {
        TMemFile file{Pattern(5000)};
        TTftpReadTransfer t(TTftpNegotiated{}, file.Source());
        t.Start();
        const auto end = t.Receive(TftpErrorPacket(TTftpErrorCode::DiskFull, "full\r\n[Warn] forged"));
        // An error from the peer ends the transfer without a reply.
        QVERIFY(end.bDone && !end.bSuccess && end.Send.isEmpty());
        // The line break in the peer's text is turned into the visible characters \x0d\x0a, so the
        // text cannot begin a new line in a log.
        QVERIFY2(end.sStatus.endsWith("full\\x0d\\x0a[Warn] forged"), qPrintable(end.sStatus));
        QVERIFY(t.Tick().Send.isEmpty()); // nothing more after the end

        TMemFile broken{Pattern(5000)};
        // Start reads block 1; the second read, for the block that ACK 1 asks for, is the one that
        // fails.
        broken.iFailAt = 2;
        TTftpReadTransfer u(TTftpNegotiated{}, broken.Source());
        u.Start();
        const auto failed = u.Receive(Ack(1));
        QVERIFY(failed.bDone && !failed.bSuccess);
        QCOMPARE(OpcodeOf(failed.Send), quint16(TTftpOpcode::Error)); // the client is told
    }
};

QTEST_GUILESS_MAIN(TstTftp)
#include "tst_tftp.moc"
