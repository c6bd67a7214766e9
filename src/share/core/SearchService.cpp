#include "share/core/SearchService.h"

#include "app/core/CopyContext.h"
#include "app/core/Settings.h"
#include "net/core/PacedWriter.h"
#include "net/core/PeerSocket.h"
#include "share/core/CollectMatches.h"
#include "net/core/SecureSocket.h"
#include "share/core/ShareIndex.h"
#include "share/core/ShareWorkQueue.h"

#include <algorithm>

SearchService::SearchService(const CopyContext &copy, ShareWorkQueue &work, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_work(&work)
    , m_index(std::make_shared<ShareIndex>())
{
    connect(&work, &ShareWorkQueue::jobFinished, this, &SearchService::jobFinished);
}

SearchService::~SearchService() = default;

int SearchService::answersInProgress() const
{
    int n = 0;
    for (const Exchange &exchange : m_exchanges)
        n += exchange.busy() ? 1 : 0;
    for (const std::deque<Waiting> &waiting : m_waiting)
        n += int(waiting.size());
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
    if (m_stopped || m_copy.ending() || !m_work)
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
    const QString address = it->address;
    m_waiting[address].push_back(Waiting{socket, keyword});
    startWaiting(address);
    auto waiting = m_waiting.find(address);
    if (waiting == m_waiting.end() || int(waiting->size()) <= MaxWaitingPerAddress)
        return;
    // Past the bound nothing was started, so the newest is last: it is
    // dropped, and its connection closed rather than left to time out.
    waiting->pop_back();
    socket->release();
}

void SearchService::startWaiting(const QString &address)
{
    if (m_stopped || !m_work)
        return;
    auto waiting = m_waiting.find(address);
    while (waiting != m_waiting.end() && busyFrom(address) < MaxExchangesPerAddress) {
        // The oldest request whose connection is not already being answered.
        const auto next = std::find_if(waiting->begin(), waiting->end(), [this](const Waiting &w) {
            return !m_exchanges.value(w.socket).busy();
        });
        if (next == waiting->end())
            break;
        if (!walk(next->socket, m_exchanges[next->socket], next->keyword))
            break; // the work queue is full: the next job that ends makes room
        waiting->erase(next);
    }
    if (waiting != m_waiting.end() && waiting->empty())
        m_waiting.erase(waiting);
}

bool SearchService::walk(PeerSocket *socket, Exchange &exchange, const QByteArray &keyword)
{
    // Everything the walk needs is copied now: it touches nothing of ours.
    const quint64 job = m_work->submit(
        exchange.address, [root = m_copy.settings().shared_folder, keyword, id = m_copy.settings().machine_id.toLatin1(),
                           limit = m_answerLimit, hook = m_folderHook, index = m_index,
                           level = protocolLevel(*socket)](std::stop_token stop) {
            return SearchWalk::CollectMatches(root, keyword, id, limit, stop, hook, index.get(), level).lines;
        });
    if (!job)
        return false;
    exchange.job = job;
    m_jobs.insert(job, socket);
    return true;
}

void SearchService::jobFinished(quint64 job, const QByteArray &lines)
{
    PeerSocket *socket = m_jobs.take(job);
    auto it = m_exchanges.find(socket);
    if (socket && it != m_exchanges.end()) {
        it->job = 0;
        // Nothing matched: nothing at all is sent.
        if (!lines.isEmpty() && socket->isUp()) {
            // The whole answer as one stream, fed as the peer takes it; its
            // place is free once the socket holds the rest.
            it->writer = new PacedWriter(socket, lines);
            connect(it->writer, &PacedWriter::handedOver, this, [this, socket] {
                auto done = m_exchanges.find(socket);
                if (done == m_exchanges.end())
                    return;
                done->writer = nullptr;
                startWaiting(done->address);
            });
            it->writer->start();
        }
    }
    // Any job that ends, of this service or another, makes room in the work
    // queue for requests that found it full.
    const QStringList addresses = m_waiting.keys();
    for (const QString &address : addresses)
        startWaiting(address);
}

void SearchService::cancel(PeerSocket *socket)
{
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end())
        return;
    const QString address = it->address;
    if (it->job) {
        if (m_work)
            m_work->cancel(it->job);
        m_jobs.remove(it->job);
        it->job = 0;
    }
    delete it->writer.data(); // and the answer with it, now rather than with the socket
    if (auto waiting = m_waiting.find(address); waiting != m_waiting.end()) {
        std::erase_if(*waiting, [socket](const Waiting &w) { return w.socket == socket; });
        if (waiting->empty())
            m_waiting.erase(waiting);
    }
    startWaiting(address);
}

void SearchService::stop()
{
    m_stopped = true;
    m_waiting.clear();
    const QList<PeerSocket *> sockets = m_exchanges.keys();
    for (PeerSocket *socket : sockets)
        cancel(socket);
}
