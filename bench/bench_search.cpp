// Time to answer a search over a generated share (files spread over
// folders), against `find SHARE -iname '*KEY*'` over the same tree in the
// same run, and how late the window's event loop runs while a walk goes on.
// Usage: bench_search [FILES [FOLDERS]]  (default 100000 files in 1000 folders)
#include "share/core/CollectMatches.h"
#include "share/core/ShareIndex.h"
#include "share/core/ShareWorkQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 5;
const QByteArray Keyword = "take 7";

double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : std::max(1, files / 100);
    QTemporaryDir dir;
    const QString share = dir.path() + QLatin1Char('/');
    // Ten folders at the top, the rest below them; mixed-case names.
    for (int f = 0; f < folders; ++f)
        QDir(share).mkpath(QStringLiteral("Top %1/Album %2").arg(f % 10).arg(f));
    for (int i = 0; i < files; ++i) {
        const int f = i % folders;
        QFile file(share + QStringLiteral("Top %1/Album %2/%3 Track %4 - Take %5.mp3")
                               .arg(f % 10)
                               .arg(f)
                               .arg(QLatin1String(i % 7 ? "song" : "Song"))
                               .arg(i)
                               .arg(i % 13));
        if (!file.open(QIODevice::WriteOnly))
            return std::fprintf(stderr, "cannot make %s\n", qPrintable(file.fileName())), 1;
    }

    // The index keeps only folders whose times lie a while in the past.
    std::this_thread::sleep_for(std::chrono::nanoseconds(ShareIndex::SettledNs + 500'000'000));

    std::vector<double> walkMs, findMs, indexedMs;
    ShareIndex index;
    int indexedMatches = 0;
    int matches = 0;
    qsizetype bytes = 0;
    int found = 0;
    // Interleaved, after one warming pass of each: both see a warm cache.
    for (int round = -1; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const SearchWalk::Answer answer = SearchWalk::CollectMatches(share, Keyword, "3F00000000", 64 * 1024 * 1024);
        const double walk = clock.nsecsElapsed() / 1e6;
        matches = answer.count;
        bytes = answer.lines.size();

        clock.restart();
        const SearchWalk::Answer indexed =
            SearchWalk::CollectMatches(share, Keyword, "3F00000000", 64 * 1024 * 1024, {}, {}, &index);
        const double indexedTime = clock.nsecsElapsed() / 1e6;
        indexedMatches = indexed.count;

        QProcess find;
        clock.restart();
        find.start(QStringLiteral("find"), {share, QStringLiteral("-iname"), QStringLiteral("*") + QString::fromLatin1(Keyword) + QStringLiteral("*")});
        find.waitForFinished(-1);
        const double findTime = clock.nsecsElapsed() / 1e6;
        found = int(find.readAllStandardOutput().count('\n'));
        if (round >= 0) {
            walkMs.push_back(walk);
            findMs.push_back(findTime);
            indexedMs.push_back(indexedTime);
        }
    }

    // The walk as the service runs it, while a 10 ms timer measures how late
    // the event loop gets to it.
    ShareWorkQueue work;
    QElapsedTimer since;
    qint64 worstLate = 0;
    QTimer tick;
    tick.setInterval(10);
    since.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstLate = std::max(worstLate, since.elapsed() - 10);
        since.restart();
    });
    tick.start();
    QObject::connect(&work, &ShareWorkQueue::jobFinished, &app, &QCoreApplication::quit);
    work.submit(QStringLiteral("bench"), [share](std::stop_token stop) {
        return SearchWalk::CollectMatches(share, "e", "3F00000000", 64 * 1024 * 1024, stop).lines;
    });
    app.exec();

    std::printf("share of %d files in %d folders, keyword \"%s\" (median of %d interleaved rounds)\n", files, folders,
                Keyword.constData(), Rounds);
    std::printf("  find -iname (baseline): %8.1f ms  (%d paths)\n", median(findMs), found);
    std::printf("  CollectMatches:         %8.1f ms  (%d lines, %lld bytes)\n", median(walkMs), matches,
                static_cast<long long>(bytes));
    std::printf("  ratio:                  %8.2f\n", median(walkMs) / std::max(0.001, median(findMs)));
    std::printf("  repeated, with index:   %8.1f ms  (%d lines; find is %.1fx slower)\n", median(indexedMs),
                indexedMatches, median(findMs) / std::max(0.001, median(indexedMs)));
    std::printf("  event loop, worst lateness during a walk matching every file: %lld ms\n",
                static_cast<long long>(worstLate));
    return 0;
}
