/*
 * Checks how the event log stores, trims and saves its text. setText() and log_line() turn text
 * into entries of one or more lines, which plainText() joins with CRLF; past the limits the oldest
 * whole entries go and dropped() reports their lines. Node::save_log_file() appends a dated record
 * to the file at logPath(), and the last test follows lines that were trimmed from the log into
 * that record.
 */
#include "app/core/EventLog.h"
#include "app/core/Node.h"
#include "app/core/Transcript.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Byte-exact comparisons need the same 51 dashes that frame a record's heading.
const QByteArray Rule(51, '-');
}

Q_DECLARE_METATYPE(EventLog::Limits)

class TestEventLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stampedEntriesBeginWithTheTime()
    {
        EventLog log;
        // A fixed clock makes the stamp predictable; 9:05:59 also shows that the hour is padded
        // and the seconds are cut, not rounded.
        log.setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(9, 5, 59)); });
        log.log_line(QStringLiteral("bob                On Line."), LogColour::Lime, true);
        log.log_line(QStringLiteral("plain"), LogColour::White, false);
        QCOMPARE(log.plainText(), QStringLiteral("[09:05] bob                On Line.\r\nplain"));
        QCOMPARE(log.entries().at(0).colour, LogColour::Lime);
    }

    void multiLineEntriesKeepOneColour()
    {
        EventLog log;
        log.setText(Node::banner());
        QSignalSpy appended(&log, &EventLog::entryAppended);
        log.log_line(QStringLiteral("\r\nStarting ..."), LogColour::White, false);
        // The trailing CRLF ends the line of dashes and opens no new one, so this entry has two
        // lines, not three.
        log.log_line(QStringLiteral("Ready ... \r\n") + QString(51, QLatin1Char('-')) + QStringLiteral("\r\n"),
                     LogColour::Lime, false);
        QCOMPARE(appended.count(), 2);
        const EventLog::Entry starting = log.entries().at(1);
        QCOMPARE(starting.lines, (QStringList{QString(), QStringLiteral("Starting ...")}));
        QCOMPARE(log.entries().at(2).lines.size(), 2);
        // The doubled break before "Starting ..." is the joining CRLF plus that entry's empty
        // first line.
        QCOMPARE(log.plainText(),
                 QStringLiteral("\r\n  Orvane 0.99.02  -  build 001\r\n  P2P File Sharing\r\n") + QString(51, QLatin1Char('-'))
                     + QStringLiteral("\r\n\r\nStarting ...\r\nReady ... \r\n") + QString(51, QLatin1Char('-')));
    }

    void recordLayoutUsesTheLocaleNames()
    {
        const QDateTime when(QDate(2026, 12, 15), QTime(7, 3));
        const QByteArray english = Transcript::record(QLatin1String(Transcript::LogHeader), QStringLiteral("a\r\nb"), when,
                                                      QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(english, QByteArray("\r\n\r\n") + Rule + "\r\nLog saved  : Tuesday 15 Dec 2026  -  07:03 \r\n" + Rule
                              + "\r\na\r\nb\r\n");
        const QByteArray french = Transcript::record(QLatin1String(Transcript::ChatHeader), QString(), when,
                                                     QLocale(QLocale::French, QLocale::France));
        // The match stops before the accented letter of the French month, so neither its encoding
        // nor the form of the abbreviation matters.
        QVERIFY2(french.contains("Chat saved  : mardi 15 d"), french.constData());
    }

    void savingTwiceAppendsTwoRecordsAndAClearedLogSavesAnEmptyBody()
    {
        QTemporaryDir dir;
        NodeConfig config;
        config.profileDir = dir.path();
        Node node(config);
        node.log().setText(QStringLiteral("first"));
        QVERIFY(node.save_log_file());
        node.log().clear();
        QVERIFY(node.save_log_file());
        QFile file(config.logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(text.count(QByteArray("\r\n\r\n") + Rule + "\r\nLog saved  : "), 2);
        QVERIFY(text.contains(Rule + "\r\nfirst\r\n"));
        // An empty body still gets the record's closing CRLF, hence two after the rule.
        QVERIFY(text.endsWith(Rule + "\r\n\r\n"));
    }

    void anUnwritableFileIsAFailureNotACrash()
    {
        QTemporaryDir dir;
        EventLog log;
        log.setText(QStringLiteral("x"));
        // A directory cannot be opened for writing as a file, so this fails whatever rights the
        // user has.
        QVERIFY(!Transcript::append(dir.path(), QLatin1String(Transcript::LogHeader), log));
    }

    void theOldestEntriesGoPastTheLimits_data()
    {
        QTest::addColumn<EventLog::Limits>("limits");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("droppedLines");
        // Entries of "aaaa\r\nbbbb" are two lines of four characters.
        QTest::newRow("lines") << EventLog::Limits{4, 1000} << QStringList{"1\r\n1", "2\r\n2", "3\r\n3"}
                               << QStringLiteral("2\r\n2\r\n3\r\n3") << 2;
        QTest::newRow("characters") << EventLog::Limits{1000, 9} << QStringList{"aaaa", "bbbb", "cccc"}
                                    << QStringLiteral("bbbb\r\ncccc") << 1;
        // Exactly 3 lines and 12 characters still fit, so a limit may be reached, and line breaks
        // are not counted as characters.
        QTest::newRow("within both") << EventLog::Limits{3, 12} << QStringList{"aaaa", "bbbb", "cccc"}
                                     << QStringLiteral("aaaa\r\nbbbb\r\ncccc") << 0;
        // The newest entry stays even when it alone is over the bound.
        QTest::newRow("one large entry") << EventLog::Limits{2, 5} << QStringList{"aa", "b\r\nb\r\nb\r\nbbbbbbbb"}
                                         << QStringLiteral("b\r\nb\r\nb\r\nbbbbbbbb") << 1;
    }

    void theOldestEntriesGoPastTheLimits()
    {
        QFETCH(EventLog::Limits, limits);
        QFETCH(QStringList, written);
        QFETCH(QString, held);
        QFETCH(int, droppedLines);
        EventLog log;
        log.setLimits(limits);
        QSignalSpy dropped(&log, &EventLog::dropped);
        for (const QString &text : written)
            log.log_line(text, LogColour::White, false);
        QCOMPARE(log.plainText(), held);
        int total = 0;
        // dropped() carries a number of lines and may fire more than once, so the arguments are
        // summed rather than the signals counted.
        for (const QList<QVariant> &signal : dropped)
            total += signal.at(0).toInt();
        QCOMPARE(total, droppedLines);
        QCOMPARE(log.lineCount(), held.count(QStringLiteral("\r\n")) + 1);
    }

    // What the panel let go is still in the saved record, in order, with the
    // record's layout unchanged; lines let go while saving was off are
    // counted where they are missing; clearing starts afresh.
    void theSavedRecordHoldsWhatThePanelLetGo()
    {
        QTemporaryDir dir;
        NodeConfig config;
        config.profileDir = dir.path();
        Node node(config);
        EventLog &log = node.log();
        log.setLimits({3, 1000});
        log.setText(QStringLiteral("banner"));
        log.log_line(QStringLiteral("lost 1"), LogColour::White, false);
        log.log_line(QStringLiteral("lost 2"), LogColour::White, false);
        // This is the fourth line against a limit of 3, so the banner leaves while saving is off.
        log.log_line(QStringLiteral("lost 3"), LogColour::White, false);
        // What matters is the setting when a line is dropped, not when it is logged: lost 1 to
        // lost 3 were logged before this, are dropped after it, and appear in the record.
        node.settings().save_log = true;
        for (int i = 1; i <= 20; ++i)
            log.log_line(QStringLiteral("line %1\r\nmore %1").arg(i), LogColour::White, false);
        // Two of these entries would be four lines, over the limit of 3, so just the newest
        // remains.
        QCOMPARE(log.lineCount(), 2);

        // The banner went while saving was off; the rest came after.
        QByteArray body = "[... 1 line not kept ...]\r\nlost 1\r\nlost 2\r\nlost 3\r\n";
        for (int i = 1; i <= 20; ++i)
            body += "line " + QByteArray::number(i) + "\r\nmore " + QByteArray::number(i) + (i < 20 ? "\r\n" : "");
        QVERIFY(node.save_log_file());
        // Saving again must give the same body, so writing a record may not use up the kept lines.
        QVERIFY(node.save_log_file());
        QFile file(config.logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        const QByteArray head = QByteArray("\r\n\r\n") + Rule + "\r\nLog saved  : ";
        QCOMPARE(saved.count(head), 2);
        QVERIFY2(saved.endsWith(Rule + "\r\n" + body + "\r\n"), saved.right(200).constData());
        QCOMPARE(saved.count(Rule + "\r\n" + body + "\r\n"), 2);

        // clear() has to forget the kept lines and the count of missing ones, or writeText() would
        // put them before the new line.
        log.clear();
        log.log_line(QStringLiteral("after"), LogColour::White, false);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVERIFY(log.writeText(out));
        QCOMPARE(out.data(), QByteArray("after"));
    }
};

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
