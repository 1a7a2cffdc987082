// orvex-modsim: a simulated LoRa module on a pseudo-terminal (or a given serial device), or one or many
// modules on the network (--udp, --fleet). README.md has the command line, the error codes and the value
// tables.

#include "platform/uAnnouncedPorts.h"
#include "tools/modsim/modsim_models.h"
#include "tools/modsim/modsim_module.h"
#include "tools/modsim/modsim_port.h"
#include "tools/modsim/modsim_state.h"
#include "tools/modsim/modsim_udp.h"
#include "tools/modsim/modsim_upgrade.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A connected socket pair: the signal handler writes to [0], the event loop watches [1]. It is
// global because a signal handler gets no context of its own; -1 means not yet created.
int gSignalFds[2] = {-1, -1};

// A signal may interrupt any code, so only async-signal-safe calls are allowed here. write() is
// one, Qt's functions are not; the byte carries the event over to the event loop, where quitting
// is possible. The result is dropped because a handler could do nothing with it.
void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[0], &c, 1);
}

void Fail(const QString& AsText) {
    std::fprintf(stderr, "orvex-modsim: %s\n", qPrintable(AsText));
}

// A whole number >= AiMin from an option, or false.
bool IntOption(const QCommandLineParser& AParser, const QString& AsName, int AiMin, int& AiValue) {
    // An option that was not given is a success and leaves AiValue alone, so callers put the
    // default in first and test isSet themselves where the option is required.
    if (!AParser.isSet(AsName)) return true;
    bool ok = false;
    // AiValue is overwritten before it is checked; after false it may hold 0 or a number that is
    // too small, so callers must leave. Text that is no number or does not fit an int clears ok.
    AiValue = AParser.value(AsName).toInt(&ok);
    if (!ok || AiValue < AiMin) {
        Fail(QStringLiteral("--%1 needs a whole number of at least %2").arg(AsName).arg(AiMin));
        return false;
    }
    return true;
}

// Loads the module's settings from AsPath and keeps them there after every change.
bool AttachState(TSimModule& AModule, const QString& AsPath, int AiModel) {
    // Load, apply, then register: the save callback comes last, so applying the loaded values does
    // not already write the file back. A file that is not found is no error; the module then
    // starts from its defaults and the file is written at the first change.
    TSimState state;
    bool found = false;
    QString error;
    if (!SimLoadState(AsPath, state, found, error)) {
        Fail(QStringLiteral("cannot read %1: %2").arg(AsPath, error));
        return false;
    }
    // Another model in the file is only a warning. Its values are still offered below, and
    // SetParams returns the words whose values did not fit.
    if (found && state.iModel != AiModel)
        Fail(QStringLiteral("%1 holds model %2, not %3: taking the values that fit")
                 .arg(AsPath)
                 .arg(state.iModel)
                 .arg(AiModel));
    for (const QString& word : AModule.SetParams(state.Params))
        Fail(QStringLiteral("%1: value of %2 does not fit, factory default used").arg(AsPath, word));
    std::vector<int> numbers;
    // A stored version that cannot be parsed is passed over, and the module keeps the version it
    // was created with.
    if (!state.sVersion.isEmpty() && SimParseVersion(state.sVersion, numbers))
        AModule.SetFlashedVersion(state.sVersion, false); // what an upgrade installed
    // The module holds this callback itself, so the reference to it stays valid as long as the
    // callback can be called. The path is captured by value because the caller's string ends with
    // its loop pass. A failed write is reported and the simulation goes on.
    AModule.RegisterOnChanged([&AModule, AsPath, AiModel] {
        QString error;
        if (!SimSaveState(AsPath, {AiModel, AModule.Params(), AModule.FlashedVersion()}, error))
            Fail(QStringLiteral("cannot write %1: %2").arg(AsPath, error));
    });
    return true;
}

// A MAC as 12 upper-case hex digits, from 12 digits or six pairs with ':' or '-' between them; empty for
// anything else.
QString ParseMac(const QString& AsText) {
    // Twelve digits and five separators make 17 characters; any other length goes to the pattern
    // below unchanged, which accepts just the plain 12 digits.
    QString digits = AsText;
    if (AsText.size() == 17) {
        const QChar separator = AsText.at(2);
        if (separator != QLatin1Char(':') && separator != QLatin1Char('-')) return QString();
        digits.clear();
        // The separators stand at 2, 5, 8, 11 and 14, where i % 3 is 2, and must all equal the
        // first one. 02:00:00:00:00:0a becomes 02000000000A, while a mix of ':' and '-' is
        // refused.
        for (qsizetype i = 0; i < AsText.size(); ++i) {
            if (i % 3 != 2)
                digits += AsText.at(i);
            else if (AsText.at(i) != separator)
                return QString();
        }
    }
    // Checks the digits of both forms, as the loop above looks only at the separators. Being
    // static, the pattern is compiled once.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    return hex.match(digits).hasMatch() ? digits.toUpper() : QString();
}

// The network settings with their defaults. sMac is empty until main has set it from --mac or
// derived it from the address, and FleetEndpoint relies on that having happened.
struct TNetOptions {
    QString sAddr = QStringLiteral("0.0.0.0");
    int iPort = SimDefaultSearchPort;
    int iFleet = 1;
    bool bSameAddr = false;
    QString sSearchWord = SimDefaultSearchWord;
    QString sMac;
};

// The endpoint of fleet module AiIndex: the next address, or with --same-addr the next port.
TSimEndpoint FleetEndpoint(const TNetOptions& AOptions, int AiIndex) {
    // The address is counted up as one 32-bit number, so the step after an octet of 255 carries
    // into the octet before it. With --same-addr the address stays and the port moves: from 48899,
    // module 2 gets 48901.
    const QHostAddress first(AOptions.sAddr);
    TSimEndpoint e;
    e.sIp = AOptions.bSameAddr
                ? AOptions.sAddr
                : QHostAddress(first.toIPv4Address() + static_cast<quint32>(AiIndex)).toString();
    e.iPort = static_cast<quint16>(AOptions.iPort + (AOptions.bSameAddr ? AiIndex : 0));
    // Counted up from the first MAC by the same MacPlus call that main uses for names, state files
    // and faults, so index i means the same module everywhere.
    e.sMac = TSimUdpSide::MacPlus(AOptions.sMac, AiIndex);
    return e;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-modsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated Orvex LoRa module speaking the AT command set."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("model"), QStringLiteral("Model index 1-4 (1 RN3X-A, 2 RN52-A, 3 RN34-B, 4 RN52-B)."),
         QStringLiteral("N")},
        {QStringLiteral("state"), QStringLiteral("Keep the settings in FILE (JSON)."),
         QStringLiteral("FILE")},
        {QStringLiteral("version"), QStringLiteral("Firmware version, e.g. V1.0.1."), QStringLiteral("V")},
        {QStringLiteral("echo"), QStringLiteral("Echo each command line before its answer.")},
        {QStringLiteral("latency"), QStringLiteral("Delay before each answer."), QStringLiteral("MS")},
        {QStringLiteral("split"), QStringLiteral("Write each command answer in two parts, 150 ms apart.")},
        {QStringLiteral("drop-every"), QStringLiteral("Every K-th command line gets no answer."),
         QStringLiteral("K")},
        {QStringLiteral("port"), QStringLiteral("Use DEVICE instead of a new pseudo-terminal."),
         QStringLiteral("DEVICE")},
        {QStringLiteral("handshake-ms"), QStringLiteral("Window for \"a\" after \"+++\" (default 3000)."),
         QStringLiteral("MS")},
        {QStringLiteral("verbose"), QStringLiteral("Log every command and answer to stderr.")},
        {QStringLiteral("start-in-config"), QStringLiteral("Start in configuration mode.")},
        {QStringLiteral("no-handshake-in-config"),
         QStringLiteral("In configuration mode \"+++\" is part of a command line, not the handshake.")},
        {QStringLiteral("udp"), QStringLiteral("Be a network module (search answer, AT over UDP).")},
        {QStringLiteral("fleet"), QStringLiteral("With --udp: N modules (default 1)."), QStringLiteral("N")},
        {QStringLiteral("addr"), QStringLiteral("With --udp: the first module's address (default 0.0.0.0)."),
         QStringLiteral("IP")},
        {QStringLiteral("udp-port"), QStringLiteral("With --udp: the port (default 48899)."),
         QStringLiteral("P")},
        {QStringLiteral("same-addr"), QStringLiteral("With --fleet: all on --addr, on ports P, P+1, ...")},
        {QStringLiteral("search-word"), QStringLiteral("With --udp: the word answered (default Orvex.Find)."),
         QStringLiteral("W")},
        {QStringLiteral("mac"), QStringLiteral("With --udp: the first module's MAC, 12 hex digits."),
         QStringLiteral("MAC")},
        {QStringLiteral("status-every"),
         QStringLiteral("With --udp: send a status report every MS to whoever spoke to the module last."),
         QStringLiteral("MS")},
        {QStringLiteral("stats"), QStringLiteral("At exit, write per module how often each command came."),
         QStringLiteral("FILE")},
        {QStringLiteral("upgrade-tag"),
         QStringLiteral(
             "With --udp: the firmware tag the modules accept (4 characters; default the model's)."),
         QStringLiteral("TAG")},
        {QStringLiteral("upgrade-fault"),
         QStringLiteral(
             "With --udp: silent | other-mac | no-fetch | abort | lose-first (a network upgrade that goes "
             "wrong)."),
         QStringLiteral("KIND")},
        {QStringLiteral("fault-mac"),
         QStringLiteral(
             "With --udp: --outage and --upgrade-fault apply to these modules only (default all)."),
         QStringLiteral("MAC[,MAC...]")},
        {QStringLiteral("outage"),
         QStringLiteral(
             "With --udp: after AFTER command lines a module loses the next COUNT, as if it had no "
             "power."),
         QStringLiteral("AFTER:COUNT")},
    });
    // Prints the help or an error and ends the process for --help or an unknown option, so the
    // code below sees only options declared above.
    parser.process(app);

    int model = 0;
    // isSet has to be tested separately, since IntOption accepts a missing option. SimModel
    // refuses the numbers above the known models, for which IntOption has no upper limit.
    if (!parser.isSet(QStringLiteral("model")) || !IntOption(parser, QStringLiteral("model"), 1, model) ||
        !SimModel(model)) {
        Fail(QStringLiteral("--model 1, 2, 3 or 4 is required"));
        return 2;
    }
    // A template: each module gets its own copy further down, in which the name and the outage may
    // differ.
    TSimOptions options;
    options.bEcho = parser.isSet(QStringLiteral("echo"));
    options.bStartInConfig = parser.isSet(QStringLiteral("start-in-config"));
    options.bNoHandshakeInConfig = parser.isSet(QStringLiteral("no-handshake-in-config"));
    options.iHandshakeMs = TSimModule::DefaultHandshakeMs;
    TSimLineTiming timing;
    timing.bSplit = parser.isSet(QStringLiteral("split"));
    // iHandshakeMs was given its default above because IntOption leaves it alone without the
    // option. A latency of 0 is allowed, while --drop-every starts at 1, which leaves every
    // command line unanswered.
    if (!IntOption(parser, QStringLiteral("latency"), 0, timing.iLatencyMs) ||
        !IntOption(parser, QStringLiteral("drop-every"), 1, options.iDropEvery) ||
        !IntOption(parser, QStringLiteral("handshake-ms"), 1, options.iHandshakeMs))
        return 2;
    if (parser.isSet(QStringLiteral("version"))) {
        options.sVersion = parser.value(QStringLiteral("version"));
        std::vector<int> numbers;
        if (!SimParseVersion(options.sVersion, numbers)) {
            Fail(QStringLiteral("--version needs a version like V1.0.2"));
            return 2;
        }
    }
    const bool verbose = parser.isSet(QStringLiteral("verbose"));
    // Captures by value, because copies of it are handed to every module and to the three sides,
    // which call it later.
    const auto log = [verbose, model](const QString& AsText) {
        if (verbose) std::fprintf(stderr, "modsim-%d: %s\n", model, qPrintable(AsText));
    };

    const bool udp = parser.isSet(QStringLiteral("udp"));
    int statusEveryMs = 0;
    // The least value is 1, so 0 stays free to mean that no reports were asked for.
    if (!IntOption(parser, QStringLiteral("status-every"), 1, statusEveryMs)) return 2;
    if (statusEveryMs > 0 && !udp) {
        Fail(QStringLiteral("--status-every goes with --udp"));
        return 2;
    }
    TNetOptions net;
    if (!IntOption(parser, QStringLiteral("fleet"), 1, net.iFleet) ||
        !IntOption(parser, QStringLiteral("udp-port"), 0, net.iPort))
        return 2;
    // An empty --addr counts as not given and keeps 0.0.0.0.
    net.sAddr =
        parser.value(QStringLiteral("addr")).isEmpty() ? net.sAddr : parser.value(QStringLiteral("addr"));
    net.bSameAddr = parser.isSet(QStringLiteral("same-addr"));
    if (parser.isSet(QStringLiteral("search-word")))
        net.sSearchWord = parser.value(QStringLiteral("search-word"));
    const QHostAddress first(net.sAddr);
    // Text that is no address has no IPv4 protocol either, so one test refuses both that and IPv6.
    // The upper limit of the port is checked here because IntOption knows only a lower one; the
    // cast to 16 bits further down depends on it.
    if (first.protocol() != QAbstractSocket::IPv4Protocol || net.iPort > 0xFFFF) {
        Fail(QStringLiteral("--addr needs an IPv4 address and --udp-port a port number"));
        return 2;
    }
    net.sMac = parser.isSet(QStringLiteral("mac"))
                   ? parser.value(QStringLiteral("mac")).toUpper()
                   : QStringLiteral("0200%1").arg(first.toIPv4Address(), 8, 16, QLatin1Char('0')).toUpper();
    // Adding 0 serves as the format check: MacPlus returns an empty string for a MAC it cannot
    // count from.
    if (TSimUdpSide::MacPlus(net.sMac, 0).isEmpty()) {
        Fail(QStringLiteral("--mac needs 12 hexadecimal digits"));
        return 2;
    }
    // After this test a run without --udp has exactly one module, which the serial branches below
    // rely on.
    if (!udp && (net.iFleet > 1 || parser.isSet(QStringLiteral("addr")))) {
        Fail(QStringLiteral("--fleet and --addr go with --udp"));
        return 2;
    }
    if (net.iFleet > 1 && !net.bSameAddr && first.toIPv4Address() == 0) {
        Fail(QStringLiteral("--fleet on 0.0.0.0 needs --same-addr (or a first address with --addr)"));
        return 2;
    }
    // The fleet's ports are counted up from P, so with 0 the second module would ask for port 1.
    if (net.bSameAddr && net.iPort == 0) {
        Fail(QStringLiteral("--same-addr needs a --udp-port other than 0"));
        return 2;
    }
    TSimUpgradeOptions upgradeOptions;
    upgradeOptions.Tag = parser.value(QStringLiteral("upgrade-tag")).toLatin1();
    // The size matters only when the option is present; an empty tag without it leaves the choice
    // to the model's own. An explicitly empty --upgrade-tag is refused.
    if (parser.isSet(QStringLiteral("upgrade-tag")) && upgradeOptions.Tag.size() != 4) {
        Fail(QStringLiteral("--upgrade-tag needs 4 characters"));
        return 2;
    }
    if (parser.isSet(QStringLiteral("upgrade-fault"))) {
        const std::optional<TSimUpgradeFault> fault =
            SimUpgradeFaultFromName(parser.value(QStringLiteral("upgrade-fault")));
        if (!fault) {
            Fail(QStringLiteral("--upgrade-fault takes silent, other-mac, no-fetch, abort or lose-first"));
            return 2;
        }
        upgradeOptions.Fault = *fault;
    }
    if (parser.isSet(QStringLiteral("outage"))) {
        // 5:3 lets five command lines through and loses the next three; 0:3 loses the first three.
        // Without a match the captures are empty and toInt fails, and a number too large for an
        // int fails the same way. COUNT must be at least 1 because 0 is used below to switch the
        // outage off.
        static const QRegularExpression form(QStringLiteral("^([0-9]+):([0-9]+)$"));
        const QRegularExpressionMatch match = form.match(parser.value(QStringLiteral("outage")));
        bool afterOk = false;
        bool countOk = false;
        options.iOutageAfter = match.captured(1).toInt(&afterOk);
        options.iOutageCount = match.captured(2).toInt(&countOk);
        if (!match.hasMatch() || !afterOk || !countOk || options.iOutageCount < 1) {
            Fail(QStringLiteral("--outage needs AFTER:COUNT, two whole numbers, COUNT at least 1"));
            return 2;
        }
    }
    // The modules the faults apply to; none named: all of them.
    QSet<QString> faultMacs;
    // The option may be repeated and each use may hold a list, so both forms add up. An empty
    // item, as after a trailing comma, is refused like any other malformed MAC.
    for (const QString& list : parser.values(QStringLiteral("fault-mac"))) {
        for (const QString& item : list.split(QLatin1Char(','))) {
            const QString mac = ParseMac(item);
            if (mac.isEmpty()) {
                Fail(QStringLiteral("--fault-mac needs MACs of 12 hexadecimal digits, not \"%1\"").arg(item));
                return 2;
            }
            faultMacs.insert(mac);
        }
    }
    if (!udp && (parser.isSet(QStringLiteral("fault-mac")) || parser.isSet(QStringLiteral("outage")))) {
        Fail(QStringLiteral("--fault-mac and --outage go with --udp"));
        return 2;
    }

    // One module, or with --fleet one per endpoint; with a fleet, --state names a folder with one file per
    // module (<MAC>.json).
    const QString statePath = parser.value(QStringLiteral("state"));
    // With a single module --state is the file itself and no folder is made. From here on failures
    // return 1, while mistakes on the command line returned 2.
    if (!statePath.isEmpty() && net.iFleet > 1 && !QDir().mkpath(statePath)) {
        Fail(QStringLiteral("cannot make the state folder %1").arg(statePath));
        return 1;
    }
    // Held by pointer so that a module keeps its address while the vector grows: the save callback
    // and the sides below keep references to it. faulty runs parallel to it by index.
    std::vector<std::unique_ptr<TSimModule>> modules;
    std::vector<bool> faulty;
    QSet<QString> unknownFaultMacs = faultMacs;
    for (int i = 0; i < net.iFleet; ++i) {
        const QString mac = TSimUdpSide::MacPlus(net.sMac, i);
        // An empty set means all modules are faulty. Each MAC met is struck from unknownFaultMacs,
        // so what remains after the loop belongs to no module.
        faulty.push_back(faultMacs.isEmpty() || faultMacs.contains(mac));
        unknownFaultMacs.remove(mac);
        TSimOptions own = options;
        if (udp) own.sName = mac;
        // A healthy module loses its outage here; the upgrade fault is withheld separately,
        // through the flag passed to upgrade.AddModule.
        if (!faulty.back()) own.iOutageCount = 0;
        auto m = std::make_unique<TSimModule>(*SimModel(model), own);
        m->RegisterOnLog(log);
        // A fleet keeps one file per module, such as 020000000000.json in the state folder, so
        // modules do not overwrite each other's settings.
        const QString path = statePath.isEmpty() || net.iFleet == 1
                                 ? statePath
                                 : QDir(statePath).filePath(mac + QStringLiteral(".json"));
        if (!path.isEmpty() && !AttachState(*m, path, model)) return 1;
        modules.push_back(std::move(m));
    }
    // A mistyped MAC would leave every module healthy without a word.
    for (const QString& mac : std::as_const(unknownFaultMacs))
        Fail(QStringLiteral("--fault-mac %1 is none of the modules").arg(mac));
    TSimModule& module = *modules.front();

    // The three sides are declared after modules, so they are destroyed first and never outlive
    // the modules they refer to. The serial side is set up in network mode too, but no device is
    // opened for it then.
    TSimSerialSide serial(module, timing);
    serial.RegisterOnLog(log);
    serial.RegisterOnWarn(Fail);
    // New line settings take effect at the module's restart, not at the moment they are written.
    module.RegisterOnRestart([&serial] { serial.ApplyLineSettings(); });
    TSimUdpSide network(net.sSearchWord, static_cast<quint16>(net.iPort), timing);
    network.RegisterOnLog(log);
    TSimUpgradeSide upgrade(upgradeOptions);
    upgrade.RegisterOnLog(log);
    upgrade.RegisterOnWarn(Fail);

    // SIGINT, SIGTERM, SIGHUP: leave the event loop so the announced port is withdrawn.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0) {
        Fail(QStringLiteral("socketpair failed"));
        return 1;
    }
    // The pair has to exist before the handlers are installed below, or an early signal would be
    // written to descriptor -1.
    QSocketNotifier signalNotifier(gSignalFds[1], QSocketNotifier::Read);
    // Runs in the event loop, where Qt calls are allowed. Reading the byte keeps the notifier from
    // firing again for it. A signal that comes before exec() is not lost: its byte waits in the
    // socket until the loop starts.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(gSignalFds[1], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Lets system calls interrupted by these signals resume where the system supports it, instead
    // of failing with EINTR in code that does not expect it.
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);

    // Set only in the pseudo-terminal branch; with --udp and --port it stays empty.
    QString link;
    QString error;
    if (udp) {
        // All modules are added before the network starts, so a fleet is either up as a whole or
        // the program ends with 1.
        for (int i = 0; i < net.iFleet; ++i) {
            if (!network.AddModule(*modules[static_cast<size_t>(i)], FleetEndpoint(net, i), error)) {
                Fail(error);
                return 1;
            }
        }
        if (!network.Start(error)) {
            Fail(error);
            return 1;
        }
        if (statusEveryMs > 0) network.StartStatusReports(statusEveryMs);
        // Without the upgrade ports the modules still answer searches and commands.
        for (int i = 0; i < network.ModuleCount(); ++i)
            upgrade.AddModule(*modules[static_cast<size_t>(i)], network.Endpoint(i),
                              faulty[static_cast<size_t>(i)]);
        if (!upgrade.Start(error)) Fail(error);
        // One line per module, "IP:PORT MAC", once all are bound.
        for (int i = 0; i < network.ModuleCount(); ++i) {
            // Asked from the network side after its start, not computed again with FleetEndpoint,
            // so the line shows the endpoint the side itself reports.
            const TSimEndpoint e = network.Endpoint(i);
            std::printf("%s:%d %s\n", qPrintable(e.sIp), e.iPort, qPrintable(e.sMac));
        }
    } else if (parser.isSet(QStringLiteral("port"))) {
        const QString device = parser.value(QStringLiteral("port"));
        if (!serial.OpenDevice(device, error)) {
            Fail(error);
            return 1;
        }
        std::printf("%s\n", qPrintable(device));
    } else {
        QString slave;
        if (!serial.OpenPty(slave, error)) {
            Fail(error);
            return 1;
        }
        // The process number keeps simulators of the same model apart: model 2 in process 4711 is
        // announced as modsim-2-4711.
        const QString name = QStringLiteral("modsim-%1-%2").arg(model).arg(::getpid());
        link = AnnouncePort(name, slave);
        // The link is captured by reference, so when the pseudo-terminal is replaced the
        // withdrawal at the end gets the latest link. The name stays the same, so whoever looks
        // for it finds the new terminal.
        serial.RegisterOnPtyReplaced(
            [name, &link](const QString& AsSlave) { link = AnnouncePort(name, AsSlave); });
        if (link.isEmpty()) Fail(QStringLiteral("cannot announce the port in %1").arg(AnnouncedPortsDir()));
        std::printf("%s\n%s\n", qPrintable(slave), qPrintable(link));
    }
    // Standard output into a pipe is buffered, and the program now stays in exec(); without the
    // flush a script waiting for the port lines would wait until the exit.
    std::fflush(stdout);
    log(QStringLiteral("%1 firmware %2, %3")
            .arg(module.Model().sName, module.Version(),
                 udp                     ? QStringLiteral("%1 on the network").arg(net.iFleet)
                 : module.IsConfigMode() ? QStringLiteral("configuration mode")
                                         : QStringLiteral("transparent mode")));

    int rc = app.exec();
    // No path returns between the announcement and this line, so once the loop has ended the
    // announced port is withdrawn, whatever happens to the statistics below.
    WithdrawPort(link);
    const QString statsPath = parser.value(QStringLiteral("stats"));
    if (!statsPath.isEmpty()) {
        QList<TSimStats> stats;
        for (int i = 0; i < static_cast<int>(modules.size()); ++i) {
            TSimStats entry;
            if (udp) {
                const TSimEndpoint e = network.Endpoint(i);
                entry = {e.sIp, e.iPort, e.sMac, network.SearchCount(i), {}};
            }
            // Filled in after the assignment above, which replaces the whole entry. On a serial
            // line the endpoint fields and the search count keep their defaults, and only the
            // commands are reported.
            entry.Commands = modules[static_cast<size_t>(i)]->CommandCounts();
            stats.append(entry);
        }
        // Statistics that were asked for but not written turn a normal stop into status 1, so a
        // script does not go on without the file.
        if (!SimSaveStats(statsPath, stats, error)) {
            Fail(QStringLiteral("cannot write %1: %2").arg(statsPath, error));
            rc = 1;
        }
    }
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    return rc;
}
