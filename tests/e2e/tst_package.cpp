// The Debian package: made by cpack from the build, unpacked into a scratch
// root (dpkg -x, which leaves the machine as it was), and run from there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "testbed/RunProgram.h"

#include "testbed/TestBed.h"

// initTestCase builds and unpacks the package once and the slots below read what it left in m_deb
// and m_root. Qt Test runs no other slot when it fails or skips, so they use both paths without
// checking them.
class TestPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(tool)));
        QVERIFY(m_work.isValid());
        // cpack gets no --config, so it reads CPackConfig.cmake from the directory it runs in. -B
        // sends the package to the scratch folder and leaves none in the build tree.
        const Ran made = runProgram(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                                                       m_work.path()},
                             QStringLiteral(ORVANE_BUILD_DIR));
        QVERIFY2(made.exitCode == 0, made.out.constData());
        // The pattern pins the package name and the architecture but leaves the version open.
        // Exactly one match is required, because first() below would fail on an empty list and
        // would pick arbitrarily from two.
        const QStringList debs = QDir(m_work.path()).entryList({QStringLiteral("orvane_*_amd64.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        m_deb = m_work.filePath(debs.first());
        m_root = m_work.filePath(QStringLiteral("root"));
        const Ran unpacked = runProgram(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpacked.exitCode == 0, unpacked.out.constData());
    }

    void itsControlFieldsNameTheLibrariesItNeeds()
    {
        const QString name = QFileInfo(m_deb).fileName();
        const Ran fields = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                                                            QStringLiteral("Version"), QStringLiteral("Architecture"),
                                                            QStringLiteral("Depends"), QStringLiteral("Description")});
        QCOMPARE(fields.exitCode, 0);
        QVERIFY(fields.out.contains("Package: orvane\n"));
        QVERIFY(fields.out.contains("Architecture: amd64\n"));
        // The second line of the output has to be the version field. "Version: " is nine
        // characters, so mid(9) turns "Version: 1.2.3" into "1.2.3", and the file must then be
        // called orvane_1.2.3_amd64.deb.
        QVERIFY(name == QStringLiteral("orvane_") + QString::fromLatin1(fields.out.split('\n').value(1).mid(9))
                    + QStringLiteral("_amd64.deb"));
        // The names are looked for as substrings, so a version bound after a name, as in "libc6
        // (>= 2.34)", makes no difference.
        for (const char *library : {"libc6", "libqt6core6", "libqt6network6", "libqt6widgets6", "libqt6sql6-sqlite", "qt6-qpa-plugins"})
            QVERIFY2(fields.out.contains(library), fields.out.constData());
        // A short description and a long one.
        QVERIFY(fields.out.contains("Description: share files"));
        // In a control file a line that begins with a space continues the field above it, so the
        // newline and space show that this text belongs to the long description.
        QVERIFY(fields.out.contains("\n Orvane shares folders"));
    }

    void theProgramsRunFromTheUnpackedRoot()
    {
        const Ran version = runProgram(m_root + QStringLiteral("/usr/bin/orvane"), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.out.startsWith("Orvane "), version.out.constData());
        const Ran help = runProgram(m_root + QStringLiteral("/usr/bin/orvane-directory"), {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("--listen"));
        // These files are checked for existence alone. The path doubles as the failure message, so
        // a failed run names the missing file.
        for (const char *file : {"/usr/share/applications/org.orvane.Orvane.desktop",
                                 "/usr/share/metainfo/org.orvane.Orvane.metainfo.xml",
                                 "/usr/share/icons/hicolor/48x48/apps/orvane.png", "/usr/share/man/man1/orvane.1",
                                 "/usr/lib/orvane/orvane-window.so", "/usr/lib/systemd/user/orvane-headless.service"})
            QVERIFY2(QFileInfo::exists(m_root + QLatin1String(file)), file);
    }

    // Ties the unit's text to the program's real behaviour: the command line is read from the
    // unit, the exit status comes from a run of the unpacked program, and systemd's own checker
    // judges the syntax last.
    void itsUserUnitRunsTheCopyWithoutAWindow()
    {
        QFile unit(m_root + QStringLiteral("/usr/lib/systemd/user/orvane-headless.service"));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QByteArray text = unit.readAll();
        // systemd finds a bare program name in /usr/bin.
        QVERIFY2(text.contains("\nExecStart=orvane --headless\n"), text.constData());
        const QString program = m_root + QStringLiteral("/usr/bin/orvane");
        // What it runs, with settings that lack the folders: it says so and
        // ends with the status that the unit does not restart on.
        const Ran refused = runProgram(program, {QStringLiteral("--headless"), QStringLiteral("--profile"),
                                                 m_work.filePath(QStringLiteral("unit-profile"))});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.out.contains("needs a shared folder and a downloads folder"), refused.out.constData());
        // The number here and the status compared above belong together. If one changes without
        // the other, a Restart= rule could start a copy that has no folders over and over.
        QVERIFY(text.contains("\nRestartPreventExitStatus=2\n"));

        // This stands after the checks that need no systemd, so those have already run, and could
        // have failed, on a machine without the tool.
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QSKIP("systemd-analyze is not installed: the unit's syntax is not checked");
        // The checker wants the program where systemd would look; here it is
        // in the scratch root, so a copy of the unit names it there.
        const QString checked = m_work.filePath(QStringLiteral("orvane-headless.service"));
        QFile copy(checked);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        // replace() edits in place, so it works on a copy and text stays as packaged. The line
        // becomes "ExecStart=", the scratch root, then "/usr/bin/orvane --headless".
        copy.write(QByteArray(text).replace("ExecStart=orvane", "ExecStart=" + QFile::encodeName(program)));
        copy.close();
        const Ran verified = runProgram(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), QStringLiteral("--man=no"), checked});
        // The checker can print a warning and still exit with 0, so its output must be empty as
        // well.
        QVERIFY2(verified.exitCode == 0 && verified.out.isEmpty(), verified.out.constData());
    }

    void anInstalledCopyKeepsItsFilesInTheUsersDataFolder()
    {
        // Even where the executable's folder is writable, as it is here.
        const QString data = m_work.filePath(QStringLiteral("home/.local/share"));
        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_DATA_HOME point to the same scratch tree, so the data folder is the same
        // whichever of the two is consulted, and the real home of whoever runs the test is not
        // used.
        env.insert(QStringLiteral("HOME"), m_work.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        copy.setProcessEnvironment(env);
        const QString address = QStringLiteral("127.0.1.2");
        copy.start(m_root + QStringLiteral("/usr/bin/orvane"),
                   {QStringLiteral("--address"), address, QStringLiteral("--port-offset"),
                    QString::number(TestBed::findFreeOffset()), QStringLiteral("--start")});
        QVERIFY(copy.waitForStarted());
        // Its log file comes when the window first shows; a first Start asks
        // for the folders, and the end saves the settings beside the log.
        const QString profile = data + QStringLiteral("/Orvane");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(profile + QStringLiteral("/Log.txt")), 20000);
        const QString ini = profile + QStringLiteral("/orvane.ini");
        // terminate() sends SIGTERM. The settings are saved on the way out, so the .ini file is
        // looked for after the process has finished.
        copy.terminate();
        QVERIFY(copy.waitForFinished(20000));
        QVERIFY2(QFileInfo::exists(ini), qPrintable(ini));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/usr/bin/orvane.ini")));
    }

private:
    // Holds the package, the unpacked root and the profiles of both started copies, and deletes
    // them with the test object.
    QTemporaryDir m_work;
    QString m_deb;
    QString m_root;
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
