#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class CopyContext;
class Presence;

// Our side of a greeting: connect to a peer's control port, greet, record
// the answer. The connection lives about ten seconds after it connected.
class Greeter : public QObject
{
    Q_OBJECT
public:
    Greeter(const CopyContext &copy, Presence &presence, QObject *parent = nullptr);

    // Told the identifier that the answer named, once; empty when the
    // connection ended without an answer.
    using AnswerSeen = std::function<void(const QByteArray &machineId)>;

    // Opens a greeting connection to `address`, guarded by a connect watchdog.
    void greet(const QString &address, AnswerSeen seen = {});

private:
    // The greeting itself: through the secure port expecting `keyprint`, or
    // along the address's route when it is empty.
    void greetWith(const QString &address, AnswerSeen seen, const QString &keyprint);

    const CopyContext &m_copy;
    Presence &m_presence;
};
