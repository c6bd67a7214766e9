// "Downloads at once": the download list built alone against a raw owner on
// port 721, which counts the connections open at once as the kernel tells
// it at every accept, and can hold each one's bytes until the test lets go.
#include "testbed/Files.h"
#include "testbed/LoneService.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/ResumeRecords.h"
#include "net/core/Ports.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

#include <poll.h>

namespace {

const QString Owner = QStringLiteral("127.0.1.3");
const QString OwnerId = QStringLiteral("3F0000BEEF");

QByteArray le32(qint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = char((quint32(value) >> (8 * i)) & 0xff);
    return out;
}

class CountingOwner : public QObject
{
public:
    explicit CountingOwner(quint16 port)
    {
        QVERIFY2(m_server.listen(QHostAddress(Owner), port), qPrintable(m_server.errorString()));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    QHash<QByteArray, QByteArray> files; // by the path asked for
    bool hold = false;                   // each file's bytes wait for letGo()
    QList<QByteArray> asked;             // paths, in the order asked
    QList<qint64> offsets;
    int most = 0;                        // connections open at once, at most

    void letGo(const QByteArray &path)
    {
        QPointer<QTcpSocket> socket = m_held.take(path);
        QVERIFY2(socket, path.constData());
        send(socket, path, offsets.value(asked.indexOf(path)));
    }

private:
    int openNow()
    {
        // Open until the downloader closes its end: the kernel says so at once.
        int open = 0;
        for (auto it = m_sockets.begin(); it != m_sockets.end();) {
            pollfd p{it->isNull() ? -1 : int((*it)->socketDescriptor()), POLLRDHUP, 0};
            if (p.fd < 0 || ::poll(&p, 1, 0) < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                it = m_sockets.erase(it);
                continue;
            }
            ++open;
            ++it;
        }
        return open;
    }

    void accept(QTcpSocket *socket)
    {
        socket->setParent(this);
        m_sockets << socket;
        most = std::max(most, openNow());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("GO_ON");
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("</Z>") || request->isNull())
                return;
            const QByteArray path = request->mid(request->indexOf("<F>") + 3, request->indexOf("</F>") - request->indexOf("<F>") - 3);
            const QByteArray z = request->mid(request->indexOf("<Z>") + 3, request->indexOf("</Z>") - request->indexOf("<Z>") - 3);
            *request = QByteArray(); // null: answered
            asked << path;
            offsets << z.toLongLong();
            if (hold)
                m_held.insert(path, socket);
            else
                send(socket, path, z.toLongLong());
        });
    }

    void send(QTcpSocket *socket, const QByteArray &path, qint64 offset)
    {
        const QByteArray rest = files.value(path).mid(offset);
        socket->write(le32(qint32(rest.size())) + rest);
        // Left open: the downloader closes once it has every byte.
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QHash<QByteArray, QPointer<QTcpSocket>> m_held;
};

struct Alone {
    LoneService parts{0.03, QStringLiteral("127.0.1.2"), TestBed::findFreeOffset()};
    RecordTree explorerTree;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<CountingOwner> owner;

    explicit Alone(int cap)
    {
        // The owner answers on this thread, which asks for every file first.
        parts.config.timings.transferWaitShort = Timings().transferWaitShort;
        parts.settings.downloads_at_once = cap;
        parts.users.AddUserNode({Owner, QStringLiteral("bob"), QString(), 1, QStringLiteral("#"), OwnerId, QString()});
        owner = std::make_unique<CountingOwner>(portNumber(Port::Transfer, parts.config.portOffset));
    }
    void make() { downloads = std::make_unique<Downloads>(parts.context, explorerTree, nullptr); }

    static QString name(int i) { return QStringLiteral("file %1.bin").arg(i, 3, 10, QLatin1Char('0')); }
    QString folder() const { return parts.settings.downloads_folder; }

    // Where every download starts, the queue's included (without a resume
    // record: two hundred writes of the settings file are not the point).
    ReportModel::Row *ask(const QString &name)
    {
        const QByteArray path = "\\music\\" + name.toLocal8Bit();
        const qint64 size = owner->files.value(path).size();
        return downloads->StartDownload(Owner, QString::fromLocal8Bit(path), name, nullptr, size,
                                        DownloadNames::tempName(size, OwnerId, name), QStringLiteral("bob"), OwnerId);
    }
    ReportModel::Row *row(const QString &name) const { return downloads->list().findByCaption(name); }
    QString status(const QString &name) const
    {
        const ReportModel::Row *r = row(name);
        return r ? downloads->status(r) : QStringLiteral("(gone)");
    }
    int count(const QString &word) const
    {
        int n = 0;
        for (int i = 0; i < downloads->list().count(); ++i)
            n += downloads->status(downloads->list().rowAt(i)) == word ? 1 : 0;
        return n;
    }
};

QByteArray pathOf(const QString &name)
{
    return "\\music\\" + name.toLocal8Bit();
}

} // namespace

class TestDownloadsAtOnce : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // However the rows came (asked now, or partial files of an earlier run
    // resumed when their owner is seen), no more than the cap connect at
    // once, and every file arrives whole.
    void neverMoreThanTheCapAndEveryFileCompletes_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::addColumn<int>("files");
        QTest::newRow("200 asked at once") << false << 200;
        QTest::newRow("partial files of an earlier run") << true << 12;
    }
    void neverMoreThanTheCapAndEveryFileCompletes()
    {
        QFETCH(bool, restored);
        QFETCH(int, files);
        Alone a(4);
        for (int i = 0; i < files; ++i)
            a.owner->files.insert(pathOf(Alone::name(i)), randomBytes(1000 + 37 * i, quint32(i)));
        if (restored) {
            // Half of each file arrived before the copy ended.
            const ResumeRecords records(a.parts.config.iniPath());
            for (int i = 0; i < files; ++i) {
                const QByteArray content = a.owner->files.value(pathOf(Alone::name(i)));
                const QString temp = DownloadNames::tempName(content.size(), OwnerId, Alone::name(i));
                writeFile(a.folder() + temp, content.left(content.size() / 2));
                QVERIFY(records.write(temp, pathOf(Alone::name(i)), Owner));
            }
            a.make();
            a.downloads->LoadResumeList();
            a.downloads->ResumeUserDownloads(OwnerId);
        } else {
            a.make();
            for (int i = 0; i < files; ++i)
                QVERIFY(a.ask(Alone::name(i)));
        }
        QCOMPARE(a.downloads->list().count(), files);
        QCOMPARE(a.count(Downloads::Queued), files - 4);
        QTRY_COMPARE_WITH_TIMEOUT(a.count(Downloads::Completed), files, 120000);
        for (int i = 0; i < files; ++i)
            QCOMPARE(fileBytes(a.folder() + Alone::name(i)), a.owner->files.value(pathOf(Alone::name(i))));
        QCOMPARE(a.owner->asked.size(), files);
        QCOMPARE(a.owner->most, 4);
        if (restored)
            for (int i = 0; i < files; ++i)
                QCOMPARE(a.owner->offsets.at(a.owner->asked.indexOf(pathOf(Alone::name(i)))),
                         qint64(a.owner->files.value(pathOf(Alone::name(i))).size() / 2));
    }

    // One at a time: a row that waits can be moved ahead by its priority,
    // stopped or cancelled; the rows start, highest priority first, then in
    // the order they were asked; a stopped row resumed waits for its turn.
    void queuedRowsStartByPriorityThenInTurn()
    {
        Alone a(1);
        a.owner->hold = true;
        const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                QStringLiteral("e"), QStringLiteral("f")};
        for (const QString &n : names)
            a.owner->files.insert(pathOf(n), randomBytes(5000, quint32(n.at(0).unicode())));
        a.make();
        for (const QString &n : names.first(5))
            QVERIFY(a.ask(n));
        QTRY_COMPARE(a.owner->asked, QList<QByteArray>{pathOf(QStringLiteral("a"))});
        for (const QString &n : names.mid(1, 4))
            QCOMPARE(a.status(n), Downloads::Queued);

        const Downloads::Menu menu = a.downloads->pp_dwldPopup({a.row(QStringLiteral("b"))->id});
        QVERIFY(menu.stop && menu.cancel && menu.priority && !menu.resume);
        a.downloads->trio_Click(a.row(QStringLiteral("d"))->id, 2);
        QCOMPARE(a.row(QStringLiteral("d"))->cells.value(Downloads::PriorityCell), QStringLiteral("Highest"));
        a.downloads->ztopClick(a.row(QStringLiteral("c"))->id);
        QCOMPARE(a.status(QStringLiteral("c")), Downloads::Stoped);
        a.downloads->Cancel1Click(a.row(QStringLiteral("b"))->id);
        QCOMPARE(a.status(QStringLiteral("b")), QStringLiteral("(gone)"));

        a.owner->letGo(pathOf(QStringLiteral("a")));
        QTRY_COMPARE(a.owner->asked.size(), 2);
        QCOMPARE(a.owner->asked.last(), pathOf(QStringLiteral("d")));
        QCOMPARE(a.status(QStringLiteral("a")), Downloads::Completed);
        QCOMPARE(a.row(QStringLiteral("d"))->cells.value(Downloads::PriorityCell), QStringLiteral("Highest"));
        a.owner->letGo(pathOf(QStringLiteral("d")));
        QTRY_COMPARE(a.owner->asked.size(), 3);
        QCOMPARE(a.owner->asked.last(), pathOf(QStringLiteral("e")));

        // Neither the stopped nor the cancelled row kept a turn: the next
        // one asked is the next one started.
        QVERIFY(a.ask(QStringLiteral("f")));
        QCOMPARE(a.status(QStringLiteral("f")), Downloads::Queued);
        a.owner->letGo(pathOf(QStringLiteral("e")));
        QTRY_COMPARE(a.owner->asked.size(), 4);
        QCOMPARE(a.owner->asked.last(), pathOf(QStringLiteral("f")));

        a.downloads->ResumClick(a.row(QStringLiteral("c"))->id);
        QCOMPARE(a.status(QStringLiteral("c")), Downloads::Queued);
        a.owner->letGo(pathOf(QStringLiteral("f")));
        QTRY_COMPARE(a.owner->asked.size(), 5);
        QCOMPARE(a.owner->asked.last(), pathOf(QStringLiteral("c")));
        a.owner->letGo(pathOf(QStringLiteral("c")));
        QTRY_COMPARE(a.status(QStringLiteral("c")), Downloads::Completed);
        QCOMPARE(fileBytes(a.folder() + QStringLiteral("c")), a.owner->files.value(pathOf(QStringLiteral("c"))));
        QCOMPARE(a.owner->most, 1);
    }

    // A cap raised while rows wait starts them at once; 0 is no cap.
    void aRaisedCapStartsTheRowsThatWait()
    {
        Alone a(1);
        a.owner->hold = true;
        for (int i = 0; i < 5; ++i)
            a.owner->files.insert(pathOf(Alone::name(i)), randomBytes(100, quint32(i)));
        a.make();
        for (int i = 0; i < 5; ++i)
            QVERIFY(a.ask(Alone::name(i)));
        QTRY_COMPARE(a.owner->asked.size(), 1);
        a.parts.settings.downloads_at_once = 3;
        a.downloads->applyLimits();
        QTRY_COMPARE(a.owner->most, 3);
        QCOMPARE(a.count(Downloads::Queued), 2);
        a.parts.settings.downloads_at_once = 0;
        a.downloads->applyLimits();
        QTRY_COMPARE(a.owner->most, 5);
        QCOMPARE(a.count(Downloads::Queued), 0);
    }
};

QTEST_GUILESS_MAIN(TestDownloadsAtOnce)
#include "tst_downloadsatonce.moc"
