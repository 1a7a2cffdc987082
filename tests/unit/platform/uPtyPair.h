#pragma once
// A pseudo-terminal pair for tests: the test holds the master side and plays the far end of the line; the
// code under test opens the slave path like any serial device. Optionally answers what it reads from a
// table (exact received chunk -> reply), which is how a module answers short texts.

#include <QByteArray>
#include <QHash>
#include <QSocketNotifier>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

class TPtyPair {
public:
    TPtyPair() {
        FiMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (FiMaster < 0) return;
        if (grantpt(FiMaster) != 0 || unlockpt(FiMaster) != 0) {
            CloseMaster();
            return;
        }
        FsSlave = QString::fromLocal8Bit(ptsname(FiMaster));
        termios t{};
        if (tcgetattr(FiMaster, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(FiMaster, TCSANOW, &t);
        }
        fcntl(FiMaster, F_SETFL, fcntl(FiMaster, F_GETFL) | O_NONBLOCK);
    }
    ~TPtyPair() { CloseMaster(); }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    bool IsValid() const { return FiMaster >= 0; }
    int Master() const { return FiMaster; }
    QString SlavePath() const { return FsSlave; }

    bool Write(const QByteArray& AData) {
        return FiMaster >= 0 && ::write(FiMaster, AData.constData(), static_cast<size_t>(AData.size())) ==
                                    static_cast<ssize_t>(AData.size());
    }
    // What the code under test has written so far (collected by the reply notifier when one runs).
    QByteArray Received() {
        Drain();
        return FReceived;
    }
    void ClearReceived() {
        Drain();
        FReceived.clear();
    }
    // From now on every chunk read that equals a key is answered with its value.
    void AnswerWith(const QHash<QByteArray, QByteArray>& AReplies) {
        FReplies = AReplies;
        if (!FNotifier && FiMaster >= 0) {
            FNotifier = std::make_unique<QSocketNotifier>(FiMaster, QSocketNotifier::Read);
            QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
        }
    }
    // The far end goes away.
    void CloseMaster() {
        FNotifier.reset();
        if (FiMaster >= 0) ::close(FiMaster);
        FiMaster = -1;
    }

private:
    void Drain() {
        if (FiMaster < 0) return;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(FiMaster, buf, sizeof buf);
            if (n <= 0) break;
            const QByteArray chunk(buf, static_cast<int>(n));
            FReceived += chunk;
            const auto reply = FReplies.constFind(chunk);
            if (reply != FReplies.constEnd()) Write(reply.value());
        }
    }

    int FiMaster = -1;
    QString FsSlave;
    QByteArray FReceived;
    QHash<QByteArray, QByteArray> FReplies;
    std::unique_ptr<QSocketNotifier> FNotifier;
};
