#include "testbed/TestBed.h"

#include "net/core/SecureChannel.h"

#include "app/core/PrivateFiles.h"
#include "link/core/LinkHost.h"
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PollCycle.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

namespace {

// Free on the wildcard address means free on every address: the kernel
// refuses that bind while any one address holds the port.
bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

} // namespace

int TestBed::findFreeOffset()
{
    const QList<Port> table{Port::Control, Port::Link, Port::Chat, Port::Transfer,
                            Port::LinkTransfer, Port::Listing, Port::Board, Port::Secure};
    // Every port stays below 32768, where Linux takes the local ports of
    // outgoing connections: one of those, from any test running beside this
    // one, would otherwise hold a port between this check and its use.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int offset = 2000 + int(QRandomGenerator::global()->bounded(29000));
        bool free = true;
        for (Port port : table)
            free = free && portFree(portNumber(port, offset));
        if (free)
            return offset;
    }
    return 20000;
}

quint16 TestBed::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TestBed::TestBed(double timeScale)
    : m_timings(Timings::scaled(timeScale))
    , m_portOffset(findFreeOffset())
{
    // An owner's first answer comes after a handshake and a worker thread
    // on each side, all on a machine that runs other tests: a scaled wait
    // would fail a download on a slow run. A silent owner is not what a
    // test waits for.
    m_timings.transferWaitShort = Timings().transferWaitShort;
    m_clock.start();
}

TestBed::~TestBed()
{
    qDeleteAll(m_nodes);
}

Node *TestBed::addNode(const QString &address, const QString &nick)
{
    NodeConfig config;
    config.profileDir = QDir(m_dir.path()).filePath(QStringLiteral("copy-") + address);
    config.address = QHostAddress(address);
    config.portOffset = m_portOffset;
    config.timings = m_timings;
    config.directories = m_directories;
    PrivateFiles::makeFolder(config.profileDir); // as the program makes it
    QDir(config.profileDir).mkpath(QStringLiteral("shared"));
    QDir(config.profileDir).mkpath(QStringLiteral("downloads"));
    auto *node = new Node(config);
    // Enough to see how a failed test went; a flood's thousands are not printed.
    constexpr int PrintedEntries = 400;
    QObject::connect(&node->log(), &EventLog::entryAppended, &node->log(),
                     [this, address, printed = 0](const EventLog::Entry &entry) mutable {
                         if (++printed > PrintedEntries)
                             return;
                         qInfo("[%s %lld ms] %s", qPrintable(address), qint64(m_clock.elapsed()),
                               qPrintable(entry.lines.join(QStringLiteral(" / "))));
                     });
    node->create();
    node->settings().shared_folder = config.profileDir + QStringLiteral("/shared/");
    node->settings().downloads_folder = config.profileDir + QStringLiteral("/downloads/");
    node->settings().nick_name = nick.isEmpty() ? QStringLiteral("user-") + address : nick;
    // Copies on loopback have no router to ask; a test of one runs a real one.
    node->settings().ask_router = false;
    auto prompts = std::make_shared<ScriptedPrompts>();
    node->setPrompts(prompts.get());
    m_prompts << prompts;
    m_nodes << node;
    return node;
}

void TestBed::removeNode(Node *node)
{
    const qsizetype at = m_nodes.indexOf(node);
    if (at < 0)
        return;
    node->close();
    delete node;
    m_nodes.removeAt(at);
    m_prompts.removeAt(at);
}

ScriptedPrompts &TestBed::prompts(Node *node)
{
    return *m_prompts.at(m_nodes.indexOf(node));
}

bool TestBed::meet(const QList<Node *> &nodes) const
{
    for (Node *n : nodes)
        n->goClick();
    for (Node *n : nodes)
        if (!QTest::qWaitFor([n] { return n->listeners().isListening(Port::Control); }, 5000))
            return false;
    Node *first = nodes.front();
    for (Node *n : nodes.mid(1))
        first->greeter().greet(n->state().OwnAddress());
    for (Node *n : nodes.mid(1)) {
        const auto known = [&] {
            return first->users().FindUserNode(n->settings().machine_id)
                && n->users().FindUserNode(first->settings().machine_id);
        };
        if (!QTest::qWaitFor(known, 5000))
            return false;
    }
    // Met means each side has tried the other's secure port: until then a
    // request may go in plain text to a copy that has pinned its sender.
    for (Node *n : nodes.mid(1)) {
        const auto settled = [&] {
            return first->secure().standing(n->settings().machine_id) != SecureChannel::Standing::Unknown
                && n->secure().standing(first->settings().machine_id) != SecureChannel::Standing::Unknown;
        };
        if (!QTest::qWaitFor(settled, 10000))
            return false;
    }
    return true;
}

RecordTree::Node *TestBed::greetAs(Node *node, const QString &from, const QByteArray &nick, const QByteArray &id) const
{
    RawPeer peer(from);
    if (!peer.connectTo(node->state().OwnAddress(), portNumber(Port::Control, m_portOffset)))
        return nullptr;
    peer.send("<oRv><NIK>" + nick + "<1>44</1><2>hi</2><3>" + id + "</3><4>#</4>");
    peer.readExactly(10);
    const auto recorded = [&] {
        RecordTree::Node *user = node->users().FindUserNode(QString::fromLatin1(id));
        return user && user->rec.Address == from ? user : nullptr;
    };
    return QTest::qWaitFor([&] { return recorded() != nullptr; }, 5000) ? recorded() : nullptr;
}

RecordTree::Node *TestBed::introduce(Node *viewer, Node *other, int status) const
{
    const Settings &s = other->settings();
    return viewer->users().AddUserNode({other->config().address.toString(), s.nick_name, QString(), status,
                                        QStringLiteral("#"), s.machine_id, QString()});
}

RecordTree::Node *TestBed::linkUp(Node *publicCopy, Node *member) const
{
    if (!meet({member, publicCopy}))
        return nullptr;
    RecordTree::Node *node = publicCopy->users().FindUserNode(member->settings().machine_id);
    if (!node || node->image != Greeting::ReachesUs)
        return nullptr;
    publicCopy->linkHost().lanaddClick(node);
    if (node->image != Greeting::InvitationPending)
        return nullptr;
    // The member's next poll is answered "<AJI>" and its link comes in.
    member->pollCycle().PollPeers();
    const bool joined = QTest::qWaitFor(
        [&] {
            return publicCopy->users().localNetWork() && node->parent == publicCopy->users().localNetWork();
        },
        10000);
    return joined ? node : nullptr;
}
