#include "board/core/BoardClient.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "board/core/BoardText.h"
#include "board/core/BoardUnits.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"

#include <QTimer>
#include <QCoreApplication>

BoardClient::BoardClient(const CopyContext &copy, QString owner, QString address, QString ownerId, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_owner(std::move(owner))
    , m_address(std::move(address))
    , m_ownerId(std::move(ownerId))
    , m_members(QList<ReportModel::Column>{{QLatin1String(QT_TRANSLATE_NOOP("ReportModel", "Active users"))}})
    , m_cbc(new PeerSocket(this))
    , m_txx(new QTimer(this))
{
    connect(m_txx, &QTimer::timeout, this, &BoardClient::txxTimer);
    connect(m_cbc, &PeerSocket::ready, this, &BoardClient::cbcConnect);
    connect(m_cbc, &QTcpSocket::readyRead, this, &BoardClient::cbcRead);
    connect(m_cbc, &QTcpSocket::disconnected, this, &BoardClient::cbcDisconnect);
    connect(m_cbc, &QTcpSocket::errorOccurred, this, &BoardClient::cbcError);
}

void BoardClient::FormShow()
{
    m_ticks = 0;
    setStatus(QStringLiteral("Connecting ..."));
    logy(QStringLiteral("Connecting ..."), LogColour::Olive);
    m_copy.secure().dial(m_cbc, m_address, Port::Board);
    m_txx->start(m_copy.config().timings.tick);
}

void BoardClient::txxTimer()
{
    if (m_copy.ending())
        return;
    ++m_ticks;
    if (m_cbc->isUp()) {
        m_txx->stop();
        return;
    }
    if (m_ticks <= MaxTicks)
        return;
    m_txx->stop();
    logy(QStringLiteral("Could Not Connect To [ ") + m_owner + QStringLiteral(" ]'s Board :("), LogColour::Red);
}

void BoardClient::cbcConnect()
{
    logy(m_r.stampNow() + QStringLiteral("Connected To ") + m_owner + QStringLiteral("'s Board"), LogColour::Green);
    setStatus(QStringLiteral(" Connected To ") + m_owner + QStringLiteral("'s Board"));
    addMember(m_owner.toLocal8Bit(), m_ownerId.toLatin1(), OwnerImage);
    const Settings &s = m_copy.settings();
    m_cbc->write(BoardText::joinRequest(s.nick_name.toLocal8Bit(), s.machine_id.toLatin1()));
}

void BoardClient::cbcRead()
{
    for (const QByteArray &unit : BoardUnits::memberUnits(m_cbc->readAll()))
        handle(unit);
}

void BoardClient::handle(const QByteArray &unit)
{
    if (unit.startsWith(BoardText::Refusal)) {
        logy(QStringLiteral("\r\nSorry, user Board has reached Max-Connections-Limit !"), LogColour::Maroon);
    } else if (unit.startsWith("<OUT>")) {
        const QString id = QString::fromLatin1(BoardText::departedId(unit));
        for (int i = 0; i < m_members.count(); ++i) {
            ReportModel::Row *row = m_members.rowAt(i);
            if (row->rec.OwnerId == id) {
                logyStamped(row->caption + QStringLiteral(" Logged Off"), LogColour::Maroon);
                m_members.removeRow(row);
                break;
            }
        }
    } else if (BoardText::isJoinRequest(unit)) {
        const BoardText::Member member = BoardText::member(unit);
        addMember(member.nickname, member.machineId, MemberImage);
        const QString nickname = QString::fromLocal8Bit(member.nickname);
        // The own join comes back too; it needs no greeting.
        if (nickname != m_copy.settings().nick_name)
            logyStamped(nickname + QStringLiteral(" Logged on"), LogColour::Green);
    } else if (BoardText::isListAnswer(unit)) {
        m_subject = QString::fromLocal8Bit(BoardText::listSubject(unit));
        Q_EMIT subjectChanged(m_subject);
        for (const BoardText::Member &member : BoardText::listMembers(unit))
            addMember(member.nickname, member.machineId, MemberImage);
    } else {
        logyStamped(QString::fromLocal8Bit(unit), LogColour::Navy);
        Q_EMIT lineArrived(QString::fromLocal8Bit(unit));
    }
}

void BoardClient::addMember(const QByteArray &nickname, const QByteArray &machineId, int image)
{
    ReportModel::Row *row = m_members.addRow(QString::fromLocal8Bit(nickname), image);
    row->rec.OwnerId = QString::fromLatin1(machineId).left(TTransferRow::OwnerIdLength);
}

void BoardClient::cbcDisconnect()
{
    logy(QStringLiteral("\r\nDisconnected !"), LogColour::Red);
    setStatus(QStringLiteral(" Disconnected"));
}

void BoardClient::cbcError()
{
    // The owner closing is a disconnection, told by its own handler.
    if (m_cbc->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    logy(QStringLiteral("Connection error !"), LogColour::Maroon);
    setStatus(QStringLiteral("Connection error !"));
}

bool BoardClient::send(const QString &text)
{
    if (text.isEmpty() || !m_cbc->isUp())
        return false;
    // No echo: the owner relays the line back, as to every member.
    m_cbc->write(BoardText::line(m_copy.settings().nick_name.toLocal8Bit(), text.toLocal8Bit()));
    return true;
}

void BoardClient::setStatus(const QString &text)
{
    m_status = text;
    Q_EMIT statusChanged(text);
}

void BoardClient::logy(const QString &text, LogColour colour)
{
    m_r.log_line(text, colour, false);
}

void BoardClient::logyStamped(const QString &text, LogColour colour)
{
    logy(QStringLiteral("\r\n") + m_r.stampNow() + text, colour);
}
