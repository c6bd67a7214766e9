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

    // One shared index: its first pass (the warming round) fills it.
    ShareIndex index;
    struct Figures {
        QByteArray keyword;
        std::vector<double> walkMs, findMs, indexedMs;
        int matches = 0;
        int found = 0;
        qsizetype bytes = 0;
    };
    // A common keyword, and one that names a single file.
    std::vector<Figures> figures(2);
    figures[0].keyword = Keyword;
    figures[1].keyword = "Track 4242 ";
    // Interleaved, after one warming pass of each: all see a warm cache.
    for (int round = -1; round < Rounds; ++round) {
        for (Figures &f : figures) {
            QElapsedTimer clock;
            clock.start();
            const SearchWalk::Answer answer = SearchWalk::CollectMatches(share, f.keyword, "3F00000000", 64 * 1024 * 1024);
            const double walk = clock.nsecsElapsed() / 1e6;
            f.matches = answer.count;
            f.bytes = answer.lines.size();

            clock.restart();
            const SearchWalk::Answer indexed =
                SearchWalk::CollectMatches(share, f.keyword, "3F00000000", 64 * 1024 * 1024, {}, {}, &index);
            const double indexedTime = clock.nsecsElapsed() / 1e6;
            if (indexed.count != answer.count)
                std::printf("  (the index gave %d lines, the walk %d)\n", indexed.count, answer.count);

            QProcess find;
            clock.restart();
            find.start(QStringLiteral("find"), {share, QStringLiteral("-iname"),
                                                QStringLiteral("*") + QString::fromLatin1(f.keyword) + QStringLiteral("*")});
            find.waitForFinished(-1);
            const double findTime = clock.nsecsElapsed() / 1e6;
            f.found = int(find.readAllStandardOutput().count('\n'));
            if (round >= 0) {
                f.walkMs.push_back(walk);
                f.findMs.push_back(findTime);
                f.indexedMs.push_back(indexedTime);
            }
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

    std::printf("share of %d files in %d folders (medians of %d interleaved rounds)\n", files, folders, Rounds);
    for (const Figures &f : figures) {
        std::printf("keyword \"%s\"\n", f.keyword.constData());
        std::printf("  find -iname (baseline):  %8.1f ms  (%d paths)\n", median(f.findMs), f.found);
        std::printf("  CollectMatches:          %8.1f ms  (%d lines, %lld bytes; %.2fx find)\n", median(f.walkMs),
                    f.matches, static_cast<long long>(f.bytes), median(f.walkMs) / std::max(0.001, median(f.findMs)));
        std::printf("  repeated, with index:    %8.1f ms  (find takes %.1fx as long)\n", median(f.indexedMs),
                    median(f.findMs) / std::max(0.001, median(f.indexedMs)));
    }
    std::printf("  event loop, worst lateness during a walk matching every file: %lld ms\n",
                static_cast<long long>(worstLate));
    return 0;
}
