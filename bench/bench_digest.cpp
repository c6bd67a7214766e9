// How fast a download's digest is made: Sha256 (OpenSSL, the processor's SHA
// instructions where there are some) against Qt's own SHA-256 in the same
// run, over bytes in memory fed in 1 MiB pieces as the file reader does, and
// digestOfFile over the same bytes in a file the system holds in memory.
// Usage: bench_digest [MIB]  (default 256)
#include "BenchCommon.h"

#include "share/core/FileDigest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr qsizetype Piece = 1024 * 1024;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bytes"));
    if (!makeFile(path, mib * Piece, 1))
        return std::fprintf(stderr, "cannot make %s\n", qPrintable(path)), 1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "cannot read %s\n", qPrintable(path)), 1;
    const QByteArray bytes = file.readAll();

    std::vector<double> openssl, qt, fromFile;
    QByteArray a, b, c;
    // Interleaved, after one warming round of each.
    for (int round = -1; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        Sha256 hash;
        for (qsizetype at = 0; at < bytes.size(); at += Piece)
            hash.add(bytes.constData() + at, std::min(Piece, bytes.size() - at));
        a = hash.result();
        const double opensslSeconds = clock.nsecsElapsed() / 1e9;

        clock.restart();
        QCryptographicHash qtHash(QCryptographicHash::Sha256);
        for (qsizetype at = 0; at < bytes.size(); at += Piece)
            qtHash.addData(QByteArrayView(bytes).sliced(at, std::min(Piece, bytes.size() - at)));
        b = qtHash.result();
        const double qtSeconds = clock.nsecsElapsed() / 1e9;

        clock.restart();
        c = digestOfFile(path, -1).value_or(QByteArray());
        const double fileSeconds = clock.nsecsElapsed() / 1e9;
        if (round >= 0) {
            openssl.push_back(mib / opensslSeconds);
            qt.push_back(mib / qtSeconds);
            fromFile.push_back(mib / fileSeconds);
        }
    }
    if (a != b || a != c)
        return std::fprintf(stderr, "the digests differ\n"), 1;
    std::printf("SHA-256 of %lld MiB (medians of %d interleaved rounds)\n", mib, Rounds);
    std::printf("  QCryptographicHash (baseline): %8.0f MiB/s\n", median(qt));
    std::printf("  Sha256:                        %8.0f MiB/s  (%.2fx the baseline)\n", median(openssl),
                median(openssl) / median(qt));
    std::printf("  digestOfFile, file in memory:  %8.0f MiB/s  (%.2fx the baseline)\n", median(fromFile),
                median(fromFile) / median(qt));
    return 0;
}
