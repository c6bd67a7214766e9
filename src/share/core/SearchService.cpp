#include "share/core/SearchService.h"

#include "app/core/Node.h"
#include "net/core/PacedWriter.h"
#include "net/core/PeerSocket.h"
#include "net/core/Presence.h"
#include "net/core/TaggedText.h"
#include "share/core/CollectMatches.h"
#include "share/core/ShareIndex.h"
#include "share/core/ShareWorkQueue.h"

SearchService::SearchService(Node &node, ShareWorkQueue &work)
    : QObject(&node)
    , m_node(node)
    , m_work(&work)
    , m_index(std::make_shared<ShareIndex>())
{
    connect(&work, &ShareWorkQueue::jobFinished, this, &SearchService::jobFinished);
}

SearchService::~SearchService() = default;

void SearchService::attach(Presence &presence)
{
    presence.setRequestHandler("<FND>", [this](PeerSocket *socket, RecordTree::Node *, const QByteArray &text) {
        SearchSharedFolder(socket, TaggedText::ExtractField(text, "<F>", "</F>"));
    });
}

int SearchService::answersInProgress() const
{
    int n = 0;
    for (const Exchange &exchange : m_exchanges)
        n += exchange.busy() ? 1 : 0;
    return n;
}

int SearchService::busyFrom(const QString &address) const
{
    int n = 0;
    for (const Exchange &exchange : m_exchanges)
        n += exchange.busy() && exchange.address == address ? 1 : 0;
    return n;
}

void SearchService::SearchSharedFolder(PeerSocket *socket, const QByteArray &keyword)
{
    // A request that arrives while the program ends gets nothing.
    if (m_stopped || m_node.ending() || !m_work)
        return;
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end()) {
        it = m_exchanges.insert(socket, Exchange{socket->peerAddress().toString(), 0, nullptr});
        // A walk for a connection that has closed is of no use to anyone.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { cancel(socket); });
        connect(socket, &QObject::destroyed, this, [this, socket] {
            cancel(socket);
            m_exchanges.remove(socket);
        });
    }
    if (it->busy() || busyFrom(it->address) >= MaxExchangesPerAddress)
        return;
    // Everything the walk needs is copied now: it touches nothing of ours.
    const quint64 job = m_work->submit(
        it->address, [root = m_node.settings().shared_folder, keyword, id = m_node.settings().machine_id.toLatin1(),
                      limit = m_answerLimit, hook = m_folderHook, index = m_index](std::stop_token stop) {
            return SearchWalk::CollectMatches(root, keyword, id, limit, stop, hook, index.get()).lines;
        });
    if (!job)
        return; // the queue is full: dropped unanswered
    it->job = job;
    m_jobs.insert(job, socket);
}

void SearchService::jobFinished(quint64 job, const QByteArray &lines)
{
    PeerSocket *socket = m_jobs.take(job);
    auto it = m_exchanges.find(socket);
    if (!socket || it == m_exchanges.end())
        return;
    it->job = 0;
    // Nothing matched: nothing at all is sent.
    if (lines.isEmpty() || !socket->isUp())
        return;
    // The whole answer as one stream, fed as the peer takes it.
    it->writer = new PacedWriter(socket, lines);
    it->writer->start();
}

void SearchService::cancel(PeerSocket *socket)
{
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end())
        return;
    if (it->job) {
        if (m_work)
            m_work->cancel(it->job);
        m_jobs.remove(it->job);
        it->job = 0;
    }
    delete it->writer.data(); // and the answer with it, now rather than with the socket
}

void SearchService::stop()
{
    m_stopped = true;
    const QList<PeerSocket *> sockets = m_exchanges.keys();
    for (PeerSocket *socket : sockets)
        cancel(socket);
}
