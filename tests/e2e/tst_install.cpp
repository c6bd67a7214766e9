// An installation (cmake --install into a scratch prefix) holds what a
// desktop expects, valid by the desktop's own checkers, and its programs run.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "testbed/RunProgram.h"

// The installation is made once, in initTestCase, and the tests after it only read or run what
// lies under m_prefix, so they don't depend on each other.
class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before all other tests and runs none of them if it fails.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // Installing copies what is already built and compiles nothing, so the build folder must
        // be complete by now.
        const Ran installed = runProgram(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(ORVANE_BUILD_DIR),
                                                            QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(installed.exitCode == 0, installed.out.constData());
    }

    void theProgramsRunFromThePrefix()
    {
        // Started from the prefix and not from the build folder, so a library or path that only
        // resolves in the build folder shows up here. Both options print and exit, which suits a
        // run without a display.
        const Ran version = runProgram(m_prefix.filePath(QStringLiteral("bin/orvane")), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY2(version.out.startsWith("Orvane "), version.out.constData());
        const Ran help = runProgram(m_prefix.filePath(QStringLiteral("bin/orvane-directory")), {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("--listen"));
    }

    void theMenuEntryAndTheDescriptionAreValid_data()
    {
        QTest::addColumn<QString>("checker");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::newRow("menu entry") << QStringLiteral("desktop-file-validate") << QStringList()
                                    << QStringLiteral("share/applications/org.orvane.Orvane.desktop");
        // --no-net keeps the checker from looking up the links in the description, so the result
        // doesn't depend on a connection.
        QTest::newRow("AppStream") << QStringLiteral("appstreamcli") << QStringList{"validate", "--no-net"}
                                   << QStringLiteral("share/metainfo/org.orvane.Orvane.metainfo.xml");
    }
    void theMenuEntryAndTheDescriptionAreValid()
    {
        QFETCH(QString, checker);
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        // A checker that isn't installed skips its row only; a file that isn't installed fails it.
        if (QStandardPaths::findExecutable(checker).isEmpty())
            QSKIP(qPrintable(checker + QStringLiteral(" is not installed (scripts/setup.sh installs it)")));
        const QString path = m_prefix.filePath(file);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // The file goes last, after the checker's options.
        const Ran checked = runProgram(checker, args << path);
        QVERIFY2(checked.exitCode == 0, checked.out.constData());
    }

    void theMenuEntryNamesTheInstalledProgramAndIcon()
    {
        QFile entry(m_prefix.filePath(QStringLiteral("share/applications/org.orvane.Orvane.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The line breaks on both sides demand the exact line: no folder and no arguments. The
        // desktop then finds the program through PATH and the icon by its name in the theme, which
        // is why bin/orvane is checked below and orvane.png in the next test.
        QVERIFY(text.contains("\nExec=orvane\n"));
        QVERIFY(text.contains("\nIcon=orvane\n"));
        QVERIFY(text.contains("\nCategories=Network;FileTransfer;Chat;\n"));
        QVERIFY(QFileInfo(m_prefix.filePath(QStringLiteral("bin/orvane"))).isExecutable());
    }

    void theIconIsThePicturedProgramInEverySize()
    {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // Both places take the same number: 48 gives hicolor/48x48/apps/orvane.png.
            const QString path = m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/orvane.png").arg(size));
            const QImage icon(path);
            QVERIFY2(!icon.isNull(), qPrintable(path));
            QCOMPARE(icon.size(), QSize(size, size));
            // The picture, not an empty square: a good part of it is drawn.
            int drawn = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    drawn += qAlpha(icon.pixel(x, y)) > 0;
            // Each pixel that isn't fully transparent counts as one. At 48 by 48 there are 2304
            // pixels, so at least 577 must be drawn; at 16 by 16 it is 65 of 256.
            QVERIFY2(drawn > size * size / 4, qPrintable(QString::number(drawn)));
        }
    }

    void eachProgramHasItsManualPage()
    {
        for (const char *name : {"orvane", "orvane-directory"}) {
            QFile page(m_prefix.filePath(QStringLiteral("share/man/man1/%1.1").arg(QLatin1String(name))));
            QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
            // Only the first line is read. For the second program it must begin with ".TH
            // ORVANE-DIRECTORY 1 ", the title in capitals and the section number.
            QVERIFY(page.readLine().startsWith(".TH " + QByteArray(name).toUpper() + " 1 "));
        }
    }

private:
    // Deleted with the test object, so nothing stays installed.
    QTemporaryDir m_prefix;
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
