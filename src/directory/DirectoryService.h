#pragma once

#include "directory/DirectoryList.h"

#include <QByteArray>
#include <QHostAddress>

#include <optional>

class DirectoryStore;

struct DirectoryReply
{
    int status = 200;
    QByteArray body;  // text/plain
    QByteArray allow; // the Allow header of a 405
    // A reachability check: the server answers only once it has tried to
    // connect to this port of the caller's address ("open" or "closed").
    quint16 probePort = 0;
};

// What the directory answers, decided from the request and its caller alone:
// check-ins are recorded in the store when the caller may list that address
// (CheckInRule), and both queries answer the list of copies seen within the
// time-to-live. A copy that had its router open its ports asks whether
// they carry traffic ("orvprobe?port=N"): the server connects back to the
// caller's own address, on that port only. No HTTP machinery here, so that every rule can be tried
// without a socket.
class DirectoryService
{
public:
    // Far above any request a copy sends ("os=update_v09902&IDN=" and 10 digits).
    static constexpr qsizetype MaxQueryLength = 256;
    static constexpr qsizetype MaxPathLength = 256;

    // An answer lists at most this many copies unless told otherwise.
    static constexpr int DefaultMaxListed = 1000;

    DirectoryService(DirectoryStore &store, qint64 timeToLiveMs,
                     int maxListed = DefaultMaxListed);

    // method: upper case ("GET"); path and query: as sent, percent-encoded;
    // caller: the address the request came from; now: milliseconds since the epoch.
    DirectoryReply answer(const QByteArray &method, const QByteArray &path,
                          const QByteArray &query, const QHostAddress &caller, qint64 now);

    // The IPv4 address whose number the IDN carries, scrambled; nothing unless
    // it unscrambles to at most 10 decimal digits of a value below 2^32.
    static std::optional<quint32> addressFromIdn(const QByteArray &idn);

    // What a probe's answer says.
    static constexpr char ProbeOpen[] = "open\r\n";
    static constexpr char ProbeClosed[] = "closed\r\n";

private:
    DirectoryReply answerList(qint64 now);
    DirectoryReply probe(const QByteArray &query, const QHostAddress &caller);

    DirectoryStore &m_store;
    DirectoryList m_list;
};
