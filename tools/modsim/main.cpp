// orvex-modsim: a simulated LoRa module on a pseudo-terminal (or a given serial device). README.md has the
// command line, the error codes and the value tables.

#include "platform/uAnnouncedPorts.h"
#include "tools/modsim/modsim_models.h"
#include "tools/modsim/modsim_module.h"
#include "tools/modsim/modsim_port.h"
#include "tools/modsim/modsim_state.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalFds[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[0], &c, 1);
}

void Fail(const QString& AsText) {
    std::fprintf(stderr, "orvex-modsim: %s\n", qPrintable(AsText));
}

// A whole number >= AiMin from an option, or false.
bool IntOption(const QCommandLineParser& AParser, const QString& AsName, int AiMin, int& AiValue) {
    if (!AParser.isSet(AsName)) return true;
    bool ok = false;
    AiValue = AParser.value(AsName).toInt(&ok);
    if (!ok || AiValue < AiMin) {
        Fail(QStringLiteral("--%1 needs a whole number of at least %2").arg(AsName).arg(AiMin));
        return false;
    }
    return true;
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
    });
    parser.process(app);

    int model = 0;
    if (!parser.isSet(QStringLiteral("model")) || !IntOption(parser, QStringLiteral("model"), 1, model) ||
        !SimModel(model)) {
        Fail(QStringLiteral("--model 1, 2, 3 or 4 is required"));
        return 2;
    }
    TSimOptions options;
    options.bEcho = parser.isSet(QStringLiteral("echo"));
    options.iHandshakeMs = TSimModule::DefaultHandshakeMs;
    TSimLineTiming timing;
    timing.bSplit = parser.isSet(QStringLiteral("split"));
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
    const auto log = [verbose, model](const QString& AsText) {
        if (verbose) std::fprintf(stderr, "modsim-%d: %s\n", model, qPrintable(AsText));
    };

    TSimModule module(*SimModel(model), options);
    module.RegisterOnLog(log);

    const QString statePath = parser.value(QStringLiteral("state"));
    if (!statePath.isEmpty()) {
        TSimState state;
        bool found = false;
        QString error;
        if (!SimLoadState(statePath, state, found, error)) {
            Fail(QStringLiteral("cannot read %1: %2").arg(statePath, error));
            return 1;
        }
        if (found && state.iModel != model)
            Fail(QStringLiteral("%1 holds model %2, not %3: taking the values that fit")
                     .arg(statePath)
                     .arg(state.iModel)
                     .arg(model));
        for (const QString& word : module.SetParams(state.Params))
            Fail(QStringLiteral("%1: value of %2 does not fit, factory default used").arg(statePath, word));
        module.RegisterOnChanged([&module, statePath, model] {
            QString error;
            if (!SimSaveState(statePath, {model, module.Params()}, error))
                Fail(QStringLiteral("cannot write %1: %2").arg(statePath, error));
        });
    }

    TSimSerialSide serial(module, timing);
    serial.RegisterOnLog(log);
    serial.RegisterOnWarn(Fail);
    module.RegisterOnRestart([&serial] { serial.ApplyLineSettings(); });

    // SIGINT, SIGTERM, SIGHUP: leave the event loop so the announced port is withdrawn.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds) != 0) {
        Fail(QStringLiteral("socketpair failed"));
        return 1;
    }
    QSocketNotifier signalNotifier(gSignalFds[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(gSignalFds[1], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);

    QString link;
    QString error;
    if (parser.isSet(QStringLiteral("port"))) {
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
        const QString name = QStringLiteral("modsim-%1-%2").arg(model).arg(::getpid());
        link = AnnouncePort(name, slave);
        serial.RegisterOnPtyReplaced(
            [name, &link](const QString& AsSlave) { link = AnnouncePort(name, AsSlave); });
        if (link.isEmpty()) Fail(QStringLiteral("cannot announce the port in %1").arg(AnnouncedPortsDir()));
        std::printf("%s\n%s\n", qPrintable(slave), qPrintable(link));
    }
    std::fflush(stdout);
    log(QStringLiteral("%1 firmware %2, transparent mode").arg(module.Model().sName, module.Version()));

    const int rc = app.exec();
    WithdrawPort(link);
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    return rc;
}
