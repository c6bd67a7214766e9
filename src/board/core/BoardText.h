#pragma once

#include <QByteArray>
#include <QList>

// The texts of the board port, built and recognised byte for byte. Members
// send join requests and lines; the host answers, relays and announces.
namespace BoardText {

// The host ignores any unit longer than this.
constexpr qsizetype MaxUnit = 160;

struct Member {
    QByteArray nickname;
    QByteArray machineId;
};

// "<BRD><1>" nickname "</1><2>" identifier "</2>#"
QByteArray joinRequest(const QByteArray &nickname, const QByteArray &machineId);
// "<BRD>" at the start and "#" at the end.
bool isJoinRequest(const QByteArray &unit);
// The nickname between "<1>" and "</1>", the identifier between "<2>" and
// "</2>" cut to 10 characters.
Member member(const QByteArray &text);

// "<LST><S>" subject "</S>" CR LF, a line per member, "$".
QByteArray listAnswer(const QByteArray &subject, const QList<Member> &members);
bool isListAnswer(const QByteArray &unit);
QByteArray listSubject(const QByteArray &answer);
// The members of the answer's lines that begin with "<1>".
QList<Member> listMembers(const QByteArray &answer);

// "<OUT>" identifier "</>"
QByteArray departure(const QByteArray &machineId);
// The identifier of a departure: characters 6-15.
QByteArray departedId(const QByteArray &unit);

// nickname " :" CR LF text
QByteArray line(const QByteArray &nickname, const QByteArray &text);
// nickname ", Closing session ..."
QByteArray closingLine(const QByteArray &nickname);

constexpr const char *Refusal = "<SOR>";

// A text that a member reads as the host's (refusal, list answer, join,
// departure) by its first five characters.
bool isHostText(const QByteArray &unit);
// A nickname or identifier that cannot stand in the member list or at the
// front of the member's lines: it would be read as the host's text or
// break the list answer's lines.
bool isUnlistable(const Member &member);

} // namespace BoardText
