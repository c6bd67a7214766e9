#include "app/core/HeadlessCopy.h"
#include "app/core/Node.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ChatText.h"
#include "net/core/Ports.h"
#include "testbed/ProcessStatus.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
const QString Bob = QStringLiteral("127.0.1.3");
constexpr int Callers = 20;
constexpr qint64 MaxResidentKiB = 60 * 1024;

// 64 KiB of chat: lines of 100 characters, as a paste would bring them.
QByteArray chunk(int caller, int round)
{
    QByteArray line = "caller " + QByteArray::number(caller) + " round " + QByteArray::number(round) + " ";
    line += QByteArray(100 - line.size(), 'x') + "\r\n";
    QByteArray text;
    while (text.size() + line.size() <= ChatText::MaxText)
        text += line;
    return text;
}
} // namespace

// A copy without a window that twenty addresses keep talking to, each just
// under the chat's budget for a minute: what it holds of the talk stays
// bounded, and another caller is still heard at once.
class TestChatMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void twentyTalkativeAddressesLeaveMemoryBounded()
    {
        TestBed bed;
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::fopen("/dev/null", "w"), &std::fclose);
        QVERIFY(out);
        HeadlessCopy copy(*bob, out.get());
        bob->goClick();
        const quint16 port = portNumber(Port::Chat, bed.portOffset());
        const QByteArray away = ChatText::awayAnswer(QStringLiteral("bob"));

        std::vector<std::unique_ptr<RawPeer>> callers;
        for (int i = 0; i < Callers; ++i) {
            callers.push_back(std::make_unique<RawPeer>(QStringLiteral("127.0.2.%1").arg(i + 1)));
            QVERIFY(callers.back()->connectTo(Bob, port));
            callers.back()->send(ChatText::greeting(QByteArray("3F0000") + QByteArray::number(1000 + i)));
        }
        // Each round every caller sends 64 KiB and waits for the away answer,
        // which says the copy has taken it in.
        const int rounds = int(ChatText::MaxPerMinute / ChatText::MaxText) - 1;
        qint64 peak = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < Callers; ++i)
                callers[i]->send(chunk(i, round));
            for (int i = 0; i < Callers; ++i)
                QVERIFY2(callers[i]->readUntil(away, 10000).endsWith(away), qPrintable(QString::number(round)));
            peak = std::max(peak, residentKiB());
        }
        // None was let go: all of it was within the budget.
        for (const auto &caller : callers)
            QCOMPARE(caller->socket().state(), QAbstractSocket::ConnectedState);

        // Another caller is heard within a second.
        RawPeer carol(QStringLiteral("127.0.2.99"));
        QVERIFY(carol.connectTo(Bob, port));
        carol.send("carol :\r\nstill there?");
        QTRY_VERIFY_WITH_TIMEOUT(bob->chatHost().transcript().plainText().contains(QStringLiteral("still there?")), 1000);

        // What is held is the newest talk, within the bounds.
        const EventLog::Limits limits;
        for (const EventLog *log : {&bob->chatHost().transcript(), &bob->log()}) {
            QVERIFY(log->lineCount() <= limits.lines);
            QVERIFY(log->characterCount() <= limits.characters + ChatText::MaxText);
        }
        QVERIFY(bob->log().plainText().contains(QStringLiteral("caller 19 round %1 ").arg(rounds - 1)));
        QVERIFY(!bob->chatHost().transcript().plainText().contains(QStringLiteral(" round 0 ")));
        // AddressSanitizer keeps freed memory in its quarantine: the bound
        // holds for the program as it is built to run.
#if !defined(__SANITIZE_ADDRESS__)
        QVERIFY2(peak < MaxResidentKiB, qPrintable(QStringLiteral("%1 KiB resident").arg(peak)));
#else
        qInfo("%lld KiB resident under AddressSanitizer", peak);
#endif
    }
};

QTEST_GUILESS_MAIN(TestChatMemory)
#include "tst_chatmemory.moc"
