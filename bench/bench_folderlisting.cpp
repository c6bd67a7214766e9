// Time to build the listing of a 100,000-entry folder, against reading the
// same folder with a plain QDir entry list in the same run.
#include "share/core/FolderListing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Entries = 100000;
constexpr int Rounds = 3;

// The median of a few rounds, in milliseconds.
double timed(const std::function<qsizetype()> &work, qsizetype &result)
{
    // Sorting the 3 rounds and taking index 3 / 2 = 1 gives the middle one, so a single slow
    // round, such as a cold first read, does not set the figure. `result` keeps the last round's
    // value.
    std::vector<double> ms;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        result = work();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Mixed-case names of different lengths, one in fifty a folder.
    for (int i = 0; i < Entries; ++i) {
        // For i = 14 this gives "Song Track 14 - take 1.mp3": 14 is a multiple of 7, hence the
        // capital, and 14 % 13 is 1.
        const QString name = QStringLiteral("%1 Track %2 - take %3.mp3").arg(QLatin1String(i % 7 ? "song" : "Song")).arg(i).arg(i % 13);
        if (i % 50 == 0) {
            QDir(folder).mkdir(QStringLiteral("Album %1").arg(i));
        } else {
            // Each file is as long as its number, so the sizes differ and none is empty: 0 is a
            // multiple of 50 and becomes a folder.
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::WriteOnly) || !file.resize(i))
                return std::fprintf(stderr, "cannot make %s\n", qPrintable(file.fileName())), 1;
        }
    }

    qsizetype baselineCount = 0;
    const double baseline = timed(
        [&] {
            const QFileInfoList infos = QDir(folder).entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
            // The sizes add up to about 4.9 billion, past 32 bits. The sum is never negative, so
            // the return adds 0; testing it there keeps the size reads in use.
            qint64 sum = 0;
            for (const QFileInfo &info : infos)
                sum += info.isDir() ? 0 : info.size();
            return infos.size() + (sum < 0 ? 1 : 0);
        },
        baselineCount);
    qsizetype listingBytes = 0;
    // The result here is the length of the listing, not a number of entries as in the baseline.
    const double listing = timed([&] { return BuildFolderListing(folder, "3F00000000").size(); }, listingBytes);

    std::printf("folder of %d entries (median of %d rounds)\n", Entries, Rounds);
    std::printf("  QDir entry list with sizes (baseline): %8.1f ms  (%lld entries)\n", baseline,
                static_cast<long long>(baselineCount));
    std::printf("  BuildFolderListing:                    %8.1f ms  (%lld bytes)\n", listing,
                static_cast<long long>(listingBytes));
    std::printf("  ratio:                                 %8.2f\n", baseline > 0 ? listing / baseline : 0.0);
    return 0;
}
