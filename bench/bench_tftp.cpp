// TFTP throughput: orvex-cli serve beside in.tftpd (tftpd-hpa), both in one private network namespace,
// serving the same 4 MiB file to the same client (curl in the peer namespace) in the same run, with block
// sizes 512 and 1468; five fetches each, the median printed. Run by hand (see README.md), as root: in.tftpd
// sets its groups for every request, which a user namespace does not allow.

#include "tests/integration/reflash/uTestNet.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace TestNet;

namespace {

constexpr int Runs = 5;
constexpr qint64 FileSize = 4 << 20;

// One fetch with curl from the peer; its transfer time in ms, or -1 when it failed or was incomplete.
double Fetch(const QString& AsIp, int AiBlockSize) {
    QStringList cmd{"curl", "-s", "-o", "/dev/null", "-w", "%{size_download} %{time_total}"};
    if (AiBlockSize != 512) cmd << "--tftp-blksize" << QString::number(AiBlockSize);
    cmd << "tftp://" + AsIp + "/fw.bin";
    QByteArray out;
    if (RunInPeer(cmd, &out, 60000) != 0) return -1;
    const QList<QByteArray> f = out.trimmed().split(' ');
    if (f.size() != 2 || f[0].toLongLong() != FileSize) return -1;
    return f[1].toDouble() * 1000.0;
}

double Median(QList<double> A) {
    std::sort(A.begin(), A.end());
    return A[A.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    EnterNamespace(argc, argv);
    QCoreApplication app(argc, argv);
    if (!SkipReason().isEmpty() || !qEnvironmentVariableIsSet("ORVEX_TESTNET")) {
        std::fprintf(stderr, "bench_tftp: %s\n", qPrintable(SkipReason()));
        return 1;
    }
    if (!SetUp()) {
        std::fprintf(stderr, "bench_tftp: the test network could not be built\n");
        return 1;
    }
    QTemporaryDir dir;
    QFile file(dir.filePath("fw.bin"));
    QByteArray data(FileSize, Qt::Uninitialized);
    for (qint64 i = 0; i < FileSize; ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != FileSize) return 1;
    file.close();

    // Ours on the first address, tftpd-hpa on the second.
    QProcess ours;
    EndsWithTheTest(ours);
    ours.start(ORVEX_CLI_PATH, {"serve", "--file", file.fileName(), "--bind", HostIp});
    QProcess hpa;
    EndsWithTheTest(hpa);
    hpa.start("in.tftpd", {"--foreground", "--listen", "--user", "root", "--address", HostIp2 + ":69",
                           "--secure", dir.path()});
    const bool up = ours.waitForStarted() && hpa.waitForStarted() &&
                    QTest::qWaitFor([&] { return ours.readAllStandardOutput().contains("serving"); }, 10000);
    QTest::qWait(300); // in.tftpd says nothing when it listens
    int rc = 0;
    if (!up) {
        std::fprintf(stderr, "bench_tftp: a server did not start\n%s\n",
                     ours.readAllStandardError().constData());
        rc = 1;
    } else {
        std::printf("4 MiB to curl, %d fetches each, transfer time as curl measures it\n", Runs);
        std::printf("%-22s %8s %12s %10s   %s\n", "server", "blksize", "median ms", "MiB/s", "all (ms)");
        for (const int blockSize : {1468, 512}) {
            QList<double> times[2];
            for (int run = 0; run < Runs; ++run) // alternate, so both see the same machine load
                for (int s = 0; s < 2; ++s)
                    times[s].append(Fetch(s == 0 ? HostIp : HostIp2, blockSize));
            for (int s = 0; s < 2; ++s) {
                QStringList all;
                for (double t : times[s])
                    all << QString::number(t, 'f', 1);
                const double median = Median(times[s]);
                std::printf("%-22s %8d %12.1f %10.1f   %s\n",
                            s == 0 ? "orvex-cli serve" : "in.tftpd (tftpd-hpa)", blockSize, median,
                            median > 0 ? 4.0 / (median / 1000.0) : 0.0, qPrintable(all.join(' ')));
                if (times[s].contains(-1)) rc = 1;
            }
        }
    }
    ours.terminate();
    hpa.terminate();
    ours.waitForFinished();
    hpa.waitForFinished();
    TearDown();
    return rc;
}
