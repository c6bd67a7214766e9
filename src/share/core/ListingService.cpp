#include "share/core/ListingService.h"

#include "net/core/SecureSocket.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/Greeting.h"
#include "net/core/PacedWriter.h"
#include "net/core/PeerSocket.h"
#include "net/core/Presence.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "share/core/FolderListing.h"
#include "share/core/FreedMemory.h"
#include "share/core/SharePath.h"
#include "share/core/ShareWorkQueue.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <utility>

ListingService::ListingService(const CopyContext &copy, ShareWorkQueue &work, PrivateGrants &grants, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_work(work)
    , m_grants(grants)
    , m_brake(copy.config().timings.passwordWait)
{
    connect(&m_work, &ShareWorkQueue::jobFinished, this, &ListingService::jobFinished);
    connect(&m_brake, &PasswordBrake::burstEnded, this,
            [this](const QString &who, const QString &, int wrongTries) { logBurst(who, wrongTries); });
    m_trimTimer.setSingleShot(true);
    m_trimTimer.setInterval(TrimDelayMs);
    connect(&m_trimTimer, &QTimer::timeout, this, [this] {
        if (m_budget.held() == 0)
            ReturnFreedMemory();
    });
}

void ListingService::accepted(PeerSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferSize);
    socket->setReadBufferSize(MaxRequestSize);
    Exchange exchange;
    exchange.address = socket->peerAddress().toString();
    m_exchanges.insert(socket, std::move(exchange));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ss_explorerClientRead(socket); });
    // Refusals wait behind what the socket still holds; as it drains, the next request goes.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { advance(socket); });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { advance(socket); });
    // The requester ends the exchange; errors are dropped unreported. Work
    // for a connection that has gone is dropped with it.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        forget(socket);
        socket->deleteLater();
    });
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
}

PrivateGrants &ListingService::grants()
{
    return m_grants.under(m_copy.settings().passw);
}

void ListingService::setAnswerBudget(qsizetype bytes)
{
    m_budget.setTotal(bytes);
    startWaitingListings();
}

void ListingService::ss_explorerClientRead(PeerSocket *socket)
{
    const QByteArray message = socket->readAll();
    auto it = m_exchanges.find(socket);
    if (message.isEmpty() || it == m_exchanges.end() || it->requests.size() >= MaxWaitingRequests)
        return;
    it->requests.push_back(message);
    advance(socket);
}

void ListingService::advance(PeerSocket *socket)
{
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end())
        return;
    Exchange &exchange = *it;
    // One answer at a time, in the order asked, and only once the socket has
    // sent most of what it holds: a peer that never reads holds one chunk.
    while (!exchange.listing && !exchange.writer && !exchange.judging && !exchange.requests.empty()
           && ::unsentBytes(*socket) < PacedWriter::DefaultChunk) {
        const QByteArray message = exchange.requests.front();
        exchange.requests.pop_front();
        if (givesPassword(message)) {
            // Judged in the address's turn; too many waiting: dropped unanswered.
            exchange.judging = m_brake.submit(exchange.address, socket,
                                              [this, socket, message] { passwordTurn(socket, message); });
            continue;
        }
        answer(socket, exchange, message);
    }
}

void ListingService::answer(PeerSocket *socket, Exchange &exchange, const QByteArray &message)
{
    quint64 requester = 0;
    Verdict verdict = judge(message, Channel::Listing, exchange.address, 0, &requester, socket->PeerKeyprint);
    verdict.wireLevel = protocolLevel(*socket);
    if (requester)
        socket->UserNode = requester;
    if (!verdict.folder.isEmpty()) {
        exchange.listing = std::move(verdict);
        m_waiting.push_back(socket);
        startWaitingListings();
        return;
    }
    if (!verdict.answer.isEmpty())
        socket->write(verdict.answer);
}

void ListingService::passwordTurn(PeerSocket *socket, const QByteArray &message)
{
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end())
        return; // the connection closed while it waited
    it->judging = false;
    answer(socket, *it, message);
    advance(socket);
}

bool ListingService::givesPassword(const QByteArray &message)
{
    QByteArray path = TaggedText::ExtractField(message, "<XPL>", "</XPL>");
    if (path.endsWith('*'))
        path.replace("*", "");
    return path.size() >= 2 && path.startsWith('<') && path.endsWith('>');
}

void ListingService::logBurst(const QString &who, int wrongTries)
{
    QString text = Presence::padded(who) + QStringLiteral(" Password incorrect !!!");
    if (wrongTries > 1)
        text += QStringLiteral(" (%1 tries)").arg(wrongTries);
    m_copy.log().log_line(text, LogColour::White, true);
}

void ListingService::startWaitingListings()
{
    // Builds start here as threads come free, rather than queued ahead, so
    // that each thread goes to the listing known to be small before one known
    // to be large, and then to the peer that holds least. A folder known to
    // list large, a peer that holds answers or one with several connections
    // open at once is heavy; heavy builds leave one thread free, so that a
    // peer asking for one small listing never waits behind a big folder.
    QHash<QString, int> connections;
    for (const Exchange &exchange : std::as_const(m_exchanges))
        ++connections[exchange.address];
    while (int(m_jobs.size()) < m_work.threads()) {
        const bool heavyAllowed = int(m_jobs.size()) < std::max(1, m_work.threads() - 1);
        auto best = m_waiting.end();
        std::pair<bool, qsizetype> bestRank;
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            const Exchange &exchange = *m_exchanges.constFind(*it);
            const QString &address = exchange.address;
            const qsizetype expected = m_sizes.expected(exchange.listing->folder, exchange.listing->folderStamp);
            const bool large = m_budget.isLarge(expected);
            const qsizetype held = m_budget.heldBy(address);
            if (!m_budget.admits(address, expected)
                || (!heavyAllowed && (large || held > 0 || connections.value(address) > 1)))
                continue;
            const std::pair<bool, qsizetype> rank{large, held};
            if (best == m_waiting.end() || rank < bestRank) {
                best = it;
                bestRank = rank;
            }
        }
        if (best == m_waiting.end())
            return;
        PeerSocket *socket = *best;
        Exchange &exchange = m_exchanges[socket];
        const quint64 job = build(*exchange.listing);
        if (!job)
            return; // the work queue is full: the next job that ends makes room
        exchange.job = job;
        m_jobs.insert(job, socket);
        m_budget.startMaking(exchange.address);
        m_waiting.erase(best);
    }
}

quint64 ListingService::build(const Verdict &verdict)
{
    // Everything the worker needs is copied now: it touches nothing of ours.
    return m_work.submit(verdict.address,
                         [folder = verdict.folder, root = verdict.canonicalRoot,
                          id = m_copy.settings().machine_id.toLatin1(),
                          locale = QLocale().collation(), level = verdict.wireLevel](std::stop_token stop) {
                             return BuildFolderListing(folder, id, root, locale, stop, level);
                         });
}

void ListingService::jobFinished(quint64 job, const QByteArray &listing)
{
    if (auto link = m_linkJobs.find(job); link != m_linkJobs.end()) {
        const LinkJob done = std::move(*link);
        m_linkJobs.erase(link);
        m_sizes.remember(done.verdict.folder, done.verdict.folderStamp, listing.size());
        if (done.hadContext && !done.context)
            return;
        m_copy.log().log_line(done.verdict.logText, done.verdict.colour, true);
        done.answered(listing);
        return;
    }
    PeerSocket *socket = m_jobs.take(job);
    auto it = m_exchanges.find(socket);
    if (!socket || it == m_exchanges.end())
        return;
    Exchange &exchange = *it;
    m_budget.stopMaking(exchange.address);
    exchange.job = 0;
    m_sizes.remember(exchange.listing->folder, exchange.listing->folderStamp, listing.size());
    if (!m_budget.keeps(listing.size())) {
        // Larger than it was thought to be, and only the reserve has room:
        // it waits as the large listing it is, first among the waiting.
        m_waiting.push_front(socket);
        startWaitingListings();
        return;
    }
    const Verdict verdict = *std::exchange(exchange.listing, std::nullopt);
    m_copy.log().log_line(verdict.logText, verdict.colour, true);
    m_budget.hold(exchange.address, listing.size());
    exchange.writing = listing.size();
    exchange.writer = new PacedWriter(socket, listing);
    connect(exchange.writer, &PacedWriter::handedOver, this, [this, socket] { handedOver(socket); });
    exchange.writer->start();
    startWaitingListings();
}

void ListingService::handedOver(PeerSocket *socket)
{
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end())
        return;
    m_budget.release(it->address, std::exchange(it->writing, 0));
    it->writer = nullptr;
    advance(socket);
    startWaitingListings();
    returnMemoryWhenAllSent();
}

void ListingService::returnMemoryWhenAllSent()
{
    // Once every answer has gone and the connections that held them have been
    // freed too: a flood ends in many closings, one trim follows them all.
    if (m_budget.held() == 0)
        m_trimTimer.start();
}

void ListingService::forget(PeerSocket *socket)
{
    auto it = m_exchanges.find(socket);
    if (it == m_exchanges.end())
        return;
    const Exchange exchange = std::move(*it);
    m_exchanges.erase(it);
    if (exchange.job) {
        m_work.cancel(exchange.job);
        m_jobs.remove(exchange.job);
        m_budget.stopMaking(exchange.address);
    }
    delete exchange.writer.data(); // and the answer with it, now rather than with the socket
    m_budget.release(exchange.address, exchange.writing);
    std::erase(m_waiting, socket);
    startWaitingListings();
    returnMemoryWhenAllSent();
}

void ListingService::ServeListingRequest(const QByteArray &message, Channel channel, const QString &peerAddress,
                                         quint64 linkUserNode, QObject *context, Answered answered)
{
    QString address = peerAddress;
    if (address.isEmpty() && channel == Channel::Link)
        if (const RecordTree::Node *requester = m_copy.users().model().find(linkUserNode))
            address = requester->rec.Address;
    if (!givesPassword(message) || address.isEmpty()) {
        serveNow(message, channel, peerAddress, linkUserNode, context, answered);
        return;
    }
    // A password waits its turn for the address, whichever way it came.
    const QPointer<QObject> guard(context);
    const bool queued = m_brake.submit(address, context, [=, this] {
        if (!context || guard)
            serveNow(message, channel, peerAddress, linkUserNode, context, answered);
    });
    if (!queued)
        answered({});
}

void ListingService::serveNow(const QByteArray &message, Channel channel, const QString &peerAddress,
                              quint64 linkUserNode, QObject *context, const Answered &answered)
{
    Verdict verdict = judge(message, channel, peerAddress, linkUserNode, nullptr);
    if (context)
        verdict.wireLevel = protocolLevel(*context);
    if (verdict.folder.isEmpty()) {
        answered(verdict.answer);
        return;
    }
    const quint64 job = build(verdict);
    if (!job)
        return; // the work queue is full: the request is dropped unanswered
    m_linkJobs.insert(job, LinkJob{context, context != nullptr, std::move(answered), std::move(verdict)});
    if (context)
        connect(context, &QObject::destroyed, this, [this, job] {
            if (m_linkJobs.remove(job))
                m_work.cancel(job);
        });
}

ListingService::Verdict ListingService::judge(const QByteArray &message, Channel channel,
                                              const QString &peerAddress, quint64 linkUserNode,
                                              quint64 *requesterNode, const QString &keyprint)
{
    const auto answer = [](const char *bytes) {
        Verdict verdict;
        verdict.answer = bytes;
        return verdict;
    };
    UsersTree &users = m_copy.users();
    RecordTree::Node *requester = nullptr;
    QString address = peerAddress;
    if (channel == Channel::Listing) {
        const TaggedText::Request request = TaggedText::CutRequest(message);
        requester = users.FindUserNode(QString::fromLatin1(request.senderId));
        // A known identifier from another address than its node's is a stranger.
        if (requester && requester->rec.Address != peerAddress)
            requester = nullptr;
        // A user whose key is pinned asks only through its secure connection.
        if (!requester || !m_copy.secure().admits(requester->rec.MachineId, peerAddress, keyprint))
            return answer("<DIS>");
        if (requesterNode)
            *requesterNode = requester->id;
        if (request.tag != "<XPL>")
            return {};
    } else {
        requester = users.model().find(linkUserNode);
        if (!requester)
            return {}; // the link's peer has gone meanwhile
        if (address.isEmpty())
            address = requester->rec.Address;
    }

    const Settings &s = m_copy.settings();
    EventLog &log = m_copy.log();
    PrivateGrants &granted = grants();
    const QString machineId = requester->rec.MachineId;
    const QString nick = Presence::padded(requester->text);

    QByteArray path = TaggedText::ExtractField(message, "<XPL>", "</XPL>");
    QString root = s.shared_folder;
    bool isPrivate = false;
    LogColour colour = LogColour::Beige;
    if (path.endsWith('*')) {
        path.replace("*", "");
        root = s.private_folder;
        isPrivate = true;
        colour = LogColour::InfoBk;
        if (!granted.isGranted(machineId, address))
            return answer("<NAX>");
    }
    if (path.size() >= 2 && path.startsWith('<') && path.endsWith('>')) {
        const QByteArray password = path.mid(1, path.size() - 2);
        // A private folder with no password set is never opened.
        if (s.passw.isEmpty() || password != s.passw.toLocal8Bit()) {
            // Logged once per burst of tries (PasswordBrake).
            m_brake.wrong(address, requester->text);
            granted.revoke(machineId);
            return answer("<NAX>");
        }
        m_brake.right(address);
        root = s.private_folder;
        path = "\\";
        isPrivate = true;
        granted.grant(machineId, address);
        log.log_line(nick + QStringLiteral(" Password : [Ok]"), LogColour::InfoBk, true);
    }

    const SharePath::Resolution folder = SharePath::resolve(root, path);
    if (folder.verdict == SharePath::Verdict::Refused)
        return answer("<NFO>");
    if (folder.verdict == SharePath::Verdict::Missing) {
        if (isPrivate)
            log.log_line(channel == Channel::Listing
                             ? QStringLiteral("Local shared folder isn't set !!!, check settings")
                             : QStringLiteral("Local private folder isn't set !!!, check settings"),
                         LogColour::White, true);
        return answer("<NFO>");
    }

    if (channel == Channel::Listing && requester->parent != users.favourites()
        && requester->image == Greeting::Firewalled && !isPrivate && s.fw__access)
        return answer("<NKF>");

    // Logged once built, just before the listing is handed to the connection.
    Verdict listing;
    listing.folder = folder.localPath;
    listing.folderStamp = ListingSizes::stamp(folder.localPath);
    listing.canonicalRoot = folder.canonicalRoot;
    listing.address = address;
    listing.logText = nick + QStringLiteral(" eXploring : ") + QString::fromLocal8Bit(path);
    listing.colour = colour;
    return listing;
}
