#include "share/core/CollectMatches.h"

#include "share/core/SharePath.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace SearchWalk {

namespace {

QByteArray nameBytes(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().native()).toLocal8Bit();
#else
    return QByteArray::fromStdString(path.filename().native());
#endif
}

QString toQString(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

fs::path toPath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

bool carriable(const QByteArray &name)
{
    for (const char c : name)
        if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\\')
            return false;
    return true;
}

// What makes a folder the same folder, whatever path reaches it.
#ifdef Q_OS_UNIX
using FolderKey = std::pair<quint64, quint64>;
bool folderKey(const fs::path &folder, FolderKey *key)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    *key = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}
#else
using FolderKey = fs::path::string_type;
bool folderKey(const fs::path &folder, FolderKey *key)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        return false;
    *key = canonical.native();
    return true;
}
#endif

} // namespace

QByteArray UpperAscii(QByteArray text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - ('a' - 'A'));
    return text;
}

bool NameMatches(const QByteArray &upperKeyword, const QByteArray &name)
{
    // Compared in place: this runs for every file of the share.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; };
    const qsizetype k = upperKeyword.size();
    for (qsizetype i = 0; i + k <= name.size(); ++i) {
        qsizetype j = 0;
        while (j < k && upper(name[i + j]) == upperKeyword[j])
            ++j;
        if (j == k)
            return true;
    }
    return false;
}

QByteArray ResultLine(const QByteArray &ownId, const QByteArray &relativePath, qint64 size)
{
    const qint32 low = qint32(quint32(quint64(size) & 0xFFFFFFFFu));
    return "<i>" + ownId + "</i><f>" + relativePath + "</f><z>" + QByteArray::number(low) + "</z>\r\n";
}

Answer CollectMatches(const QString &root, const QByteArray &keyword, const QByteArray &ownId, qsizetype limit,
                      std::stop_token stop, const std::function<void()> &entered)
{
    Answer answer;
    // A root never set (empty, or the relative placeholder) names no folder of the user's.
    if (root.isEmpty() || QDir::isRelativePath(QDir::fromNativeSeparators(root)))
        return answer;
    std::error_code ec;
    const fs::path rootPath = toPath(root);
    const fs::path canonicalRoot = fs::canonical(rootPath, ec);
    if (ec)
        return answer;
    const QString confineTo = toQString(canonicalRoot);
    const QByteArray key = UpperAscii(keyword);

    struct Level {
        fs::directory_iterator it;
        QByteArray prefix; // the folder's relative path, ending with a backslash unless empty
    };
    std::vector<Level> stack;
    std::set<FolderKey> walked;
    const auto enter = [&](const fs::path &folder, QByteArray prefix) {
        FolderKey id;
        if (!folderKey(folder, &id) || !walked.insert(id).second)
            return;
        std::error_code openError;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, openError);
        if (openError)
            return;
        stack.push_back({std::move(it), std::move(prefix)});
        if (entered)
            entered();
    };
    enter(rootPath, {});

    while (!stack.empty()) {
        if (stop.stop_requested())
            return {};
        Level &level = stack.back();
        if (level.it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *level.it;
        level.it.increment(ec);
        if (ec)
            level.it = fs::directory_iterator(); // an unreadable rest ends this folder
        const QByteArray name = nameBytes(entry.path());
        if (!carriable(name))
            continue;
        if (entry.is_symlink(ec)) {
            const fs::path target = fs::canonical(entry.path(), ec);
            if (ec || !SharePath::isInside(toQString(target), confineTo))
                continue;
        }
        if (entry.is_directory(ec)) {
            QByteArray prefix = level.prefix + name + '\\';
            enter(entry.path(), std::move(prefix));
            continue;
        }
        if (!entry.is_regular_file(ec) || !NameMatches(key, name))
            continue;
        const std::uintmax_t size = entry.file_size(ec);
        if (ec)
            continue;
        const QByteArray line = ResultLine(ownId, level.prefix + name, qint64(size));
        if (answer.lines.size() + line.size() > limit) {
            answer.truncated = true;
            break;
        }
        answer.lines += line;
        ++answer.count;
    }
    return answer;
}

} // namespace SearchWalk
