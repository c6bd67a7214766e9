#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class CopyContext;
class PeerSocket;

// Express messages: one-shot notes sent to a user's control port, shown on
// arrival in a window of their own.
class ExpressMessages : public QObject
{
    Q_OBJECT
public:
    explicit ExpressMessages(const CopyContext &copy, QObject *parent = nullptr);

    // Asks for the text and sends it to the user of node `userNode`; an
    // empty or cancelled text sends nothing. Each message has a connection
    // of its own, so that a second one never waits for the first.
    void send_express_message(quint64 userNode);
    // Sends `text` to the user of node `userNode` on its control port; the
    // log tells how it went. False, sending nothing, when the text is empty
    // or the user is gone.
    bool sendText(quint64 userNode, const QString &text);

    // The message text on the wire: "<n>" nickname "</n><c>" text "</c>".
    static QByteArray body(const QByteArray &nickname, const QByteArray &text);
    // Asks the user for a message to `nickname`; none when cancelled.
    std::optional<QString> askText(const QString &nickname) const;
    // Shows a message that arrived from the user this copy knows as
    // `sender` (its node `senderNode`, 0 when none): the text holds "<n>" and
    // "<c>" fields, and the nickname in "<n>" is only shown beside the known
    // one.
    void show_express_message(const QString &sender, const QByteArray &text, quint64 senderNode = 0);

Q_SIGNALS:
    // A message arrived: the window shows `nickname` (the sender's known
    // nickname, with the one the message claims beside it when that differs)
    // and `text`, as plain text; a reply goes to the user of `senderNode`.
    void expressMessageArrived(const QString &nickname, const QString &text, quint64 senderNode);

private:
    void failed(PeerSocket *socket, const QString &nickname);

    const CopyContext &m_copy;
};
