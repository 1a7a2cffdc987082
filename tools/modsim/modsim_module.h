#pragma once
// The simulated module's behaviour, bytes in and answers out, with no I/O of its own: transparent mode,
// the "+++" / "a" handshake, configuration mode with the AT command set of one model (modsim_models.cpp).
// The port layer (modsim_port.h) feeds it what it reads, tells it when the line has gone quiet, and writes
// the answers with the latency and splitting the command line asks for.

#include "tools/modsim/modsim_models.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

struct TSimAnswer {
    QByteArray Data;
    bool bCommand = false; // an answer to a command line (may be split); false for handshake answers
};

struct TSimOptions {
    QString sVersion;            // firmware version; empty: the model's default
    bool bEcho = false;          // echo each command line before its answer
    int iDropEvery = 0;          // every K-th command line in configuration mode gets no answer; 0: none
    int iHandshakeMs = 3000;     // "a" must follow "+++" within this time
    bool bStartInConfig = false; // start in configuration mode (as an earlier session left it)
    // In configuration mode "+++" is no handshake but the start of a command line, as on modules whose
    // firmware listens for it in transparent mode only.
    bool bNoHandshakeInConfig = false;
    // After iOutageAfter command lines the next iOutageCount are lost as if the module had no power: no
    // answer, no echo, no effect. Counted with the lines --drop-every counts, over the whole run.
    int iOutageAfter = 0;
    int iOutageCount = 0; // 0: no outage
    QString sName;        // how the log names the module where it matters (its MAC on the network)
};

class TSimModule {
public:
    // The window in which "a" must follow "+++" (the tools give up after 3 s).
    static constexpr int DefaultHandshakeMs = 3000;
    // A received line longer than this without a line end is thrown away.
    static constexpr int MaxLineBytes = 1024;

    TSimModule(const TSimModel& AModel, TSimOptions AOptions);

    // Bytes as they arrive, at AiNowMs on any steady clock. Returns the answers to write now, in order.
    QList<TSimAnswer> Feed(const QByteArray& AData, qint64 AiNowMs);
    // The line has been quiet since the last Feed: the bytes since the previous quiet gap were one block.
    // A block of exactly "+++" or "a" is the handshake.
    QList<TSimAnswer> EndBlock(qint64 AiNowMs);
    // The network side: a datagram is whole, and every line in it is a command (a last line without its
    // line end too), whatever the serial mode; there is no handshake on the network.
    QList<TSimAnswer> FeedDatagram(const QByteArray& AData);

    // How often each command word was received: queries and actions by their word ("VER", "Z"), sets as
    // the word with "=" ("CH="). Dropped and lost commands count: they were received.
    const QMap<QString, int>& CommandCounts() const { return FCommandCounts; }

    bool IsConfigMode() const { return FbConfigMode; }
    const TSimModel& Model() const { return FModel; }
    QString Version() const { return FsVersion; }
    // The version a network upgrade installed (empty: none since the factory). It replaces the version the
    // module started with and is kept in the state file; AbNotify: call the change handler.
    QString FlashedVersion() const { return FsFlashedVersion; }
    void SetFlashedVersion(const QString& AsVersion, bool AbNotify = true);

    // Stored values by word (canonical comma text), every settable or stored word of the model.
    const QMap<QString, QString>& Params() const { return FParams; }
    // Takes stored values (from the state file): unknown words are skipped, values that do not fit the
    // model's forms are replaced by the default. Returns the words that were replaced.
    QStringList SetParams(const QMap<QString, QString>& AParams);
    void RestoreDefaults();

    // Called after each successful set and factory reset (persist the state).
    void RegisterOnChanged(std::function<void()> AOnChanged) { OnChanged = std::move(AOnChanged); }
    // Called after AT+Z (apply new line settings).
    void RegisterOnRestart(std::function<void()> AOnRestart) { OnRestart = std::move(AOnRestart); }
    // One line per received command, handshake block and ignored data (for --verbose).
    void RegisterOnLog(std::function<void(const QString&)> AOnLog) { OnLog = std::move(AOnLog); }

    // The answer texts.
    static QByteArray OkText();
    static QByteArray ErrText(TSimErr AErr);
    static QByteArray QueryText(const QString& AsWord, const QString& AsValue);

private:
    // One command line (without its line end): counted, judged, logged, and its answer appended unless
    // dropped; during an outage only counted and logged.
    void RunLine(const QByteArray& ALine, QList<TSimAnswer>& AOut);
    // Judges one command line; returns the answer text.
    QByteArray Execute(const QByteArray& ALine);
    QByteArray Set(const TSimWord& AWord, const QString& AsValues);
    void Log(const QString& AsText) const;

    const TSimModel& FModel;
    TSimOptions FOptions;
    QString FsVersion;
    QString FsFlashedVersion;
    QMap<QString, QString> FParams;

    bool FbConfigMode = false;
    QByteArray FBlock;            // bytes since the last quiet gap
    QByteArray FLine;             // configuration mode: bytes of the command line being received
    qint64 FiPlusAnsweredMs = -1; // when "+++" was answered with "a"; -1: no handshake under way
    int FiCommandCount = 0;       // command lines received in configuration mode, for --drop-every, --outage
    QMap<QString, int> FCommandCounts;

    std::function<void()> OnChanged;
    std::function<void()> OnRestart;
    std::function<void(const QString&)> OnLog;
};

// For --verbose: bytes with CR and LF made visible.
QString SimVisible(const QByteArray& AData);
