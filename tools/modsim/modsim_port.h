#pragma once
// The simulated module's serial side: a pseudo-terminal it creates (or a device it is given), read with a
// socket notifier on the Qt event loop, and the line timing of a module: a block ends when the line has been
// quiet for BlockGapMs, answers go out after the latency and, with --split, in two parts.

#include "tools/modsim/modsim_module.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

struct TSimLineTiming {
    int iLatencyMs = 0;  // before every answer
    bool bSplit = false; // command answers in two parts, SplitGapMs apart
};

class TSimSerialSide : public QObject {
    Q_OBJECT
public:
    // Quiet time that ends a received block; the guard time around "+++".
    static constexpr int BlockGapMs = 20;
    // Gap between the two parts of a split answer: longer than the tools' 100 ms read-interval quiet time,
    // so the parts arrive as two blocks.
    static constexpr int SplitGapMs = 150;
    // While nobody has the far end open, look again this often (the master reports a hang-up, not data).
    static constexpr int HangupPollMs = 100;

    TSimSerialSide(TSimModule& AModule, TSimLineTiming ATiming, QObject* AParent = nullptr);
    ~TSimSerialSide() override;

    // A new pseudo-terminal in raw mode; ASlavePath is the path the tools open.
    bool OpenPty(QString& ASlavePath, QString& AsError);
    // An existing serial device (or pty); line settings from the module's UART value.
    bool OpenDevice(const QString& AsPath, QString& AsError);
    // Applies the module's UART value to a real serial device (after a restart); nothing on our own pty.
    void ApplyLineSettings();

    // --verbose lines.
    void RegisterOnLog(std::function<void(const QString&)> AOnLog) { OnLog = std::move(AOnLog); }
    // Problems the user must hear about even without --verbose.
    void RegisterOnWarn(std::function<void(const QString&)> AOnWarn) { OnWarn = std::move(AOnWarn); }
    // The own pty was replaced by a new one (the old one was left locked); the argument is the new path.
    void RegisterOnPtyReplaced(std::function<void(const QString&)> AOnReplaced) {
        OnPtyReplaced = std::move(AOnReplaced);
    }

private:
    struct TOut {
        QByteArray Data;
        qint64 iDueMs = -1; // when to write; -1: SplitGapMs after the entry before it was written
    };

    void StartReading();
    void ReadAvailable();
    void HangupPoll();
    void CheckSlaveAfterHangup();
    void Received(const QByteArray& AData);
    void Schedule(const QList<TSimAnswer>& AAnswers);
    void Flush();
    void WriteNow(const QByteArray& AData);
    void WritePending();
    void Log(const QString& AsText) const;
    void Warn(const QString& AsText) const;

    TSimModule& FModule;
    TSimLineTiming FTiming;
    int FiFd = -1;
    bool FbOwnPty = false;
    QString FsSlavePath;
    bool FbHungUp = false;
    bool FbCheckSlave = false;
    std::unique_ptr<QSocketNotifier> FReadNotifier;
    std::unique_ptr<QSocketNotifier> FWriteNotifier;
    QByteArray FUnwritten; // what the kernel did not take yet
    QTimer FGapTimer;
    QTimer FHangupTimer;
    QTimer FOutTimer;
    std::deque<TOut> FOutQueue;
    QElapsedTimer FClock;
    std::function<void(const QString&)> OnLog;
    std::function<void(const QString&)> OnWarn;
    std::function<void(const QString&)> OnPtyReplaced;
};
