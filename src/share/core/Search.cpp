/*
 * Sends a keyword to reachable users and gathers their answers into one list. SearClick resets the
 * list and state, then SendSearchRequest opens a socket per user with its own entry in m_pending.
 * cc_find_Read cuts what arrives into lines and hands the results to AddSearchResult, whose rows
 * downloClick later turns into downloads. A socket missing from m_pending, or m_aborted being set,
 * means that arriving bytes are read and thrown away.
 */
#include "share/core/Search.h"

#include "net/core/WireSize.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/ConnectionTimers.h"
#include "net/core/Greeting.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

const QString Search::TooShort = QStringLiteral("Min = 3 Chars");

namespace {

// The order m_keywords is kept in. The insertion in SearClick relies on it, so the starting
// keywords must be sorted this way too.
bool lessCaseless(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

// The first column is the row's caption; the other two are its cells, in the order of Cell and of
// the values AddSearchResult passes.
Search::Search(const CopyContext &copy, Downloads &downloads, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_downloads(downloads)
    , m_list({{QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "File Name"))},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Size")), Qt::AlignRight, ReportModel::Content::ByteCount},
              {QLatin1String(QT_TRANSLATE_NOOP("ReportModel", " User"))}})
    , m_keywords{QStringLiteral("exe"), QStringLiteral("jpg"), QStringLiteral("mp3"), QStringLiteral("mpg"),
                 QStringLiteral("zip")}
{
}

void Search::setPanel(Panel panel, const QString &text)
{
    m_panels[panel] = text;
}

bool Search::SearClick(const QString &keyword)
{
    // Counted in characters of the QString, before the conversion to local 8-bit. A refusal leaves
    // the list, panels and buttons as they were.
    if (keyword.size() < 3)
        return false;
    m_list.clear();
    setPanel(CountPanel, QStringLiteral("-"));
    setPanel(ProgressPanel, QStringLiteral("-"));
    setPanel(StatePanel, QStringLiteral("Sending request ... < ") + keyword + QStringLiteral(" >"));
    // Compared without case: "MP3" adds nothing beside "mp3", while "Avi" is new and goes before
    // "exe".
    if (std::none_of(m_keywords.begin(), m_keywords.end(),
                     [&](const QString &k) { return k.compare(keyword, Qt::CaseInsensitive) == 0; })) {
        m_keywords.insert(std::upper_bound(m_keywords.begin(), m_keywords.end(), keyword, lessCaseless), keyword);
        Q_EMIT keywordsChanged();
    }
    m_searchEnabled = false;
    m_stopEnabled = true;
    m_aborted = false;
    // Must be set before the loop below, as SendSearchRequest builds each request from it.
    m_keyword = keyword.toLocal8Bit();
    Q_EMIT stateChanged();
    // Only reachable users on line are asked; favourites and NetWork members are not.
    for (const auto &child : m_copy.users().online()->children)
        if (Greeting::isPolled(child->image))
            SendSearchRequest(child.get());
    return true;
}

void Search::SendSearchRequest(const RecordTree::Node *user)
{
    auto *socket = new PeerSocket(this);
    socket->UserNode = user->id;
    // Nicknames are taken now: the node may be gone when its results arrive.
    socket->PeerName = user->text;
    // The entry and the connections are made before dialling, so that no answer can arrive without
    // a place to go.
    m_pending.insert(socket, Pending());
    const QByteArray request = TaggedText::IdentityPrefix(m_copy.settings().machine_id.toLatin1(), "<FND>") + "<F>"
        + m_keyword + "</F>";
    // cc_find_Connect: the request; cc_find_Read: the results; cc_find_Error:
    // nothing, the lifetime timer frees the connection.
    connect(socket, &PeerSocket::ready, socket, [socket, request] { socket->write(request); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { cc_find_Read(socket); });
    // The key is a bare pointer, so it must leave the hash with its socket; requestsOpen falls by
    // one with it.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    ConnectionTimers::attachSearchLifetime(socket, m_copy.config().timings.searchLifetime, [this] { tm_fnTimer(); });
    m_copy.secure().dial(socket, user->rec.Address, Port::Control);
}

void Search::cc_find_Read(PeerSocket *socket)
{
    // Read even when the result is unwanted, so that bytes arriving after a stop do not pile up in
    // the socket.
    const QByteArray piece = socket->readAll();
    auto it = m_pending.find(socket);
    if (m_aborted || it == m_pending.end())
        return;
    // Counts the whole answer over all reads, whereas overflowed concerns the line accumulator. An
    // answer of exactly m_maxAnswer bytes still passes.
    it->taken += piece.size();
    const QList<QByteArray> lines = it->lines.append(piece);
    if (it->lines.overflowed() || it->taken > m_maxAnswer) {
        // A line without end, or more than any copy answers: the peer has
        // nothing useful to tell. The connection goes; its timer still ends
        // the request in its time.
        m_pending.erase(it);
        socket->abort();
        return;
    }
    const QString host = socket->peerAddress().toString();
    for (const QByteArray &line : lines) {
        // A result line opens with "<i>" and a ten-character identifier, hence mid(3, 10) below;
        // other lines are skipped.
        if (!line.startsWith("<i>"))
            continue;
        AddSearchResult(TaggedText::ExtractField(line, "<f>", "</f>"), TaggedText::ExtractField(line, "<z>", "</z>"),
                        socket->PeerName, line.mid(3, 10), host);
    }
    // Set once per piece rather than per line; the count covers the rows of all peers.
    setPanel(CountPanel, QString::number(m_list.count()) + QStringLiteral(" Results"));
    setPanel(StatePanel, QStringLiteral("Receiving ..."));
    Q_EMIT stateChanged();
}

void Search::AddSearchResult(const QByteArray &path, const QByteArray &size, const QString &user,
                             const QByteArray &ownerId, const QString &host)
{
    if (path.isEmpty())
        return;
    const QString caption = QString::fromLocal8Bit(path);
    // The size it stands for (a plain peer's negative one is the low half of
    // a file of 2 to 4 GiB); any other text is shown as it came.
    const std::optional<qint64> bytes = WireSize::read(size);
    const QString sizeText = bytes ? QString::number(*bytes) : QString::fromLocal8Bit(size);
    ReportModel::Row *row = m_list.addRow(caption, ResultImage, {sizeText, user});
    // The host is the address of the connection, not something the line claims; downloClick passes
    // it on with the hit.
    row->rec.Host = host;
    row->rec.RemotePath = caption;
    row->rec.OwnerId = QString::fromLatin1(ownerId);
}

// Runs for each request's timer. Requests still open go on adding rows after the first has ended,
// and after a stop the "Aborted." text stays.
void Search::tm_fnTimer()
{
    // The first request to end ends the search state.
    if (m_aborted)
        return;
    m_searchEnabled = true;
    m_stopEnabled = false;
    setPanel(StatePanel, QStringLiteral("Search End ."));
    Q_EMIT stateChanged();
}

// Closes no connection: m_aborted makes cc_find_Read discard what still comes, and rows already
// listed remain.
void Search::stopoClick()
{
    m_searchEnabled = true;
    m_stopEnabled = false;
    m_aborted = true;
    setPanel(StatePanel, QStringLiteral("Aborted."));
    Q_EMIT stateChanged();
}

Search::Menu Search::pp_srchPopup(int selectedRows) const
{
    return {selectedRows > 0, m_list.count() > 0};
}

bool Search::svlistClick(const QString &fileName) const
{
    // Captions are written in the local 8-bit encoding over any earlier content. One row "a.mp3"
    // gives 6 + 9 = 15 bytes; an empty list still writes the first 6.
    QByteArray text = "\r\n\r\n\r\n";
    for (int i = 0; i < m_list.count(); ++i)
        text += "- " + m_list.rowAt(i)->caption.toLocal8Bit() + "\r\n";
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Clears rows only: requests under way go on and may fill the list again.
void Search::Clearlist1Click()
{
    m_list.clear();
}

ReportModel::Row *Search::downloClick(const QList<quint64> &selectedRows)
{
    if (selectedRows.size() != 1)
        return nullptr;
    // The selection holds row identifiers, not positions, and a row may have been cleared since it
    // was selected.
    ReportModel::Row *row = m_list.find(selectedRows.constFirst());
    if (!row)
        return nullptr;
    const Downloads::SearchHit hit{row->caption, row->cells.value(SizeCell), row->cells.value(UserCell),
                                   row->rec.Host, DownloadNames::nameInPath(row->caption), row->rec.OwnerId};
    ReportModel::Row *download = m_downloads.downloClick(hit);
    // The mark is set only once a download row exists, so a refused download leaves the result
    // looking unrequested.
    if (download)
        m_list.setImage(row, RequestedImage);
    return download;
}
