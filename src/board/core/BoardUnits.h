#pragma once

#include <QByteArray>
#include <QList>

// A read may hold several messages that the other side sent right behind
// one another. Those whose end can be told are cut off the front, one by
// one; whatever is left is one unit, as it always was. Board lines have no
// end mark, so a read never holds more than one of them.
namespace BoardUnits {

// On the host: join requests, each ending at the "</2>#" after its "</1>".
QList<QByteArray> hostUnits(const QByteArray &read);

// On a member: list answers, ending at the "$" that follows their last
// CR LF; join requests as on the host; departures of 18 characters.
QList<QByteArray> memberUnits(const QByteArray &read);

} // namespace BoardUnits
