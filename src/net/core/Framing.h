#pragma once

#include <QByteArray>
#include <QList>

// The ways a receiver cuts what arrives into messages. The first kind, one
// read is one message, needs no state: the whole of readAll() is the message.

// Appends reads until the end marker "<tzzend>" arrives. The text is bounded:
// a peer that never ends its listing cannot grow it past the limit.
class ListingAccumulator
{
public:
    static constexpr const char *EndMarker = "<tzzend>";
    explicit ListingAccumulator(qsizetype limit = 64 * 1024 * 1024);

    enum class State { Partial, Complete, Overflow };
    State append(const QByteArray &read);
    const QByteArray &text() const { return m_text; }
    void clear() { m_text.clear(); }

private:
    QByteArray m_text;
    qsizetype m_limit;
};

// Takes complete CR LF lines out of what arrives and holds the rest back for
// the next read. A held-back rest longer than the limit is dropped.
class LineAccumulator
{
public:
    explicit LineAccumulator(qsizetype limit = 64 * 1024);
    QList<QByteArray> append(const QByteArray &read);
    const QByteArray &pending() const { return m_pending; }
    // True once a rest has been dropped for its length.
    bool overflowed() const { return m_overflowed; }

private:
    QByteArray m_pending;
    qsizetype m_limit;
    bool m_overflowed = false;
};
