#pragma once
// The log written to a file as it is logged, as serial terminals do: every entry in the text form of
// "Save log…" (head line and message lines, UTF-8, LF line ends), appended to the chosen file. Entries
// wait at most FlushMs in memory, so a tool that is killed loses only what it logged in that last moment.
// Past the size limit the next file of the series is begun (name.1.log, name.2.log, …); an existing file
// is only ever appended to, never overwritten. A write that fails stops the writer and is reported once.

#include "infra/uRichEditCtrl.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TLogFile : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultFlushMs = 50; // well inside the 100 ms an entry may take to reach the file
    static constexpr int DefaultMaxMiB = 64;

    explicit TLogFile(QObject* AParent = nullptr);
    // What is pending is written.
    ~TLogFile() override;

    // Begins appending to AsPath, or to the newest file of its series when AsPath is full already. False
    // (and Error() says why) when the file cannot be opened; a writer that was on stops first.
    bool Start(const QString& AsPath);
    // Writes what is pending and closes the file.
    void Stop();
    bool IsOn() const { return FFile.isOpen(); }
    // The file chosen at Start, and the file written now (a later one of its series after a size limit).
    QString Path() const { return FsPath; }
    QString CurrentPath() const { return FFile.fileName(); }
    // Why the last Start or write failed.
    QString Error() const { return FsError; }

    qint64 MaxBytes() const { return FiMaxBytes; }
    // At least one byte; an entry longer than that is a file of its own.
    void SetMaxBytes(qint64 AiBytes) { FiMaxBytes = std::max<qint64>(1, AiBytes); }
    void SetFlushMs(int AiMs) { FFlushTimer.setInterval(AiMs); }

    // Nothing happens while the writer is off.
    void Append(const TLogEntry& AEntry);
    // Writes what is pending now; false when the write failed (the writer is off then).
    bool Flush();

    // Called once for a write that failed, with the file and the system's reason; the writer is off.
    void RegisterOnFailed(std::function<void(const QString&)> A) { FOnFailed = std::move(A); }

    // The file of the series numbered AiNumber: 0 is AsPath itself, 1 "name.1.ext", and so on.
    static QString SeriesPath(const QString& AsPath, int AiNumber);
    // An entry as the file holds it.
    static QByteArray EntryText(const TLogEntry& AEntry);

private:
    bool Open(int AiNumber);
    bool OpenNext();
    void Fail();

    QString FsPath;
    int FiNumber = 0;
    QFile FFile;
    qint64 FiFileBytes = 0; // in the file now
    QByteArray FPending;
    qint64 FiMaxBytes = qint64(DefaultMaxMiB) << 20;
    QTimer FFlushTimer;
    QString FsError;
    std::function<void(const QString&)> FOnFailed;
};
