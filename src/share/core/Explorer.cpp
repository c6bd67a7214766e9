#include "share/core/Explorer.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "app/core/SizeText.h"
#include "app/core/UserPrompts.h"
#include "net/core/Greeting.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include <QCoreApplication>

namespace {

constexpr QByteArrayView EndMarker = Explorer::ListingEnd;
// What one read may hand us, so that a flood arrives in bounded steps.
constexpr qint64 ReadBufferSize = 64 * 1024;

const QString NoFirewallAccess = QStringLiteral(
    "No access to user shared folder\r\n"
    "----------------------------------------\r\n"
    "users can not eXplore your shared folder\r\n"
    "if you have an enabled fire-Wall, think to set it up\r\n"
    "to enable Orvane permission.\r\n"
    "----------------------------------------\r\n"
    "some users share only with users who share.");

bool isFolderImage(int image)
{
    return image == Explorer::SharedFolderImage || image == Explorer::PrivateFolderImage;
}

} // namespace

// One request to a peer's listing service, made for one folder and released
// after its answer, its failure or its time limit.
class ExploreRequest : public PeerSocket
{
public:
    using PeerSocket::PeerSocket;

    bool PrivateRoot = false; // the password request: the root is private
    bool heard = false;       // some of the answer has arrived
    bool ended = false;
    int ticks = 0;
    int silentTicks = 0;
    QTimer *limit = nullptr;
};

Explorer::Explorer(const CopyContext &copy, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_list({{QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "File/Folder Name"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "  Size")), Qt::AlignRight, ReportModel::Content::ByteCount}})
{
    m_top = m_tree.addTop(QStringLiteral("eXplorer"), TopImage);
    m_tree.setExpanded(m_top, true);
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &Explorer::fillSome);
}

Explorer::~Explorer()
{
    // Requests die with us as children; none may call back meanwhile.
    for (QObject *child : children())
        child->disconnect(this);
}

RecordTree::Node *Explorer::userNode(quint64 id) const
{
    return m_copy.users().model().find(id);
}

void Explorer::setStatus(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT statusTextChanged(text);
}

bool Explorer::isOwnId(const QString &id) const
{
    return !id.isEmpty() && id == m_copy.settings().machine_id;
}

// --- commands from the users tree -------------------------------------------

void Explorer::exploreAAClick(RecordTree::Node *userNode)
{
    // A peer behind a private address cannot be reached from here.
    if (!m_copy.users().isListedUser(userNode) || userNode->image == Greeting::ReachesUs)
        return;
    Q_EMIT bringToFrontRequested();
    OpenUserFolder(userNode->rec.Address, userNode->text, "\\", true);
}

bool Explorer::acceptsDroppedUser(const RecordTree::Node *userNode) const
{
    return m_copy.users().isListedUser(userNode);
}

void Explorer::exploreDroppedUser(RecordTree::Node *userNode)
{
    if (!acceptsDroppedUser(userNode))
        return;
    Q_EMIT bringToFrontRequested();
    OpenUserFolder(userNode->rec.Address, userNode->text, "\\", true);
}

void Explorer::privaAAClick(RecordTree::Node *userNode)
{
    UserPrompts *prompts = m_copy.prompts();
    if (!userNode || !prompts)
        return;
    // The question runs its own event loop: the node may go meanwhile.
    const QString address = userNode->rec.Address;
    const QString nickname = userNode->text;
    const std::optional<QString> password = prompts->askSecret(
        QLatin1String(QT_TRANSLATE_NOOP("UserPrompts", " Private access ")), QStringLiteral("Password to eXplore [") + nickname + QStringLiteral(" ] private folder"));
    if (!password || password->isEmpty())
        return;
    Q_EMIT bringToFrontRequested();
    explorePrivate(address, nickname, *password);
}

void Explorer::explorePrivate(const QString &address, const QString &nickname, const QString &password)
{
    OpenPrivateFolder(address, nickname, "<" + password.toLocal8Bit() + ">", true);
}

// --- operations -------------------------------------------------------------

void Explorer::OpenUserFolder(const QString &address, const QString &nickname, const QByteArray &path, bool createRoot)
{
    setStatus(QStringLiteral(" Connecting to [ ") + nickname + QStringLiteral(" ] ..."));
    startRequest(address, nickname, path, createRoot, false, 0);
}

void Explorer::OpenPrivateFolder(const QString &address, const QString &nickname, const QByteArray &passwordRequest,
                                 bool createRoot)
{
    setStatus(QStringLiteral(" Connecting to [ ") + nickname + QStringLiteral(" ] ..."));
    startRequest(address, nickname, passwordRequest, createRoot, true, 0);
}

void Explorer::FetchFolder(RecordTree::Node *node)
{
    if (!node || node == m_top)
        return;
    // A fetch starts the listing afresh, whatever a failed one left.
    node->rec.Listing.clear();
    node->rec.ListingDone = false;
    QByteArray path = node->rec.FolderPath.toLocal8Bit();
    if (node->rec.PrivateFolder)
        path += '*';
    startRequest(node->rec.Address, QString(), path, false, false, node->id);
}

void Explorer::FetchFolderViaLink(RecordTree::Node *node)
{
    if (!node || node == m_top || !m_linkFetch)
        return;
    node->rec.Listing.clear();
    node->rec.ListingDone = false;
    m_linkFetch(node);
}

RecordTree::Node *Explorer::addUserRoot(const RecordTree::Node &user)
{
    const bool member = user.rec.Link != 0;
    const quint64 link = user.rec.Link;
    const QString machineId = user.rec.MachineId;
    RecordTree::Node *root = AddFolderRoot(user.rec.Address, user.text, false);
    if (member) {
        root->rec.MachineId = machineId;
        root->rec.MissCount = ViaLink;
        root->rec.Link = link;
        FetchFolderViaLink(root);
    } else {
        setStatus(QStringLiteral(" Connecting to [ ") + root->text + QStringLiteral(" ] ..."));
        FetchFolder(root);
    }
    return root;
}

RecordTree::Node *Explorer::newestRootOf(const RecordTree::Node &user, bool privateFolder) const
{
    const auto &roots = m_top->children;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if ((*it)->rec.Address == user.rec.Address && ((*it)->rec.PrivateFolder != 0) == privateFolder)
            return it->get();
    return nullptr;
}

RecordTree::Node *Explorer::AddFolderRoot(const QString &address, const QString &nickname, bool privateFolder)
{
    SkipNextChange = true;
    clearList();
    RecordTree::Node *root = m_tree.append(m_top, nickname, UserFolderImage);
    root->rec.Address = address.left(TUserRec::AddressLength);
    root->rec.FolderPath = QStringLiteral("\\");
    root->rec.RootItem = root->id;
    root->rec.PrivateFolder = privateFolder ? -1 : 0;
    select(root);
    return root;
}

Explorer::Piece Explorer::AcceptListingPiece(RecordTree::Node *node, const QByteArray &piece)
{
    QByteArray &listing = node->rec.Listing;
    // Search only the seam and the new bytes: a listing of many pieces must
    // not be rescanned from its start each time.
    const qsizetype from = std::max<qsizetype>(0, listing.size() - EndMarker.size() + 1);
    listing += piece;
    const qsizetype end = listing.indexOf(EndMarker, from);
    if (end < 0 ? listing.size() > MaxListingBytes : end + EndMarker.size() > MaxListingBytes) {
        listing = QByteArray();
        Q_EMIT listingFailed(node->id);
        return Piece::TooLarge;
    }
    if (end < 0) {
        if (node->id == m_selected)
            setStatus(QStringLiteral(" Processing folder contents ..."));
        return Piece::Partial;
    }
    listing.truncate(end + EndMarker.size()); // nothing follows the end marker
    node->rec.ListingDone = true;
    // The list and the status bar speak of the selected folder only; a
    // folder the user has left meanwhile is cached and gets its subfolders.
    const quint64 id = node->id;
    if (id == m_selected)
        ShowListing(node, listing, false);
    else
        addSubfolders(node, ExplorerListing::read(listing));
    Q_EMIT listingCompleted(id);
    return Piece::Complete;
}

void Explorer::ShowListing(RecordTree::Node *node, const QByteArray &text, bool replay)
{
    clearList();
    ExplorerListing::Listing listing = ExplorerListing::read(text);
    if (!replay)
        addSubfolders(node, listing);
    m_listNode = node->id;
    m_fill = Fill{node->id,
                  std::move(listing),
                  0,
                  node->rec.PrivateFolder ? PrivateFolderImage : SharedFolderImage,
                  node->rec.FolderPath,
                  node->rec.Address,
                  QString()};
    m_fill->owner = QString::fromLatin1(m_fill->listing.owner);
    fillSome();
}

void Explorer::clearSubfolders(RecordTree::Node *node)
{
    if (node->children.empty())
        return;
    const bool selectionGoes = selected() != node && selectionWithin(node);
    m_tree.clearChildren(node);
    if (selectionGoes) {
        m_selected = 0;
        Q_EMIT selectionRequested(0);
    }
}

void Explorer::addSubfolders(RecordTree::Node *node, const ExplorerListing::Listing &listing)
{
    // A new listing replaces the subfolders an older one made.
    clearSubfolders(node);
    const int image = node->rec.PrivateFolder ? PrivateFolderImage : SharedFolderImage;
    const QString owner = QString::fromLatin1(listing.owner).left(TUserRec::MachineIdLength);
    for (const ExplorerListing::Entry &entry : listing.entries) {
        if (!entry.folder)
            continue;
        const QString name = QString::fromLocal8Bit(entry.name);
        RecordTree::Node *child = m_tree.append(node, name, image);
        TUserRec &rec = child->rec;
        rec.FolderPath = node->rec.FolderPath + name + QLatin1Char('\\');
        rec.Address = node->rec.Address;
        rec.PrivateFolder = node->rec.PrivateFolder;
        rec.MissCount = node->rec.MissCount;
        rec.Link = node->rec.Link;
        rec.RootItem = node->rec.RootItem;
        rec.MachineId = owner;
    }
}

void Explorer::fillSome()
{
    if (!m_fill)
        return;
    // Between two batches anything may have happened, the folder's deletion
    // included: it is looked up again by id.
    RecordTree::Node *node = m_tree.find(m_fill->nodeId);
    if (!node) {
        m_fill.reset();
        return;
    }
    const QList<ExplorerListing::Entry> &entries = m_fill->listing.entries;
    const qsizetype stop = std::min<qsizetype>(m_fill->next + RowsPerTurn, entries.size());
    for (; m_fill->next < stop; ++m_fill->next) {
        const ExplorerListing::Entry &entry = entries[m_fill->next];
        const QString name = QString::fromLocal8Bit(entry.name);
        ReportModel::Row *row;
        if (entry.folder) {
            row = m_list.addRow(name, m_fill->folderImage, {QString()});
        } else {
            row = m_list.addRow(name, FileImage, {QString::fromLatin1(entry.size)});
            row->rec.RemotePath = m_fill->folderPath + name;
            row->rec.Host = m_fill->host;
        }
        row->rec.OwnerId = m_fill->owner;
    }
    if (m_fill->next < entries.size()) {
        m_fillTimer.start();
        return;
    }
    const RecordTree::Node *root = m_tree.find(node->rec.RootItem);
    QString text = QStringLiteral(" [ ") + (root ? root->text : QString()) + QStringLiteral(" ] sharing : ")
        + QString::number(m_fill->listing.files) + QStringLiteral(" files  in : ") + node->rec.FolderPath;
    if (m_fill->listing.cut)
        text += QStringLiteral("  (only the first %1 entries are shown)").arg(ExplorerListing::MaxEntries);
    m_fill.reset();
    setStatus(text);
    Q_EMIT listingShown(node->id);
}

void Explorer::clearList()
{
    m_fill.reset();
    m_fillTimer.stop();
    m_list.clear();
    m_listNode = 0;
}

// --- the tree ---------------------------------------------------------------

void Explorer::select(RecordTree::Node *node)
{
    m_selected = node->id;
    Q_EMIT selectionRequested(node->id);
    tvChange(node);
}

bool Explorer::selectionWithin(const RecordTree::Node *node) const
{
    for (const RecordTree::Node *n = selected(); n; n = n->parent)
        if (n == node)
            return true;
    return false;
}

void Explorer::tvChange(RecordTree::Node *node)
{
    if (!node || m_tree.find(node->id) != node)
        return;
    m_selected = node->id;
    const int selectedImage = isFolderImage(node->image) ? int(OpenFolderImage) : node->image;
    if (node->selectedImage != selectedImage)
        m_tree.setSelectedImage(node, selectedImage);
    if (node == m_top) {
        clearList();
        return;
    }
    if (SkipNextChange) {
        SkipNextChange = false;
        return;
    }
    if (node->rec.ListingDone)
        ShowListing(node, node->rec.Listing, true);
    else if (node->rec.MissCount == 0)
        FetchFolder(node);
    else if (node->rec.MissCount == ViaLink)
        FetchFolderViaLink(node);
}

void Explorer::update1Click(RecordTree::Node *node)
{
    if (!node || node == m_top || m_tree.find(node->id) != node)
        return;
    node->rec.Listing.clear();
    node->rec.ListingDone = false;
    clearList();
    clearSubfolders(node);
    if (node->rec.MissCount == 0)
        FetchFolder(node);
    else if (node->rec.MissCount == ViaLink)
        FetchFolderViaLink(node);
}

void Explorer::remove1Click(RecordTree::Node *node)
{
    if (!node || node == m_top || m_tree.find(node->id) != node)
        return;
    RecordTree::Node *root = m_tree.find(node->rec.RootItem);
    deleteFolder(root ? root : node);
    clearList();
}

void Explorer::deleteFolder(RecordTree::Node *node)
{
    const bool selectionGoes = selectionWithin(node);
    m_tree.remove(node);
    if (selectionGoes) {
        m_selected = 0;
        Q_EMIT selectionRequested(0);
    }
    releaseOrphanRequests();
}

Explorer::TreeMenu Explorer::treeMenuState(const RecordTree::Node *node) const
{
    TreeMenu menu;
    if (!node || node == m_top || m_tree.find(node->id) != node)
        return menu;
    const RecordTree::Node *root = m_tree.find(node->rec.RootItem);
    menu.updateEnabled = menu.deleteEnabled = menu.downloadFolderEnabled = true;
    menu.deleteCaption = QStringLiteral("Delete [ ") + (root ? root->text : node->text) + QStringLiteral(" ] folder");
    return menu;
}

void Explorer::downloadFolderClick(RecordTree::Node *node)
{
    if (node && node != m_top && m_tree.find(node->id) == node)
        Q_EMIT folderDownloadRequested(node->id);
}

// --- the list ---------------------------------------------------------------

Explorer::ListCommand Explorer::listMenuState(const QList<quint64> &rowIds)
{
    const ReportModel::Row *row = rowIds.size() == 1 ? m_list.find(rowIds.constFirst()) : nullptr;
    if (row && isFolderImage(row->image)) {
        m_commandCaption = QStringLiteral("eXplore");
        m_commandImage = OpenFolderImage;
    } else if (row && row->image == FileImage) {
        const bool own = isOwnId(row->rec.OwnerId);
        m_commandCaption = own ? QStringLiteral("Run") : QStringLiteral("Download");
        m_commandImage = own ? RunImage : DownloadImage;
    }
    return {row != nullptr, m_commandCaption, m_commandImage};
}

RecordTree::Node *Explorer::folderOfRow(quint64 rowId) const
{
    const ReportModel::Row *row = m_list.find(rowId);
    RecordTree::Node *folder = m_tree.find(m_listNode);
    if (!row || !folder || !isFolderImage(row->image))
        return nullptr;
    for (const auto &child : folder->children)
        if (child->text == row->caption)
            return child.get();
    return nullptr;
}

void Explorer::openFolderRow(quint64 rowId)
{
    if (RecordTree::Node *child = folderOfRow(rowId))
        select(child);
}

bool Explorer::isFolderRow(const QList<quint64> &rowIds) const
{
    const ReportModel::Row *row = rowIds.size() == 1 ? m_list.find(rowIds.constFirst()) : nullptr;
    return row && isFolderImage(row->image);
}

void Explorer::downloadFolderRow(quint64 rowId)
{
    if (RecordTree::Node *child = folderOfRow(rowId))
        downloadFolderClick(child);
}

void Explorer::activateRow(quint64 rowId)
{
    const ReportModel::Row *row = m_list.find(rowId);
    if (!row)
        return;
    if (isFolderImage(row->image))
        openFolderRow(rowId);
    else if (row->image == FileImage || row->image == RequestedFileImage)
        Q_EMIT fileRowActivated(rowId);
}

// --- request connections ----------------------------------------------------

ExploreRequest *Explorer::startRequest(const QString &address, const QString &nickname, const QByteArray &pendingText,
                                       bool createRoot, bool privateRoot, quint64 folderNode)
{
    auto *request = new ExploreRequest(this);
    request->PendingText = pendingText;
    request->PeerName = nickname;
    request->Mark = createRoot ? 1 : 0;
    request->FolderNode = folderNode;
    request->PrivateRoot = privateRoot;
    request->setReadBufferSize(ReadBufferSize);
    if (folderNode) {
        // One request per folder: an older one would mix its answer in.
        if (ExploreRequest *older = m_requests.value(folderNode))
            endRequest(older);
        m_requests.insert(folderNode, request);
    }
    connect(request, &PeerSocket::ready, this, [this, request] { cc_explo_Connect(request); });
    connect(request, &QTcpSocket::readyRead, this, [this, request] { cc_explo_Read(request); });
    connect(request, &QAbstractSocket::errorOccurred, this, [this, request] { cc_explo_Error(request); });
    request->limit = new QTimer(request);
    request->limit->setInterval(m_copy.config().timings.tick);
    connect(request->limit, &QTimer::timeout, this, [this, request] {
        ++request->ticks;
        ++request->silentTicks;
        const bool up = request->isUp();
        if ((!up && request->ticks >= ConnectTicks) || (up && request->silentTicks >= SilenceTicks)
            || request->ticks >= LifetimeTicks)
            requestTimedOut(request);
    });
    request->limit->start();
    m_copy.secure().dial(request, address, Port::Listing);
    return request;
}

void Explorer::cc_explo_Connect(ExploreRequest *request)
{
    setStatus(QStringLiteral(" Connected to [ ") + request->PeerName + QStringLiteral(" ]"));
    if (request->Mark == 1) {
        RecordTree::Node *root = AddFolderRoot(request->peerAddress().toString(), request->PeerName, request->PrivateRoot);
        request->FolderNode = root->id;
        m_requests.insert(root->id, request);
    } else if (!m_tree.find(request->FolderNode)) {
        endRequest(request); // the folder went while connecting
        return;
    }
    request->silentTicks = 0;
    request->write("<" + m_copy.settings().machine_id.toLatin1() + "><XPL>" + request->PendingText + "</XPL>");
}

void Explorer::cc_explo_Read(ExploreRequest *request)
{
    const QByteArray piece = request->readAll();
    if (piece.isEmpty() || request->ended)
        return;
    request->silentTicks = 0;
    RecordTree::Node *node = m_tree.find(request->FolderNode);
    if (!node) {
        endRequest(request); // the folder went meanwhile: its answer is dropped
        return;
    }
    const bool first = !request->heard;
    request->heard = true;
    if (first && piece.size() == 5 && piece.startsWith('<') && piece.endsWith('>')) {
        answerCode(request, node, piece.mid(1, 3));
        return;
    }
    switch (AcceptListingPiece(node, piece)) {
    case Piece::Partial:
        break;
    case Piece::Complete:
        endRequest(request);
        break;
    case Piece::TooLarge:
        endRequest(request);
        setStatus(QStringLiteral(" Folder listing too large (over %1), not shown !!!")
                      .arg(SizeText::readable(MaxListingBytes)));
        break;
    }
}

void Explorer::answerCode(ExploreRequest *request, RecordTree::Node *node, const QByteArray &code)
{
    endRequest(request);
    showAnswerCode(node, code);
}

void Explorer::showAnswerCode(RecordTree::Node *node, const QByteArray &code)
{
    Q_EMIT listingFailed(node->id);
    QString message;
    if (code == "DIS") {
        setStatus(QStringLiteral("!"));
        deleteFolder(node);
    } else if (code == "NAX") {
        setStatus(QStringLiteral("No access to user private folder"));
        deleteFolder(node);
        message = QStringLiteral("No Access, Password incorrect !!!");
    } else if (code == "NFO") {
        setStatus(QStringLiteral(" Folder no longer exist !!!"));
    } else if (code == "NKF") {
        setStatus(QStringLiteral("No access to user shared folder"));
        deleteFolder(node);
        m_copy.state().setStatusIcon(FirewalledStatus);
        message = NoFirewallAccess;
    }
    // Last: a message box runs its own event loop.
    if (!message.isEmpty())
        if (UserPrompts *prompts = m_copy.prompts())
            prompts->showMessage(message);
}

void Explorer::cc_explo_Error(ExploreRequest *request)
{
    if (request->ended)
        return;
    forgetPartialListing(request);
    setStatus(QStringLiteral(" Error eXploring [ ") + request->PeerName + QStringLiteral(" ] folder !!!"));
    const quint64 folder = m_requests.value(request->FolderNode) == request ? request->FolderNode : 0;
    endRequest(request);
    if (folder)
        Q_EMIT listingFailed(folder);
}

void Explorer::requestTimedOut(ExploreRequest *request)
{
    // A peer that does not connect, falls silent or never ends its listing
    // has failed like one whose connection broke.
    cc_explo_Error(request);
}

void Explorer::forgetPartialListing(ExploreRequest *request)
{
    // An unfinished listing stays uncached: selecting the folder asks again.
    if (m_requests.value(request->FolderNode) != request)
        return;
    if (RecordTree::Node *node = m_tree.find(request->FolderNode); node && !node->rec.ListingDone)
        node->rec.Listing = QByteArray();
}

void Explorer::endRequest(ExploreRequest *request)
{
    if (request->ended)
        return;
    request->ended = true;
    if (m_requests.value(request->FolderNode) == request)
        m_requests.remove(request->FolderNode);
    request->limit->stop();
    request->disconnect(this);
    request->limit->disconnect(this);
    request->release();
}

void Explorer::releaseOrphanRequests()
{
    QList<ExploreRequest *> orphans;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
        if (it.value() && !m_tree.find(it.key()))
            orphans << it.value();
    for (ExploreRequest *request : orphans)
        endRequest(request);
}
