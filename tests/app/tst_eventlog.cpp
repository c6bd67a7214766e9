#include "app/core/EventLog.h"
#include "app/core/Node.h"
#include "app/core/Transcript.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QByteArray Rule(51, '-');
}

class TestEventLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stampedEntriesBeginWithTheTime()
    {
        EventLog log;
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
        log.log_line(QStringLiteral("Ready ... \r\n") + QString(51, QLatin1Char('-')) + QStringLiteral("\r\n"),
                     LogColour::Lime, false);
        QCOMPARE(appended.count(), 2);
        const EventLog::Entry starting = log.entries().at(1);
        QCOMPARE(starting.lines, (QStringList{QString(), QStringLiteral("Starting ...")}));
        QCOMPARE(log.entries().at(2).lines.size(), 2);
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
        QVERIFY(text.endsWith(Rule + "\r\n\r\n"));
    }

    void anUnwritableFileIsAFailureNotACrash()
    {
        QTemporaryDir dir;
        QVERIFY(!Transcript::append(dir.path(), QLatin1String(Transcript::LogHeader), QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
