#pragma once

#include <QByteArray>

// The presence greeting and its answer share one layout:
// "<oRv>" + "<NIK>"|"<NIC>" + nickname + "<1>" code "</1><2>" message "</2><3>" id "</3><4>" board "</4>".
namespace Greeting {

// User statuses, shown as the node's image.
enum Status : int {
    PublicUser = 1,
    ReachesUs = 2,
    Firewalled = 3,
    Own = 4,
    Unknown = 5,
    PrivateReachable = 33,
    PublicBoard = 38,
    PrivateBoard = 39,
    PollFailed = 44,
    InvitationPending = 47,
    InvitationAccepted = 48,
};

constexpr const char *NoBoard = "#";

struct Fields {
    QByteArray nickname;
    QByteArray countryCode;
    QByteArray userMessage;
    QByteArray machineId;
    QByteArray board;
};

QByteArray build(bool ownIsPublic, const Fields &fields);
bool isGreeting(const QByteArray &text);       // starts "<oRv>"
bool isAnswer(const QByteArray &text);         // starts "<oRv><NI"
Fields parse(const QByteArray &text);

// A greeting read on the control port, judged against this copy's address.
int classifyGreeting(const QByteArray &text, bool ownIsPublic);
// An answer read by the copy that connected: it has reached the peer itself.
int classifyAnswer(const QByteArray &text);

// Statuses that are polled each cycle.
bool isPolled(int status);

} // namespace Greeting
