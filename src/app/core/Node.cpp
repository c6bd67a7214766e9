#include "app/core/Node.h"

#include "app/core/MachineId.h"
#include "app/core/PrivateFiles.h"
#include "app/core/StartCommand.h"
#include "app/core/Transcript.h"
#include "app/core/TranscriptSpool.h"
#include "app/core/Version.h"
#include "board/core/BoardHost.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ExpressMessages.h"
#include "chat/core/InfoCard.h"
#include "link/core/LinkHost.h"
#include "link/core/LinkMember.h"
#include "link/core/LinkPool.h"
#include "net/core/AcceptLoop.h"
#include "net/core/Discovery.h"
#include "net/core/Greeter.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/PollCycle.h"
#include "net/core/Ports.h"
#include "net/core/Presence.h"
#include "net/core/RouterPorts.h"
#include "net/core/SecureChannel.h"
#include "net/core/SecureDoor.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/ListingService.h"
#include "share/core/Search.h"
#include "share/core/SearchService.h"
#include "share/core/ShareWorkQueue.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/FolderDownloads.h"
#include "transfer/core/UploadService.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <utility>

Node::Node(NodeConfig config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_store(m_config.iniPath())
    , m_users(new UsersTree(m_settings, this))
    , m_secure(new SecureChannel(m_config, m_settings, m_log, *m_users, this))
    , m_context({m_config, m_settings, m_log, *m_users, m_state, *m_secure, [this] { return m_prompts; },
                 [this] { return m_ending; }, [this](const QString &text) { reportFault(text); }})
    , m_explorer(new Explorer(m_context, this))
    , m_listeners(new Listeners(m_config.timings, this))
    , m_linkPool(new LinkPool(this))
    , m_presence(new Presence(m_context, this))
    , m_greeter(new Greeter(m_context, *m_presence, this))
    , m_pollCycle(new PollCycle(m_context, *m_greeter, *m_linkPool, this))
    , m_discovery(new Discovery(m_context, *m_greeter, this))
    , m_router(new RouterPorts(m_context, this))
    , m_shareWork(new ShareWorkQueue(this))
    , m_digests(m_config.digestsPath())
    , m_listing(new ListingService(m_context, *m_shareWork, m_grants, this))
    , m_searchService(new SearchService(m_context, *m_shareWork, this))
    , m_downloads(new Downloads(m_context, m_explorer->tree(), m_listeners->blocking(Port::LinkTransfer), this))
    , m_folderDownloads(new FolderDownloads(m_context, *m_explorer, *m_downloads, this))
    , m_uploads(new UploadService(m_context, m_grants, m_listeners->blocking(Port::Transfer), this))
    , m_express(new ExpressMessages(m_context, this))
    , m_linkHost(new LinkHost(m_context, *m_explorer, *m_express, this))
    , m_linkMember(new LinkMember(m_context, *m_linkPool, *m_express, *m_listing, *m_uploads, this))
    , m_chatHost(new ChatHost(m_context, this))
    , m_search(new Search(m_context, *m_downloads, this))
    , m_board(new BoardHost(m_context, *m_listeners, this))
    , m_secureDoor(new SecureDoor(*m_listeners->peerServer(Port::Secure), m_config.timings, this))
{
    // Digests kept since the last save are written a while after, not at
    // each one: a busy upload queue would otherwise rewrite the file again
    // and again. The end of the program writes the rest.
    auto *digestSave = new QTimer(this);
    digestSave->setInterval(m_config.timings.digestSave);
    connect(digestSave, &QTimer::timeout, this, &Node::saveDigests);
    digestSave->start();
    // What the panel lets go is kept for Log.txt while the log is saved at the end.
    m_log.setSpool(std::make_unique<TranscriptSpool>(m_config.profileDir, QStringLiteral("Log"),
                                                     [this] { return m_settings.save_log; }));
    m_presence->setRequestHandler("<MXP>", [this](PeerSocket *, RecordTree::Node *sender, const QByteArray &text) {
        m_express->show_express_message(sender->text, text, sender->id);
    });
    // Files of members behind a router come over their links, and so do
    // the listings of their folders.
    m_downloads->setLinks(m_linkHost);
    m_uploads->setDigests(&m_digests);
    connect(m_linkHost, &LinkHost::netWorkRefused, m_downloads, &Downloads::netWorkRefused);
    m_explorer->setLinkFetch([this](RecordTree::Node *folder) { m_linkHost->fetchFolder(folder); });
    // The ports served on the window's thread: each accepted connection goes
    // to its service. The secure port stands for each of them: past its
    // handshake and the line naming the port, a connection goes to the same
    // service.
    const auto serve = [this](Port port, QObject *service, const SecureDoor::Take &take) {
        serveConnections(*m_listeners->server(port), service, take);
        m_secureDoor->serve(port, take);
    };
    serve(Port::Control, m_presence, [this](PeerSocket *socket) { m_presence->accepted(socket); });
    serve(Port::Listing, m_listing, [this](PeerSocket *socket) { m_listing->accepted(socket); });
    serve(Port::Link, m_linkHost, [this](PeerSocket *socket) { m_linkHost->accepted(socket); });
    serve(Port::Chat, m_chatHost, [this](PeerSocket *socket) { m_chatHost->accepted(socket); });
    serve(Port::Board, m_board, [this](PeerSocket *socket) { m_board->accepted(socket); });
    serveConnections(*m_listeners->server(Port::Secure), m_secureDoor,
                     [this](PeerSocket *socket) { m_secureDoor->accepted(socket); });
    m_secureDoor->setOpen([this](Port port) { return m_listeners->isListening(port); });
    m_secureDoor->serveBlocking(Port::Transfer, [this](std::unique_ptr<QSslSocket> socket, ConnectionHold hold) {
        m_uploads->takeSecure(std::move(socket), hold);
    });
    m_secureDoor->serveBlocking(Port::LinkTransfer, [this](std::unique_ptr<QSslSocket> socket, ConnectionHold hold) {
        m_downloads->takeSecure(std::move(socket), hold);
    });
    // The control port's requests from known senders, each to its service.
    m_presence->setRequestHandler("<FND>", [this](PeerSocket *socket, RecordTree::Node *, const QByteArray &text) {
        m_searchService->SearchSharedFolder(socket, TaggedText::ExtractField(text, "<F>", "</F>"));
    });
    // The info card: the answer, in one write; the requester closes.
    m_presence->setRequestHandler("<INF>", [this](PeerSocket *socket, RecordTree::Node *, const QByteArray &) {
        socket->write(InfoCard::info_card_text(m_settings));
    });
    connect(this, &Node::listenersStarted, m_discovery, &Discovery::StartDiscovery, Qt::QueuedConnection);
    // A Start that asked the router goes on once it has answered.
    connect(m_router, &RouterPorts::settled, this, [this](const QString &reachableAt) {
        StartCommand(*this).routerSettled(reachableAt);
        Q_EMIT listenersStarted();
    });
    connect(this, &Node::boardStartRequested, m_board, &BoardHost::start_board);
    connect(m_discovery, &Discovery::succeeded, this, [this] {
        if (m_settings.board)
            Q_EMIT boardStartRequested();
        const Timings &timings = m_config.timings;
        m_pollCycle->startRefresh(m_state.IsPublic() ? timings.refreshPublic : timings.refreshPrivate);
    });
    connect(m_discovery, &Discovery::failed, m_pollCycle, &PollCycle::stopRefresh);
    connect(m_pollCycle, &PollCycle::usersStatusChanged, this, &Node::usersStatusChanged);
    // A private copy whose peers all went asks the directory again soon.
    connect(m_pollCycle, &PollCycle::peersLost, m_discovery, &Discovery::comeBackSoon);
    connect(m_presence, &Presence::userReachable, m_discovery, &Discovery::peersBack);
    connect(this, &Node::userReachable, m_downloads, &Downloads::ResumeUserDownloads);
    connect(this, &Node::userReachable, m_folderDownloads, &FolderDownloads::ownerReachable);
    connect(m_presence, &Presence::userReachable, this, &Node::userReachable);
    connect(m_presence, &Presence::newUserAnnounced, this, &Node::newUserAnnounced);
    connect(m_presence, &Presence::pinnedUserGreetedPlainly, m_greeter,
            [this](const QString &address) { m_greeter->greet(address); });
    // An identifier claimed from a new address: its old address is greeted,
    // and a download may remember where its owner was.
    m_presence->setClaimSources({[this](const QString &address, std::function<void(const QByteArray &)> answered) {
                                     m_greeter->greet(address, std::move(answered));
                                 },
                                 [this](const QString &machineId) {
                                     return m_downloads->rememberedOwnerAddress(machineId);
                                 }});
    // A file row of the explorer goes to the downloads, which mark it requested.
    connect(m_explorer, &Explorer::fileRowActivated, m_downloads, [this](quint64 rowId) {
        const ReportModel::Row *row = m_explorer->list().find(rowId);
        const RecordTree::Node *folder = m_explorer->selected();
        if (row && folder)
            m_downloads->explo_lv_click(*row, *folder);
    });
    connect(m_downloads, &Downloads::explorerRowRequested, m_explorer, [this](quint64 rowId) {
        if (ReportModel::Row *row = m_explorer->list().find(rowId))
            m_explorer->list().setImage(row, Explorer::RequestedFileImage);
    });
    connect(m_explorer, &Explorer::folderDownloadRequested, m_folderDownloads, &FolderDownloads::downloadFolder);
}

Node::~Node()
{
    m_ending = true;
    // The parts go while the copy is still whole, the last made first: a
    // connection closed as its listener goes must not reach a service that
    // is gone, nor a service reach settings that are gone.
    QList<QPointer<QObject>> parts;
    for (QObject *child : children())
        parts << child;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        delete it->data();
}

QString Node::banner()
{
    return QStringLiteral("\r\n  Orvane %1  -  build %2\r\n  P2P File Sharing\r\n%3\r\n")
        .arg(QLatin1String(Version::Number), QLatin1String(Version::Build), QString(51, QLatin1Char('-')));
}

void Node::create()
{
    // The profile holds the password and the control token: other users
    // keep out of the folder, one made before this rule included.
    if (!PrivateFiles::makeFolder(m_config.profileDir))
        reportFault(QStringLiteral("The profile folder %1 cannot be created").arg(QDir::toNativeSeparators(m_config.profileDir)));
    if (const QString narrowed = PrivateFiles::narrowFolder(m_config.profileDir); !narrowed.isEmpty())
        reportFault(narrowed);
    const QString machineId = MachineId::make_machine_id(m_config.profileDir);
    const QString setAside = m_store.setAsideUnreadable();
    if (!setAside.isEmpty())
        reportFault(setAside);
    m_settings = m_store.load_settings();
    m_settings.machine_id = machineId;
    m_settings.country_code = StartCommand::read_country_code();
    for (const QString &line : m_secure->load())
        reportFault(line);
    applySettings();
    m_downloads->LoadResumeList();
    if (!m_digests.load())
        reportFault(QStringLiteral("%1 cannot be read: shared files will be hashed anew")
                        .arg(QDir::toNativeSeparators(m_config.digestsPath())));
}

void Node::firstShown()
{
    m_log.setText(banner());
    m_shown = true;
    for (const QString &line : std::exchange(m_earlyFaults, {}))
        m_log.log_line(line, LogColour::White, true);
    Transcript::touch(m_config.logPath());
    Transcript::touch(m_config.chatPath());
}

void Node::reportFault(const QString &text)
{
    // On stderr too: a copy without a window, or one that is ending, has no
    // other place to say it.
    std::fprintf(stderr, "orvane: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (m_shown)
        m_log.log_line(text, LogColour::White, true);
    else
        m_earlyFaults << text;
}

bool Node::saveSettings()
{
    QString error;
    if (m_store.save_settings(m_settings, &error))
        return true;
    reportFault(QStringLiteral("Settings not saved: %1").arg(error));
    return false;
}

void Node::applySettings()
{
    m_downloads->applyLimits();
    m_uploads->applyLimits();
}

void Node::goClick()
{
    StartCommand(*this).run();
}

void Node::close()
{
    m_ending = true;
    saveSettings();
    m_discovery->abortRequests();
    m_pollCycle->stopRefresh();
    // Ports the router opened for this copy are closed with it.
    m_router->release();
    m_uploads->stop();
    m_searchService->stop();
    saveDigests();
    m_listeners->StopListeners();
    m_board->closeListener();
    m_grants.clear();
    m_chatHost->saveConversation();
    if (m_settings.save_log)
        save_log_file();
}

void Node::saveDigests()
{
    QString error;
    if (m_digests.save(&error)) {
        m_digestsUnsaved = false;
        return;
    }
    // Told once, not at every try while the disk stays full.
    if (!std::exchange(m_digestsUnsaved, true))
        reportFault(QStringLiteral("File digests not saved: %1").arg(error));
}

bool Node::save_log_file()
{
    return Transcript::append(m_config.logPath(), QLatin1String(Transcript::LogHeader), m_log);
}

bool Node::append_chat_transcript(const EventLog &chat)
{
    return Transcript::appendChat(m_config, chat);
}

