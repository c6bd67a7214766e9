/*
 * Checks that the profile folder and the files with secrets in it are closed to other users from
 * the moment they are made, not just at the end. One test clears the umask, lets a Node write its
 * files while inotify records the names, and then looks for renames, later mode changes and final
 * modes. When run as root it also tries to open the files in child processes that have become
 * another user. The other test starts a Node on a folder that already exists with wider modes and
 * reads the notice in its log.
 */
#include "app/core/ControlToken.h"
#include "app/core/Node.h"
#include "app/core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
namespace {

int modeOf(const QString &path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
    // failed stat gives -1, which no expected mode can equal.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The process umask, set for the life of one test and then put back.
struct Umask {
    // umask() returns the mask it replaces, so one call both sets the new one and saves the old.
    // The mask belongs to the whole process, so it must be put back even when a check leaves the
    // test early.
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

// What happened to the names of one folder, as the kernel reports it.
class FolderWatch
{
public:
    explicit FolderWatch(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // If inotify could not be set up, m_watch keeps its -1 and isValid() reports it.
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                          IN_CREATE | IN_ATTRIB | IN_MOVED_TO);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }

    // Takes in the events reported so far: they are queued as the calls happen.
    void take()
    {
        // The events are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor does not block: once the queue is empty the read fails, which ends
            // the loop.
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event about the watched folder itself carries no name, so a chmod of the
                // folder is listed as "(the folder)" and is not lost.
                const QString name = event->len ? QFile::decodeName(event->name) : QStringLiteral("(the folder)");
                if (event->mask & IN_CREATE)
                    created << name;
                if (event->mask & IN_ATTRIB)
                    attributesChanged << name;
                if (event->mask & IN_MOVED_TO)
                    movedIn << name;
                // Each record is the header followed by len bytes of name, padding included, so
                // both make up the step to the next one.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    QStringList created;
    QStringList attributesChanged; // a chmod after the creation shows here
    QStringList movedIn;

private:
    int m_fd = -1;
    int m_watch = -1;
};

// The paths of `paths` that a process of the user "nobody" can open for
// reading; -1 when no such process could be made.
int opensAsNobody(const QStringList &paths, QStringList *opened)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return -1;
    // getpwnam returns storage that a later call may overwrite, so the two ids are copied out at
    // once.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The names are encoded before the fork, because allocating memory in the child of a threaded
    // process could deadlock.
    QList<QByteArray> names;
    for (const QString &p : paths)
        names << QFile::encodeName(p);
    int result = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const char *name = names.at(i).constData();
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        // The groups go before the user: after setuid has given up root, the other two calls would
        // no longer be allowed. The child answers through its exit code: 0 for opened, 1 for
        // refused, 2 for failing to become the other user. _exit keeps it from running the
        // parent's exit handlers and flushing its copied buffers.
        if (child == 0) {
            // Only calls that are safe after a fork of a threaded process.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(2);
            const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        int status = 0;
        // A child that crashed or could not change its user proves nothing about the file, so it
        // gives -1 and is not counted as a refusal.
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2)
            return -1;
        if (WEXITSTATUS(status) == 0) {
            ++result;
            *opened << paths.at(i);
        }
    }
    return result;
}

} // namespace
#endif

class TestPrivateFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secretsAreTheOwnersFromTheirFirstByte()
    {
#ifndef Q_OS_LINUX
        QSKIP("watches the folder with inotify");
#else
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // Others may pass through the folder above: only the profile's own modes keep them out.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        // With no umask, a file made without an explicit mode would come out as 0666 and a folder
        // as 0777. The 0600 and 0700 below must therefore come from the code that creates them.
        const Umask wideOpen(0);

        NodeConfig config;
        config.profileDir = base.filePath(QStringLiteral("profile"));
        Node node(config);
        // The profile folder does not exist yet, so create() has to make it.
        node.create();
        QCOMPARE(modeOf(config.profileDir), 0700);

        // inotify can watch only a folder that exists, so the watch starts after create() and
        // before the first file checked below is written.
        FolderWatch watch(config.profileDir);
        QVERIFY(watch.isValid());
        node.firstShown(); // Log.txt and Chat.txt
        node.settings().passw = QStringLiteral("s3cret-pass");
        QVERIFY(node.saveSettings());
        node.settings().nick_name = QStringLiteral("renamed"); // a rewrite: a new file and a rename
        QVERIFY(node.saveSettings());
        const QString tokenPath = QDir(config.profileDir).filePath(QStringLiteral("control.token"));
        QString error;
        QVERIFY2(ControlToken::write(tokenPath, ControlToken::make(), &error), qPrintable(error));
        watch.take();

        // A file made wide and narrowed afterwards would end with the right mode but show up here.
        // The empty list rules out such a gap.
        QCOMPARE(watch.attributesChanged, QStringList());
        // One rename for each of the two saves and one for the token, in the order of the calls.
        QCOMPARE(watch.movedIn, QStringList({QStringLiteral("orvane.ini"), QStringLiteral("orvane.ini"),
                                             QStringLiteral("control.token")}));
        // The two logs are created under their own names, so they show here and not among the
        // renames.
        QVERIFY(watch.created.contains(QStringLiteral("Log.txt")));
        QVERIFY(watch.created.contains(QStringLiteral("Chat.txt")));
        const QStringList files{config.iniPath(), tokenPath, config.logPath(), config.chatPath()};
        for (const QString &file : files)
            QVERIFY2(modeOf(file) == 0600, qPrintable(QStringLiteral("%1: %2").arg(file).arg(modeOf(file), 0, 8)));
        QCOMPARE(modeOf(config.profileDir), 0700);

        // The skip ends the test here; the checks above have already run for every user.
        if (::geteuid() != 0)
            QSKIP("only root can try the files as another user");
        // A file of the owner that is not private is readable by the other user: the probe can see.
        const QString open = base.filePath(QStringLiteral("public.txt"));
        QFile publicFile(open);
        // The mode is 0604, and the cleared umask is what lets the bit for others through.
        QVERIFY(publicFile.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        publicFile.close();
        QStringList opened;
        // Exactly 1 is expected, so a probe that could not be made, with its -1, fails here and
        // does not pass for a closed file.
        QCOMPARE(opensAsNobody({open}, &opened), 1);
        // opensAsNobody appends to the list, so the name from the probe is cleared first.
        opened.clear();
        // Here the 0700 folder already keeps the other user out; the files' own modes are put to
        // the test after the chmod below.
        QCOMPARE(opensAsNobody(files, &opened), 0);
        // Even in a folder opened up afterwards, the files themselves stay closed.
        QVERIFY(::chmod(QFile::encodeName(config.profileDir).constData(), 0755) == 0);
        QCOMPARE(opensAsNobody(files, &opened), 0);
        QCOMPARE(opened, QStringList());
#endif
    }

    void aWiderProfileFolderIsNarrowedAtStart_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("narrowed");
        QTest::newRow("readable by all") << 0755 << 0700;
        QTest::newRow("writable by all") << 0777 << 0700;
        QTest::newRow("the group's too") << 0750 << 0700;
        QTest::newRow("already the owner's") << 0700 << 0700;
    }
    void aWiderProfileFolderIsNarrowedAtStart()
    {
#ifndef Q_OS_LINUX
        QSKIP("folder modes are a POSIX matter");
#else
        QFETCH(int, mode);
        QFETCH(int, narrowed);
        QTemporaryDir base;
        NodeConfig config;
        config.profileDir = base.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkdir(config.profileDir));
        // The mode is set with chmod because mkdir is subject to the umask: under 022 a folder
        // could not start as 0777.
        QVERIFY(::chmod(QFile::encodeName(config.profileDir).constData(), mode_t(mode)) == 0);

        Node node(config);
        node.create();
        QCOMPARE(modeOf(config.profileDir), narrowed);
        node.firstShown();
        QStringList said;
        // All matching entries are gathered, so that the size check can show that the notice is
        // given once and not repeated.
        for (const EventLog::Entry &e : node.log().entries())
            if (e.lines.join(QString()).contains(QStringLiteral("profile folder")))
                said << e.lines.join(QString());
        // A folder that was already 0700 is left alone and nothing is said about it.
        if (mode == narrowed) {
            QCOMPARE(said, QStringList());
        } else {
            QCOMPARE(said.size(), 1);
            // The mode is written in octal, padded with zeros to four digits, so the row with 0755
            // expects "mode 0755".
            QVERIFY2(said.constFirst().contains(QStringLiteral("was open to other users (mode %1); it is now its "
                                                               "owner's alone (mode 0700)")
                                                    .arg(mode, 4, 8, QLatin1Char('0'))),
                     qPrintable(said.constFirst()));
        }
#endif
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
