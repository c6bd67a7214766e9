#pragma once

#include <QByteArray>
#include <QList>

// The messages of the NetWork link, cut from what one read brought. The
// link's peers take a read as one message, but two messages written close
// together (a listing request and a file request, a refusal and a listing)
// arrive in one read: each message that has a known end is cut there, and
// whatever follows is taken as the next. A read that holds one message is
// taken as it is, exactly as before.
namespace LinkMessages {

// What the public side sends to a member: "<XPL>" up to "</XPL>", "<ULF>"
// and "<MXP>" up to the first "</c>", "<CHT>" and "<INF>" alone; anything
// else is the rest of the read, one message.
QList<QByteArray> cutRequests(const QByteArray &read);

// What a member sends to the public side: a five-byte answer code
// ("<ZAX>", "<NAX>", "<NFO>") at the front while no listing is under way
// (or as the whole read), a card "<INF>" up to its "$6", or a piece of a
// listing, which ends with the end marker if it holds it. Takes the first
// message off the front of `rest`.
QByteArray takeAnswer(QByteArray &rest, bool listingUnderWay);

} // namespace LinkMessages
