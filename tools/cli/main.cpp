// orvex-cli: the device link without a window.
//
//   orvex-cli --version
//   orvex-cli ports [--json]
//   orvex-cli enter --port P
//   orvex-cli read  --port P --model N [--enter] [--json]
//   orvex-cli write --port P --model N [--enter] [--json] KEY=VALUE ...
//   orvex-cli send  --port P [--enter] [--json] [--wait-ms MS] TEXT
//   orvex-cli search [--word W] [--port P] [--wait-ms MS] [--json]
//   orvex-cli read  --udp (--mac M | --all) --model N [--word W] [--port P] [--json]
//   orvex-cli write --udp (--mac M | --all) --model N [--word W] [--port P] [--json] KEY=VALUE ...
//   orvex-cli serve --file F [--skip N] [--bind IP]
//   orvex-cli upgrade (--mac M | --all) --file F [--no-check-mac] [--model N] [--json] [--parallel N]
//   orvex-cli apply PLAN --udp [--model N] [--dry-run] [--json] [--parallel N] [--word W] [--port P]
//   orvex-cli apply PLAN --port P [--model N] [--dry-run] [--json]
//   orvex-cli plan --from-read (--udp [--model N] [--word W] [--port P] | --port P --model N)
// Serial options: --baud 115200 --parity None --data _8 --stop _1 --flow NFC; --log prints the traffic;
// --tick-ms 1000 (send timer) and --handshake-ms 3000 (configuration-mode deadline). On the network --port
// is the UDP search port (48899) and --word the search word.
// Exit status: 0 every order succeeded; 1 an order failed, erred or timed out, or the module answered a sent
// text with an error or not at all; 2 usage (a value with control characters among them), port or handshake.
// serve: the firmware upgrade server granting every TFTP read request with F from byte N on, until Ctrl+C;
// exit status 0 after Ctrl+C, 1 when it could not start, 2 for a usage error or a file it cannot read.
// upgrade: the network firmware upgrade of each module; exit status 0 when every module reports the new
// version, 1 when any does not, 2 for a usage error, a file it cannot read or a server that cannot start.
// apply: exit status 0 when every planned module ends as planned, 1 when any does not, 2 for a usage error or
// a plan that cannot be read or is refused (then nothing is sent).

#include "infra/uCommon.h"
#include "infra/uGlobals.h"
#include "infra/uLogSinks.h"
#include "link/uParamRules.h"
#include "platform/uJobScheduler.h"
#include "platform/uTftpServer.h"
#include "tools/cli/uCliApply.h"
#include "tools/cli/uCliOutput.h"
#include "tools/cli/uCliServe.h"
#include "tools/cli/uCliSession.h"
#include "tools/cli/uCliUdpSession.h"
#include "tools/cli/uCliUpgrade.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

namespace {

// Upgrades at a time: the upgrade server runs at most 64 transfers at once.
constexpr int MaxParallelUpgrades = 64;

// Shown when no command is given and when the command is unknown. Both cases end with ceUsage
// before a port is touched.
const char* const Usage = "usage: orvex-cli ports | enter | read | write | send | search | serve | upgrade | "
                          "apply | plan [options] (orvex-cli --help)";

// The description of --help, and so of the manual page made from it.
const char* const HelpDescription = R"(The Orvex LoRa device link without a window.

Commands:
  ports       List the serial ports the tools offer, the simulated modules' among them.
  enter       Put the module on --port P into configuration mode ("+++", "a").
  read        Read every parameter of the module on --port P (--model N, --enter first if need be),
              or with --udp of the modules a search finds (--mac M, or --all).
  write       Write KEY=VALUE parameters (CH=17 PWR=20) and restart the module; --udp as for read.
  send        Send one AT text to the module on --port P and print the answer.
  search      Broadcast the search word on every local IPv4 network and list the modules that
              answer.
  serve       Run the firmware upgrade server (UDP ports 9, 67, 69) until Ctrl+C, answering every
              TFTP read request with --file F from byte --skip N on.
  upgrade     Upgrade the firmware of the modules --mac M (or --all) with --file F: upgrade mode,
              BOOTP, TFTP, then the new version is asked for.
  apply       Bring the modules to the plan file PLAN (--udp, or the module on --port P): read
              every parameter, write only those that differ, restart the modules that changed,
              read back; one line per module (unchanged, changed: CH 17->21, failed: <reason>,
              missing, unplanned) and a summary. --dry-run reads and compares only. A plan with
              a value its model does not take is refused whole, and nothing is sent.
  plan        With --from-read: print a plan of what the modules hold now (--udp, or --port P
              --model N).

Exit status:
  0           Every order succeeded; serve: ended by Ctrl+C; upgrade: every module reports the new
              version; apply: every planned module ends as planned (a dry run: none differs).
  1           An order failed, erred or timed out, a module answered with an error or did not
              answer the search; serve: the server could not start; upgrade: a module does not
              report the new version.
  2           A usage error, a port that cannot be opened or bound, a failed handshake, a file
              that cannot be read; upgrade: a server that cannot start.

Ports 9, 67 and 69 lie below 1024: serve and upgrade need root or the capability to bind them
(sudo setcap cap_net_bind_service=+ep on the program file); the installed package grants it.
Serial ports usually need membership of the group dialout.)";

// Fills ALine from the serial options for both main and Plan. On false, AsError holds the text to
// print and ALine may be half filled, so a caller must drop it and stop. The options left out by
// the user come through as the defaults declared in main, so a bare --port P gives 115200, None,
// _8, _1, NFC.
bool LineFromOptions(const QCommandLineParser& AArgs, TrOpenCom& ALine, QString& AsError) {
    ALine.sComName = AArgs.value("port").toLocal8Bit();
    bool ok = false;
    ALine.BaudRate = AArgs.value("baud").toUInt(&ok);
    // "0" parses without error, so ok alone would let it through; zero is refused on its own.
    if (!ok || ALine.BaudRate == 0) {
        AsError = QStringLiteral("--baud: not a baud rate: %1").arg(AArgs.value("baud"));
        return false;
    }
    // The three results stay plain ints until they have been checked, because a negative one marks
    // a word that was not recognised. Casting to the enums first would lose that mark.
    const int parity = StrToParity(AArgs.value("parity"));
    const int data = StrToByteSize(AArgs.value("data"));
    const int stop = StrToStopBits(AArgs.value("stop"));
    if (parity < 0 || data < 0 || stop < 0) {
        AsError = QStringLiteral("--parity takes None|Odd|Even|Mark|Space, --data _5.._8, --stop _1|_1_5|_2");
        return false;
    }
    ALine.Parity = static_cast<TParity>(parity);
    ALine.ByteSize = static_cast<TByteSize>(data);
    ALine.StopBits = static_cast<TStopBits>(stop);
    // The same for every run: no command line option changes it.
    ALine.iReadIntervalTimeout = 50;
    ALine.FcType = StrToFcType(AArgs.value("flow"));
    return true;
}

// One order a line: word, status, and the value read or the module's own error text.
QByteArray ResultLine(const TCliOrderResult& AResult) {
    // A negative width pads on the right, so the columns line up: "CH" takes 6 places and the
    // status 18. A longer text is not cut, it only pushes the rest along. The value or error goes
    // in last, so a percent sign inside it is printed as it is and not taken for a place marker.
    // When there is an error text it stands in place of the value.
    return QStringLiteral("%1 %2 %3\n")
        .arg(AResult.sCmdWord, -6)
        .arg(OrderStatusName(AResult.Status), -18)
        .arg(AResult.sError.isEmpty() ? AResult.sValue : AResult.sError)
        .toUtf8();
}

// The --json form is one text for the whole run, with port and model in it; the plain form is one
// ResultLine for each order. Neither decides the exit status, which the caller works out from the
// same results.
void PrintResults(const QCommandLineParser& AArgs, int AiModel, const QList<TCliOrderResult>& AResults) {
    if (AArgs.isSet("json")) {
        Out(ResultsToJsonText(AArgs.value("port"), AiModel, AResults) + "\n");
        return;
    }
    for (const TCliOrderResult& r : AResults)
        Out(ResultLine(r));
}

// A module that answers nothing is most often still in transparent mode.
QString NoAnswerText(const QCommandLineParser& AArgs) {
    // With --enter the handshake has already succeeded by the time this text is needed, since main
    // returns when it fails. Advice to add --enter would then be pointless, so only the bare fact
    // is given.
    return AArgs.isSet("enter")
               ? QStringLiteral("no answer")
               : QStringLiteral("no answer: is the module in configuration mode? (add --enter)");
}

// send: the answer as it came, or with --json {"port": P, "sent": T, "status": S, "answer": A[, "error": E]};
// S is osSuccess, osFailure (an error line, E) or osRequestTimedOut (no answer).
int PrintSendAnswer(const QCommandLineParser& AArgs, const QString& AsSent, const QString& AsAnswer) {
    // The status follows from the text alone. An empty answer is tested first and counts as a
    // timeout; otherwise an error line makes it osFailure and its absence osSuccess. So "no
    // answer" is never reported as success merely because it holds no error line.
    const QString error = ErrorLineOf(AsAnswer);
    const TOrderStatus status = AsAnswer.isEmpty() ? TOrderStatus::osRequestTimedOut
                                : error.isEmpty()  ? TOrderStatus::osSuccess
                                                   : TOrderStatus::osFailure;
    // The "error" member is present only when there is an error line, so a reader of the JSON must
    // treat it as optional. The plain form adds no line end of its own, and prints an empty text
    // on a timeout.
    if (AArgs.isSet("json"))
        Out("{\"port\": " + JsonString(AArgs.value("port")) + ", \"sent\": " + JsonString(AsSent) +
            ", \"status\": " + JsonString(OrderStatusName(status)) + ", \"answer\": " + JsonString(AsAnswer) +
            (error.isEmpty() ? QByteArray() : ", \"error\": " + JsonString(error)) + "}\n");
    else
        Out(AsAnswer.toUtf8());
    // Given in both output forms, after the answer itself.
    if (status == TOrderStatus::osRequestTimedOut) Err(NoAnswerText(AArgs));
    // A timeout and an error answer share one exit status; only the JSON status tells them apart.
    return status == TOrderStatus::osSuccess ? ceOk : ceOrderFailed;
}

// Prints the orders that ReadAll or WriteAll left on each device, so it must run after them.
// AClasses picks which orders are shown, and in what order: RunNetwork passes ocQuery for a read,
// ocSave and then ocManager for a write.
void PrintDeviceResults(const QCommandLineParser& AArgs, const QList<TDevice*>& ADevs,
                        const QList<TOrderClass>& AClasses) {
    if (AArgs.isSet("json")) {
        Out(DevicesToJsonText(ADevs, AClasses) + "\n");
        return;
    }
    // A device with no orders in these classes still gets its MAC and IP line. The indent of the
    // lines below it shows which module they belong to.
    for (TDevice* dev : ADevs) {
        Out(QStringLiteral("%1 %2\n").arg(dev->DsMac, dev->DsIp).toUtf8());
        for (TOrderClass c : AClasses)
            for (const TCliOrderResult& r : OrderResults(dev, c))
                Out("  " + ResultLine(r));
    }
}

// search, read --udp and write --udp.
int RunNetwork(const QCommandLineParser& AArgs, const QString& AsCommand, int AiModel,
               const TSetList& ASets) {
    // One flag serves two parses in turn: first the port, then --wait-ms. It starts false and is
    // not touched when --port is absent, which is why the port check asks isSet before it looks at
    // ok.
    bool ok = false;
    const uint port = AArgs.isSet("port") ? AArgs.value("port").toUInt(&ok) : uint(DefaultSearchPort);
    // The upper bound matters because toUInt accepts more than a port can hold: 70000 parses, but
    // narrowed to 16 bits it would become 4464 and the search would go to the wrong port.
    if ((AArgs.isSet("port") && !ok) || port == 0 || port > 0xFFFF) {
        Err(QStringLiteral("--port takes a UDP port number: %1").arg(AArgs.value("port")));
        return ceUsage;
    }
    const int waitMs = AArgs.value("wait-ms").toInt(&ok);
    // No flag is needed here: toInt gives 0 for text that is no number, and the test below refuses
    // 0. For --wait-ms 0 is allowed, so there a failed parse has to be told apart by ok.
    const int tickMs = AArgs.value("tick-ms").toInt();
    if (!ok || waitMs < 0 || tickMs <= 0) {
        Err("--wait-ms takes a number of milliseconds, --tick-ms one above 0");
        return ceUsage;
    }
    const QString word = AArgs.isSet("word") ? AArgs.value("word") : DefaultSearchWord;
    const QStringList macs = AArgs.values("mac");
    // Comparing the two conditions refuses both wrong cases at once. Neither option: true == true.
    // Both options: false == false. Just one of them makes the sides differ and passes. search is
    // exempt, because it lists whatever answers.
    if (AsCommand != "search" && macs.isEmpty() == !AArgs.isSet("all")) {
        Err(QStringLiteral("%1 --udp needs either --mac M or --all").arg(AsCommand));
        return ceUsage;
    }
    // Warnings (a held port) always reach stderr; the traffic with --log.
    TCliUdpSession session(word, static_cast<std::uint16_t>(port), AiModel,
                           std::make_shared<TCliLogSink>(stderr, AArgs.isSet("log")));
    // Only the tick comes from the command line; the number of resends stays at the default. It is
    // set before the search, so before any order is queued.
    session.Trx()->SetQueueParams(static_cast<std::uint32_t>(tickMs), TTrx::DefaultReSendNum);
    QString error;
    // A search that cannot run counts as a usage or port error (2), unlike a search that runs and
    // finds nothing.
    if (!session.Search(waitMs, error)) {
        Err(error);
        return ceUsage;
    }
    if (AsCommand == "search") {
        // The list may be empty. For the search command that is still ceOk, and --json still
        // prints its text.
        const QList<TDevice*> found = session.Found();
        if (AArgs.isSet("json")) {
            Out(FoundToJsonText(found) + "\n");
        } else {
            for (TDevice* d : found)
                Out(QStringLiteral("%1 %2 %3 %4 %5:%6 via %7\n")
                        .arg(d->DsIp, -15)
                        .arg(d->DsMac, d->DsName, d->DsVer, d->BindPeerIP())
                        .arg(d->BindPeerPort())
                        .arg(d->BindIP())
                        .toUtf8());
        }
        return ceOk;
    }

    // From here chosen holds the modules to work on and missing records that a MAC asked for was
    // not found. The device pointers come from session, and are used only while it is in scope.
    QList<TDevice*> chosen;
    bool missing = false;
    if (AArgs.isSet("all")) {
        chosen = session.Found();
    } else {
        // An unknown MAC does not stop the run. With two MACs of which one answers, that module is
        // read or written, the other is reported, and the exit status becomes 1.
        for (const QString& mac : macs) {
            TDevice* dev = session.FoundByMac(mac);
            if (!dev) {
                Err(QStringLiteral("no module with MAC %1 answered the search").arg(mac));
                missing = true;
            } else if (!chosen.contains(dev)) {
                // The same module may be named twice, perhaps in two spellings that FoundByMac
                // resolves to one device. It is taken once, so its orders are not sent twice.
                chosen.append(dev);
            }
        }
    }
    // With --mac each absent module has had its own message, so this one is left for --all. There
    // is no early return: with --json the output is still printed for an empty list, and the
    // status below becomes ceOrderFailed.
    if (chosen.isEmpty() && !missing) Err("no module answered the search");
    QList<TOrderClass> classes;
    if (AsCommand == "read") {
        session.ReadAll(chosen);
        classes = {TOrderClass::ocQuery};
    } else {
        // ASets was checked by main before the search began. The same list goes to every chosen
        // module.
        session.WriteAll(chosen, ASets);
        classes = {TOrderClass::ocSave, TOrderClass::ocManager};
    }
    PrintDeviceResults(AArgs, chosen, classes);
    // Starting from these two conditions means that an empty selection cannot pass as success,
    // which a loop over no devices would otherwise allow.
    bool all = !chosen.isEmpty() && !missing;
    for (TDevice* dev : chosen) {
        QList<TCliOrderResult> results;
        for (TOrderClass c : classes)
            results += OrderResults(dev, c);
        // Once false it stays false, so one failed order on one module settles the exit status of
        // the whole run.
        all = all && AllSucceeded(results);
    }
    return all ? ceOk : ceOrderFailed;
}

// Collects the options first and checks them afterwards, so each wrong value ends in ceUsage
// before RunUpgrade is called. Its status is returned unchanged.
int Upgrade(const QCommandLineParser& AArgs) {
    TCliUpgradeOptions o;
    o.Macs = AArgs.values("mac");
    o.bAll = AArgs.isSet("all");
    o.sFileName = AArgs.value("file");
    o.bNoChkMac = AArgs.isSet("no-check-mac");
    o.bJson = AArgs.isSet("json");
    o.bLog = AArgs.isSet("log");
    o.sSearchWord = AArgs.isSet("word") ? AArgs.value("word") : DefaultSearchWord;
    // portOk starts true because --port is parsed only when given. The others start false because
    // their options have defaults in main, so each is always parsed and its flag always set.
    bool portOk = true, waitOk = false, tickOk = false, stepOk = false, rebootOk = false, parallelOk = false;
    const uint port = AArgs.isSet("port") ? AArgs.value("port").toUInt(&portOk) : uint(DefaultSearchPort);
    o.iWaitMs = AArgs.value("wait-ms").toInt(&waitOk);
    o.iTickMs = AArgs.value("tick-ms").toInt(&tickOk);
    o.Timing.iStepSeconds = AArgs.value("step-s").toInt(&stepOk);
    o.iRebootMs = AArgs.value("reboot-ms").toInt(&rebootOk);
    o.iParallel = AArgs.value("parallel").toInt(&parallelOk);
    // Without --model the index is 1. A value that is no number turns into 0, which the range
    // check below refuses, so no flag is needed.
    o.iModel = AArgs.isSet("model") ? AArgs.value("model").toInt() : 1;
    // As in RunNetwork, the comparison is true when both --mac and --all are given and when
    // neither is.
    if (o.Macs.isEmpty() == !o.bAll || o.sFileName.isEmpty()) {
        Err("upgrade needs either --mac M or --all, and --file F");
        return ceUsage;
    }
    // Zero is allowed for the wait, the step time and the reboot pause, but not for the tick.
    if (!portOk || port == 0 || port > 0xFFFF || !waitOk || o.iWaitMs < 0 || !tickOk || o.iTickMs <= 0 ||
        !stepOk || o.Timing.iStepSeconds < 0 || !rebootOk || o.iRebootMs < 0 || o.iModel < 1 ||
        o.iModel > 4) {
        Err("upgrade: --port takes a UDP port, --model 1 to 4, --wait-ms, --tick-ms, --step-s and "
            "--reboot-ms "
            "numbers (--tick-ms above 0)");
        return ceUsage;
    }
    // Checked apart from the other numbers so that the message can name the range. Without the
    // option the parser's default of 32 is used; 0 is refused here, since upgrade has no "all at
    // once".
    if (!parallelOk || o.iParallel < 1 || o.iParallel > MaxParallelUpgrades) {
        Err(QStringLiteral("upgrade: --parallel takes a number from 1 to %1").arg(MaxParallelUpgrades));
        return ceUsage;
    }
    // Narrowing loses nothing now: the check above has limited port to 1..0xFFFF.
    o.iSearchPort = static_cast<std::uint16_t>(port);
    return RunUpgrade(o);
}

// apply and plan --from-read.
int Plan(const QCommandLineParser& AArgs, const QString& AsCommand) {
    // The command itself is the first positional argument. So apply with its plan file counts 2,
    // and plan, which takes no file, counts 1.
    const QStringList positional = AArgs.positionalArguments();
    TCliApplyOptions o;
    o.bDryRun = AArgs.isSet("dry-run");
    o.bJson = AArgs.isSet("json");
    o.bLog = AArgs.isSet("log");
    o.sSearchWord = AArgs.isSet("word") ? AArgs.value("word") : DefaultSearchWord;
    if (AsCommand == "apply" && positional.size() != 2) {
        Err("apply needs exactly one PLAN file");
        return ceUsage;
    }
    if (AsCommand == "plan" && (!AArgs.isSet("from-read") || positional.size() != 1)) {
        Err("plan takes --from-read (and no file): it prints what the modules hold now");
        return ceUsage;
    }
    // This decides what --port means below: with --udp a UDP port number, without it the path of a
    // serial device. Without either there is nothing to talk to.
    const bool network = AArgs.isSet("udp");
    if (!network && !AArgs.isSet("port")) {
        Err(QStringLiteral("%1 needs --udp (the modules a search finds) or --port P (a serial port)")
                .arg(AsCommand));
        return ceUsage;
    }
    // The line settings and the handshake time matter only on a serial port. With --udp they are
    // not looked at, so a wrong --baud does not stop a network run.
    if (!network) {
        QString error;
        if (!LineFromOptions(AArgs, o.Line, error)) {
            Err(error);
            return ceUsage;
        }
        o.sSerialPort = AArgs.value("port");
        bool handshakeOk = false;
        o.iHandshakeMs = AArgs.value("handshake-ms").toInt(&handshakeOk);
        if (!handshakeOk || o.iHandshakeMs <= 0) {
            Err("--handshake-ms takes a number of milliseconds above 0");
            return ceUsage;
        }
        // Only this combination demands a model. For apply and for the network it may be left out,
        // and iModel then stays 0.
        if (AsCommand == "plan" && !AArgs.isSet("model")) {
            Err("plan --from-read --port needs --model 1, 2, 3 or 4");
            return ceUsage;
        }
    }
    // The index is valid because apply has been held to exactly two positional arguments above.
    if (AsCommand == "apply") o.sPlanFile = positional[1];
    bool portOk = true, waitOk = false, tickOk = false, parallelOk = false, modelOk = true;
    // On a serial run --port holds a path such as /dev/ttyS0, which toUInt would reject. It is
    // therefore parsed only with --udp; otherwise the default port stands in and passes the check
    // below, with portOk still true.
    const uint port =
        network && AArgs.isSet("port") ? AArgs.value("port").toUInt(&portOk) : uint(DefaultSearchPort);
    o.iWaitMs = AArgs.value("wait-ms").toInt(&waitOk);
    o.iTickMs = AArgs.value("tick-ms").toInt(&tickOk);
    // Every module at once unless told otherwise.
    o.iParallel = AArgs.isSet("parallel") ? AArgs.value("parallel").toInt(&parallelOk) : 0;
    // An absent option leaves the flag false, and this line makes it count as correct. The value
    // is not read in that case because the parser would return 32, its default for upgrade, and
    // apply would quietly be limited to 32 modules.
    parallelOk = parallelOk || !AArgs.isSet("parallel");
    o.iModel = AArgs.isSet("model") ? AArgs.value("model").toInt(&modelOk) : 0;
    // An iModel of 0 stands for "no model given". The last condition keeps a typed --model 0 from
    // passing as that.
    if (!portOk || port == 0 || port > 0xFFFF || !waitOk || o.iWaitMs < 0 || !tickOk || o.iTickMs <= 0 ||
        !modelOk || o.iModel < 0 || o.iModel > 4 || (AArgs.isSet("model") && o.iModel == 0)) {
        Err(QStringLiteral("%1: --port takes a UDP port, --model 1 to 4, --wait-ms and --tick-ms numbers "
                           "(--tick-ms above 0)")
                .arg(AsCommand));
        return ceUsage;
    }
    // Here too 0 is the internal mark for "no limit given", so a typed --parallel 0 is refused and
    // not read as all at once.
    if (!parallelOk || o.iParallel < 0 || o.iParallel > MaxParallelApply ||
        (AArgs.isSet("parallel") && o.iParallel == 0)) {
        Err(QStringLiteral("%1: --parallel takes a number from 1 to %2")
                .arg(AsCommand)
                .arg(MaxParallelApply));
        return ceUsage;
    }
    o.iSearchPort = static_cast<std::uint16_t>(port);
    return AsCommand == "apply" ? RunApply(o) : RunPlanFromRead(o);
}

} // namespace

// Runs in stages, from cheap checks to the open port: parse, help and version, the commands with
// their own option checks (ports, serve, upgrade, apply, plan), the checks shared by the rest,
// then the network or the serial path. Keep every check of the arguments above the opening of the
// session, so that a usage error leaves the module untouched.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("orvex-cli");
    // The path of the program file is known to Qt only once the application object exists, so this
    // has to follow it.
    QCoreApplication::setApplicationVersion(GetFileVersionText(QCoreApplication::applicationFilePath()));
    QCommandLineParser args;
    args.setApplicationDescription(HelpDescription);
    args.addHelpOption();
    args.addVersionOption();
    // This serves the help text only. The parser does not check the word; that is done by the
    // comparisons below.
    args.addPositionalArgument(
        "command", "ports | enter | read | write | send | search | serve | upgrade | apply | plan");
    // A fourth entry is a default: value() returns it when the option is absent, while isSet()
    // stays false. Code that needs another default for one command must therefore ask isSet first,
    // as send does for --wait-ms and apply for --parallel.
    args.addOptions({
        {"port", "Serial port (a device path); with --udp and search the UDP search port (48899).", "P"},
        {"udp", "Read or write modules on the network (found by a search) instead of a serial port."},
        {"mac", "With --udp and upgrade: the module with this MAC (may be given more than once).", "M"},
        {"all", "With --udp and upgrade: every module that answered the search."},
        {"word", "The search word (Orvex.Find).", "W"},
        {"wait-ms", "How long to collect search answers (500), or to wait for the answer to send (2000).",
         "MS", "500"},
        {"model", "Model index: 1 RN3X-A, 2 RN52-A, 3 RN34-B, 4 RN52-B.", "N"},
        {"enter", "Enter configuration mode first."},
        {"json", "Print the results as one JSON object (read, write, send, ports) or array (search)."},
        {"log", "Print the traffic log to standard error."},
        {"baud", "Baud rate.", "BAUD", "115200"},
        {"parity", "None, Odd, Even, Mark or Space.", "PARITY", "None"},
        {"data", "Data bits: _5, _6, _7 or _8.", "DATA", "_8"},
        {"stop", "Stop bits: _1, _1_5 or _2.", "STOP", "_1"},
        {"flow", "Flow control: NFC, FC (RTS/CTS) or FCR (XON/XOFF).", "FLOW", "NFC"},
        {"tick-ms", "Send timer interval: an unanswered order is resent once per tick.", "MS", "1000"},
        {"handshake-ms", "How long the module has to answer the configuration-mode handshake.", "MS", "3000"},
        {"file", "serve: the file every TFTP read request receives; upgrade: the firmware file.", "F"},
        {"no-check-mac", "upgrade: do not verify the MAC of the module's BOOTP request."},
        {"step-s", "upgrade: how long the module has for steps 1 and 2, each (seconds).", "S", "30"},
        {"reboot-ms", "upgrade: the pause after the transfer before the version is asked.", "MS", "3000"},
        {"parallel",
         "upgrade: how many modules are upgraded at a time (1 to 64); the next starts as one ends. apply: "
         "how many modules are worked at a time (1 to 4096; default all at once).",
         "N", "32"},
        {"dry-run", "apply: read and compare only, write nothing."},
        {"from-read", "plan: the plan of what the modules hold now."},
        {"skip", "serve: serve the file from this byte on (4 skips a firmware tag).", "N", "0"},
        {"bind", "serve: listen on this local address only (default: every local IPv4 address).", "IP"},
    });
    // parse() only reports an error, where process() would print it and end the program itself
    // with status 1. This way a wrong option gives ceUsage, but --help and --version have to be
    // handled by hand below.
    if (!args.parse(QCoreApplication::arguments())) {
        Err(args.errorText());
        return ceUsage;
    }
    // Handled before the command is looked for, so that --help works on its own.
    if (args.isSet("help")) {
        Out(args.helpText().toUtf8());
        return ceOk;
    }
    if (args.isSet("version")) {
        Out("orvex-cli " + GetFileVersionText(QCoreApplication::applicationFilePath()).toUtf8() + "\n");
        return ceOk;
    }
    const QStringList positional = args.positionalArguments();
    if (positional.isEmpty()) {
        Err(Usage);
        return ceUsage;
    }
    const QString command = positional.front();

    if (command == "ports") {
        const QStringList ports = GetSerialPortNames();
        if (args.isSet("json")) {
            QByteArray list;
            // The separator goes in front of each name but the first, so two ports give "a", "b"
            // and no ports give an empty list.
            for (const QString& port : ports)
                list += (list.isEmpty() ? "" : ", ") + JsonString(port);
            Out("{\"ports\": [" + list + "]}\n");
        } else {
            for (const QString& port : ports)
                Out(port.toUtf8() + "\n");
        }
        return ceOk;
    }
    if (command == "serve") {
        TCliServeOptions serve;
        serve.sFileName = args.value("file");
        serve.sBindIp = args.value("bind");
        bool ok = false;
        // Read as a 64-bit number, so an offset beyond 2 GiB can be given. The default "0" parses,
        // so ok is false only for text the user typed wrongly.
        serve.iSkip = args.value("skip").toLongLong(&ok);
        if (serve.sFileName.isEmpty() || !ok || serve.iSkip < 0) {
            Err("serve needs --file F and takes --skip N (N >= 0) and --bind IP");
            return ceUsage;
        }
        return RunServe(serve);
    }
    if (command == "upgrade") return Upgrade(args);
    if (command == "apply" || command == "plan") return Plan(args, command);
    // The commands handled above have returned by now, so only these five remain valid. Further
    // down the code relies on this: whatever is not enter, send or read is taken as write.
    if (command != "enter" && command != "read" && command != "write" && command != "send" &&
        command != "search") {
        Err(QStringLiteral("unknown command: %1").arg(command));
        Err(Usage);
        return ceUsage;
    }
    // search is on the network by nature and needs no --udp; the next check even refuses it there.
    const bool network = command == "search" || args.isSet("udp");
    if (args.isSet("udp") && command != "read" && command != "write") {
        Err("--udp goes with read and write");
        return ceUsage;
    }
    // On the network --port may be absent, because RunNetwork falls back to the default search
    // port. A serial device has no such default.
    if (!network && !args.isSet("port")) {
        Err(QStringLiteral("%1 needs --port").arg(command));
        return ceUsage;
    }
    // Stays 0 for enter, send and search, which do not need a model.
    int model = 0;
    if (command == "read" || command == "write") {
        bool ok = false;
        model = args.value("model").toInt(&ok);
        if (!ok || model < 1 || model > 4) {
            Err(QStringLiteral("%1 needs --model 1, 2, 3 or 4").arg(command));
            return ceUsage;
        }
    }
    TSetList sets;
    if (command == "write") {
        for (const QString& pair : positional.mid(1)) {
            const qsizetype eq = pair.indexOf('=');
            // Refuses a missing sign (-1) and an empty key (0) together. Only the first sign
            // splits, so A=B=C gives key A and value B=C, and CH= passes with an empty value.
            if (eq <= 0) {
                Err(QStringLiteral("not KEY=VALUE: %1").arg(pair));
                return ceUsage;
            }
            // A value read from a file written on Windows ends in CR LF: that is trimmed. Any other control
            // character would reach the module, and a line break there starts a second command.
            const QString key = pair.left(eq);
            const QString value = TrimTrailingLineEnds(pair.mid(eq + 1));
            // Checked after the trimming, or a value ending in CR LF would be refused. One bad
            // pair ends the run before any pair is sent, so a module is not left half written by
            // it.
            if (HasControlChars(key) || HasControlChars(value)) {
                Err(QStringLiteral("%1: a value must not hold control characters (line breaks, tabs)")
                        .arg(key.trimmed()));
                return ceUsage;
            }
            // The pairs keep the order of the command line, and a key given twice is not merged
            // here.
            sets.append(qMakePair(key, value));
        }
        if (sets.isEmpty()) {
            Err("write needs at least one KEY=VALUE");
            return ceUsage;
        }
    }
    // The text must be one argument, so one with spaces has to be quoted in the shell.
    if (command == "send" && positional.size() != 2) {
        Err("send needs exactly one TEXT");
        return ceUsage;
    }
    bool sendWaitOk = true;
    // The parser's default of 500 is meant for collecting search answers. Only a value the user
    // gave is taken from it; otherwise send waits 2000.
    const int sendWaitMs = args.isSet("wait-ms") ? args.value("wait-ms").toInt(&sendWaitOk) : 2000;
    if (command == "send" && (!sendWaitOk || sendWaitMs <= 0)) {
        Err("--wait-ms takes a number of milliseconds above 0");
        return ceUsage;
    }
    // Everything below works on a serial port only.
    if (network) return RunNetwork(args, command, model, sets);

    TrOpenCom line;
    QString error;
    if (!LineFromOptions(args, line, error)) {
        Err(error);
        return ceUsage;
    }
    std::shared_ptr<ILogSink> log;
    // Without --log the pointer stays null and goes to the session like that. The second argument
    // tells the sink whether stderr is a terminal or is redirected.
    if (args.isSet("log")) log = std::make_shared<TTerminalLogSink>(stderr, isatty(fileno(stderr)) != 0);
    const int tickMs = args.value("tick-ms").toInt();
    const int handshakeMs = args.value("handshake-ms").toInt();
    // Text that is no number parses as 0, so this one comparison also catches a failed parse.
    if (tickMs <= 0 || handshakeMs <= 0) {
        Err("--tick-ms and --handshake-ms take a number of milliseconds above 0");
        return ceUsage;
    }
    TCliSession session(line, log);
    session.Trx()->SetQueueParams(static_cast<std::uint32_t>(tickMs), TTrx::DefaultReSendNum);
    if (!session.Open(error)) {
        Err(QStringLiteral("cannot open %1: %2").arg(args.value("port"), error));
        return ceUsage;
    }

    if (command == "enter" || args.isSet("enter")) {
        // Widened to 64 bits before multiplying, so that a long --handshake-ms does not overflow
        // an int when turned into the scheduler's units.
        const bool entered = session.EnterConfigMode(std::int64_t(handshakeMs) * TJobScheduler::UnitsPerMs);
        // This is a notice and not a failure; the result in entered alone decides how the run goes
        // on.
        if (session.LastEntry() == TCfgModeOutcome::cmAlreadyIn)
            Err(QStringLiteral("the module on %1 was already in configuration mode").arg(args.value("port")));
        // The command ends here with its result text in either case. A failed handshake gives 2,
        // the status for port and handshake errors, and not 1.
        if (command == "enter") {
            Out((entered ? TCfgModeHandshake::SucceedText : TCfgModeHandshake::FailureText).toUtf8() + "\n");
            return entered ? ceOk : ceUsage;
        }
        // Without configuration mode no order is sent at all.
        if (!entered) {
            Err(QStringLiteral("the module on %1 did not enter configuration mode").arg(args.value("port")));
            return ceUsage;
        }
    }

    // The text is sent and waited for while the arguments are evaluated; PrintSendAnswer then only
    // reports, and its result is the exit status.
    if (command == "send")
        return PrintSendAnswer(args, positional[1], session.SendText(positional[1], sendWaitMs));
    const QList<TCliOrderResult> results =
        command == "read" ? session.ReadAll(model) : session.WriteAll(sets);
    PrintResults(args, model, results);
    // Only the first order is looked at. If it timed out the module has probably not been
    // listening at all, and the hint helps; when a later one times out the first did get a
    // response, so the mode is not the likely cause.
    if (!results.isEmpty() && results.front().Status == TOrderStatus::osRequestTimedOut)
        Err(NoAnswerText(args));
    return AllSucceeded(results) ? ceOk : ceOrderFailed;
}
