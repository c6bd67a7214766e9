/*
 * Turns the signals of one copy into named events, sent through the happened signal. Log entries
 * and express messages go out the moment they arrive, with their content. Other changes only leave
 * a mark, either a flag for a kind of data or a row id in a set, and start a shared timer; when it
 * fires, flush turns the marks into events. Flagged kinds carry no data, so the receiver has to
 * fetch them, while downloads and uploads carry the changed rows themselves.
 */
#include "app/core/ControlEvents.h"

#include "app/core/ControlJson.h"
#include "app/core/Node.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/Search.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/UploadService.h"

#include <QJsonArray>

// The node is held by reference and read again at each flush, so it has to outlive this object.
// Passing `this` as context to each connect ends the connections with this object, which the
// lambdas need because they use its members.
ControlEvents::ControlEvents(Node &node, QObject *parent)
    : QObject(parent)
    , m_node(node)
{
    // Single shot, so a quiet copy causes no wakeups: the next change starts the timer again.
    m_gather.setSingleShot(true);
    m_gather.setInterval(Gather);
    connect(&m_gather, &QTimer::timeout, this, &ControlEvents::flush);

    CopyState &state = node.state();
    // One braced list can hold these signals only because their pointers have the same type; a
    // signal with other arguments needs a connect of its own.
    for (auto signal : {&CopyState::startedChanged, &CopyState::publicChanged, &CopyState::awayChanged})
        connect(&state, signal, this, [this] { mark(State); });
    connect(&state, &CopyState::ownAddressChanged, this, [this] { mark(State); });
    connect(&state, &CopyState::startStateChanged, this, [this] { mark(State); });
    connect(&state, &CopyState::statusLineChanged, this, [this] { mark(State); });
    connect(&node, &Node::usersStatusChanged, this, [this] { mark(State); });

    watch(node.users().model(), Users);
    watch(node.search().list(), Search);
    connect(&node.search(), &Search::stateChanged, this, [this] { mark(Search); });
    watch(node.explorer().tree(), Files);
    connect(&node.explorer(), &Explorer::statusTextChanged, this, [this] { mark(Files); });
    connect(&node.explorer(), &Explorer::listingShown, this, [this] { mark(Files); });
    watchRows(node.downloads().list(), m_downloads, m_downloadsRemoved);
    watchRows(node.uploads().list(), m_uploads, m_uploadsRemoved);

    // Entries held already count as numbered from 0: with 5 held they are 0 to 4, and the next one
    // appended gets 5.
    m_logCount = node.log().entries().size();
    connect(&node.log(), &EventLog::entryAppended, this, [this](const EventLog::Entry &entry) {
        // The number is taken before the count goes up, so a slot that calls nextLogNumber()
        // during this event already gets the number after it.
        Q_EMIT happened("log", {{QStringLiteral("number"), m_logCount++},
                                {QStringLiteral("lines"), QJsonArray::fromStringList(entry.lines)},
                                {QStringLiteral("colour"), colourName(int(entry.colour))}});
    });
    // Numbers are not used twice: with 10 told so far and 3 entries held after the reset, those 3
    // are 10 to 12 and the next is 13.
    connect(&node.log(), &EventLog::reset, this, [this] {
        // What the log holds now is new: numbers of its own, after the old ones.
        m_logCount += m_node.log().entries().size();
        Q_EMIT happened("log", {{QStringLiteral("reset"), true}});
    });
    connect(&node.expressMessages(), &ExpressMessages::expressMessageArrived, this,
            [this](const QString &nickname, const QString &text, quint64 senderNode) {
                // The sender may not be in the users tree; the message is still told, with an
                // empty identifier.
                const RecordTree::Node *sender = m_node.users().model().find(senderNode);
                Q_EMIT happened("message", {{QStringLiteral("from"), nickname},
                                            {QStringLiteral("text"), text},
                                            {QStringLiteral("identifier"),
                                             sender ? sender->rec.MachineId : QString()}});
            });
}

// The position in the table is the numeric value of the log's colour, so the order here has to
// follow that enum. A value outside 0 to 13 gives "white".
QString ControlEvents::colourName(int colour)
{
    static const char *const names[] = {"lime", "silver", "white", "info", "beige", "aqua", "black",
                                        "green", "blue", "navy", "olive", "red", "ochre", "maroon"};
    return colour >= 0 && colour < int(std::size(names)) ? QLatin1String(names[colour]) : QStringLiteral("white");
}

// A running timer is left alone instead of restarted, so steady changes can't put off the flush:
// changes at 0, 100 and 240 ms go out together at about 250 ms.
void ControlEvents::mark(Kind kind)
{
    m_dirty[kind] = true;
    if (!m_gather.isActive())
        m_gather.start();
}

void ControlEvents::watch(QAbstractItemModel &model, Kind kind)
{
    const auto changed = [this, kind] { mark(kind); };
    connect(&model, &QAbstractItemModel::dataChanged, this, changed);
    connect(&model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(&model, &QAbstractItemModel::modelReset, this, changed);
    connect(&model, &QAbstractItemModel::layoutChanged, this, changed);
}

void ControlEvents::watchRows(ReportModel &list, QSet<quint64> &changed, QSet<quint64> &removed)
{
    // Row numbers shift as rows come and go, so what is remembered until the flush is the id.
    const auto idsOf = [&list](int first, int last) {
        QList<quint64> ids;
        for (int row = first; row <= last; ++row)
            ids << list.data(list.index(row, 0), ReportModel::RowIdRole).toULongLong();
        return ids;
    };
    // The last thing that happened to a row decides: an id is taken out of one set as it enters
    // the other, so no id is told as both changed and removed.
    const auto touched = [this, &changed, &removed, idsOf](int first, int last) {
        for (quint64 id : idsOf(first, last)) {
            changed.insert(id);
            removed.remove(id);
        }
        if (!m_gather.isActive())
            m_gather.start();
    };
    connect(&list, &QAbstractItemModel::dataChanged, this,
            [touched](const QModelIndex &from, const QModelIndex &to) { touched(from.row(), to.row()); });
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [touched](const QModelIndex &, int first, int last) { touched(first, last); });
    // Connected to the signal sent before the removal, since afterwards the rows are gone and
    // their ids can't be read.
    connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, &changed, &removed, idsOf](const QModelIndex &, int first, int last) {
                for (quint64 id : idsOf(first, last)) {
                    removed.insert(id);
                    changed.remove(id);
                }
                if (!m_gather.isActive())
                    m_gather.start();
            });
    // Rows moved or the whole list changed: every row is told again.
    const auto everything = [touched, &list] {
        if (list.count() > 0)
            touched(0, list.count() - 1);
    };
    connect(&list, &QAbstractItemModel::modelReset, this, everything);
    connect(&list, &QAbstractItemModel::layoutChanged, this, everything);
}

void ControlEvents::flush()
{
    // Indexed by Kind, so the order has to match the enum.
    static const char *const names[KindCount] = {"state", "users", "search", "files"};
    for (int kind = 0; kind < KindCount; ++kind) {
        if (m_dirty[kind])
            Q_EMIT happened(names[kind], {});
        m_dirty[kind] = false;
    }
    // Shared by both lists; `shownRow` is what differs, as each list has its own JSON for a row.
    // With both sets empty no event is sent.
    const auto rows = [this](const char *name, ReportModel &list, QSet<quint64> &changed, QSet<quint64> &removed,
                             const auto &shownRow) {
        if (changed.isEmpty() && removed.isEmpty())
            return;
        QJsonArray shown, gone;
        // Rows are read now, not when they changed, so a row that changed ten times is sent once
        // with its latest values. An id the list no longer finds is left out.
        for (quint64 id : std::as_const(changed))
            if (const ReportModel::Row *row = list.find(id))
                shown.append(shownRow(*row));
        for (quint64 id : std::as_const(removed))
            gone.append(qint64(id));
        // Emptied before the event goes out, so a change that a slot causes is kept for the next
        // flush instead of being wiped.
        changed.clear();
        removed.clear();
        Q_EMIT happened(name, {{QStringLiteral("rows"), shown}, {QStringLiteral("removed"), gone}});
    };
    Downloads &downloads = m_node.downloads();
    UploadService &uploads = m_node.uploads();
    rows("downloads", downloads.list(), m_downloads, m_downloadsRemoved,
         [&downloads](const ReportModel::Row &row) { return ControlJson::download(downloads, row); });
    rows("uploads", uploads.list(), m_uploads, m_uploadsRemoved,
         [&uploads](const ReportModel::Row &row) { return ControlJson::upload(uploads, row); });
}
