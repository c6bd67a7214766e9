#pragma once

#include "app/core/EventLog.h"
#include "app/core/ReportModel.h"

#include <QObject>
#include <QPointer>

class CopyContext;
class PeerSocket;
class QTimer;

// One board client window's side of a board: connects to the owner's port
// 1027, joins, follows the subject and the active users, shows every line
// and sends what the user types. The window shows its transcript, list and
// status.
class BoardClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int OwnerImage = 40;
    static constexpr int MemberImage = 41;
    // The sixteenth tick without a connection gives up.
    static constexpr int MaxTicks = 15;

    BoardClient(const CopyContext &copy, QString owner, QString address, QString ownerId, QObject *parent = nullptr);

    // Showing the window: connects and starts the ticks.
    void FormShow();
    // Enter in the input line; false when nothing could be sent.
    bool send(const QString &text);

    const QString &owner() const { return m_owner; }
    QString subject() const { return m_subject; }
    QString status() const { return m_status; }
    EventLog &transcript() { return m_r; }
    // `lv_cbc`: the active users, each row's OwnerId its identifier.
    ReportModel &members() { return m_members; }

Q_SIGNALS:
    void subjectChanged(const QString &subject);
    void statusChanged(const QString &text);
    // A board line was shown, as it came (a member's nickname, " :", its text).
    void lineArrived(const QString &text);

private:
    void txxTimer();
    void cbcConnect();
    void cbcRead();
    void cbcDisconnect();
    void cbcError();
    void handle(const QByteArray &unit);
    void addMember(const QByteArray &nickname, const QByteArray &machineId, int image);
    void setStatus(const QString &text);
    void logy(const QString &text, LogColour colour);
    void logyStamped(const QString &text, LogColour colour);

    const CopyContext &m_copy;
    QString m_owner;
    QString m_address;
    QString m_ownerId;
    EventLog m_r;
    ReportModel m_members;
    QPointer<PeerSocket> m_cbc;
    QTimer *m_txx;
    int m_ticks = 0;
    QString m_subject = QStringLiteral("----");
    QString m_status = QStringLiteral("---");
};
