#pragma once

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <vector>

// What the benchmarks share: their source files and the middle of their runs.

// A file of `size` random bytes, the same for the same seed.
inline bool makeFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(seed);
    std::vector<quint32> chunk(256 * 1024);
    for (qint64 left = size; left > 0;) {
        gen.fillRange(chunk.data(), qsizetype(chunk.size()));
        const qint64 n = std::min<qint64>(left, qint64(chunk.size() * 4));
        if (f.write(reinterpret_cast<const char *>(chunk.data()), n) != n)
            return false;
        left -= n;
    }
    return true;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
