#include "share/core/FolderListing.h"

#include "net/core/WireSize.h"

#include "share/core/SharePath.h"

#include <QCollator>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <variant>
#include <vector>

namespace {

bool carriable(const QString &name)
{
    for (const QChar c : name)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('\\'))
            return false;
    return true;
}

struct Line {
    QString text;     // what the collation compares
    QByteArray bytes; // what goes on the wire
    std::variant<QCollatorSortKey, QString> key = QString();
};

// Sort keys are made once per line: comparing them is a byte compare, where
// collating two strings is far dearer, and a folder may hold 100,000 entries.
// In the C locale Qt's sort keys ignore the case setting, so the folded text
// stands in for the key there.
void sortLines(std::vector<Line> &lines, const QCollator &collator, bool cLocale)
{
    for (Line &line : lines)
        line.key = cLocale ? std::variant<QCollatorSortKey, QString>(line.text.toCaseFolded())
                           : std::variant<QCollatorSortKey, QString>(collator.sortKey(line.text));
    std::sort(lines.begin(), lines.end(), [cLocale](const Line &a, const Line &b) {
        const int order = cLocale ? std::get<QString>(a.key).compare(std::get<QString>(b.key))
                                  : std::get<QCollatorSortKey>(a.key).compare(std::get<QCollatorSortKey>(b.key));
        // Names equal but for case (possible on this file system) keep a fixed order.
        return order != 0 ? order < 0 : a.bytes < b.bytes;
    });
}

} // namespace

QByteArray BuildFolderListing(const QString &folder, const QByteArray &ownId, const QString &confineTo,
                              const QLocale &locale, std::stop_token stop, int wireLevel)
{
    std::vector<Line> folders;
    std::vector<Line> files;
    qsizetype total = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Asked every few hundred entries: a big folder takes seconds to read.
    for (int seen = 0; it.hasNext(); ++seen) {
        if (seen % 256 == 0 && stop.stop_requested())
            return {};
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (!carriable(name))
            continue;
        if (!confineTo.isEmpty() && info.isSymLink() && !SharePath::isInside(info.canonicalFilePath(), confineTo))
            continue;
        Line line;
        if (info.isDir()) {
            line.text = QStringLiteral("<d>") + name;
            line.bytes = "<d>" + QFile::encodeName(name);
            total += line.bytes.size() + 2;
            folders.push_back(std::move(line));
        } else {
            const QByteArray sizeText = WireSize::write(info.size(), wireLevel);
            line.text = QStringLiteral("<f>") + name + QStringLiteral("<|>") + QLatin1String(sizeText);
            line.bytes = "<f>" + QFile::encodeName(name) + "<|>" + sizeText;
            total += line.bytes.size() + 2;
            files.push_back(std::move(line));
        }
    }

    if (stop.stop_requested())
        return {};
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool cLocale = locale.language() == QLocale::C;
    sortLines(folders, collator, cLocale);
    sortLines(files, collator, cLocale);

    QByteArray out;
    out.reserve(total + ownId.size() + 32);
    out += "<ix>" + ownId + "</ix>\r\n";
    for (const std::vector<Line> *list : {&folders, &files})
        for (const Line &line : *list) {
            out += line.bytes;
            out += "\r\n";
        }
    out += "<tzzend>";
    return out;
}
