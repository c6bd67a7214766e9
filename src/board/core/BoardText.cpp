#include "board/core/BoardText.h"

#include "net/core/TaggedText.h"

namespace BoardText {

using TaggedText::ExtractField;

namespace {
constexpr qsizetype IdLength = 10;
}

QByteArray joinRequest(const QByteArray &nickname, const QByteArray &machineId)
{
    return "<BRD><1>" + nickname + "</1><2>" + machineId + "</2>#";
}

bool isJoinRequest(const QByteArray &unit)
{
    return unit.startsWith("<BRD>") && unit.endsWith('#');
}

Member member(const QByteArray &text)
{
    return Member{ExtractField(text, "<1>", "</1>"), ExtractField(text, "<2>", "</2>").left(IdLength)};
}

QByteArray listAnswer(const QByteArray &subject, const QList<Member> &members)
{
    QByteArray text = "<LST><S>" + subject + "</S>\r\n";
    for (const Member &m : members)
        text += "<1>" + m.nickname + "</1><2>" + m.machineId + "</2>\r\n";
    return text + '$';
}

bool isListAnswer(const QByteArray &unit)
{
    return unit.startsWith("<LST>") && unit.endsWith('$');
}

QByteArray listSubject(const QByteArray &answer)
{
    return ExtractField(answer, "<S>", "</S>");
}

QList<Member> listMembers(const QByteArray &answer)
{
    QByteArray text = answer;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<Member> members;
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith("<1>"))
            members.append(member(line));
    return members;
}

QByteArray departure(const QByteArray &machineId)
{
    return "<OUT>" + machineId + "</>";
}

QByteArray departedId(const QByteArray &unit)
{
    return unit.mid(5, IdLength);
}

QByteArray line(const QByteArray &nickname, const QByteArray &text)
{
    return nickname + " :\r\n" + text;
}

QByteArray closingLine(const QByteArray &nickname)
{
    return nickname + ", Closing session ...";
}

bool isHostText(const QByteArray &unit)
{
    for (const char *tag : {Refusal, "<LST>", "<BRD>", "<OUT>"})
        if (unit.startsWith(tag))
            return true;
    return false;
}

bool isUnlistable(const Member &member)
{
    const auto breaksLines = [](const QByteArray &text) { return text.contains('\r') || text.contains('\n'); };
    return isHostText(member.nickname) || breaksLines(member.nickname) || breaksLines(member.machineId);
}

} // namespace BoardText
