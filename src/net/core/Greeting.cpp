#include "net/core/Greeting.h"

#include "net/core/TaggedText.h"

namespace Greeting {

QByteArray build(bool ownIsPublic, const Fields &f)
{
    return "<oRv>" + QByteArray(ownIsPublic ? "<NIK>" : "<NIC>") + f.nickname + "<1>" + f.countryCode + "</1><2>"
        + f.userMessage + "</2><3>" + f.machineId + "</3><4>" + f.board + "</4>";
}

bool isGreeting(const QByteArray &text)
{
    return text.startsWith("<oRv>");
}

bool isAnswer(const QByteArray &text)
{
    return text.startsWith("<oRv><NI");
}

Fields parse(const QByteArray &text)
{
    using TaggedText::ExtractField;
    Fields f;
    // The nickname runs from the eleventh character up to the first "<1>".
    const qsizetype end = text.indexOf("<1>");
    if (end > 10)
        f.nickname = text.mid(10, end - 10);
    f.countryCode = ExtractField(text, "<1>", "</1>");
    f.userMessage = ExtractField(text, "<2>", "</2>");
    f.machineId = ExtractField(text, "<3>", "</3>");
    f.board = ExtractField(text, "<4>", "</4>");
    return f;
}

int classifyGreeting(const QByteArray &text, bool ownIsPublic)
{
    const QByteArray kind = text.mid(6, 3);
    const bool board = parse(text).board != NoBoard;
    int status = kind == "NIK" ? PublicUser : kind == "NIC" ? ReachesUs : Unknown;
    if (status == ReachesUs && !ownIsPublic)
        status = PrivateReachable;
    if (status == PublicUser && board)
        status = PublicBoard;
    else if (status == PrivateReachable && board)
        status = PrivateBoard;
    return status;
}

int classifyAnswer(const QByteArray &text)
{
    const QByteArray kind = text.mid(5, 5);
    const bool board = parse(text).board != NoBoard;
    int status = kind == "<NIK>" ? PublicUser : kind == "<NIC>" ? PrivateReachable : Unknown;
    if (board && status == PublicUser)
        status = PublicBoard;
    else if (board && status == PrivateReachable)
        status = PrivateBoard;
    return status;
}

bool isPolled(int status)
{
    return status == PublicUser || status == PrivateReachable || status == PublicBoard || status == PrivateBoard;
}

} // namespace Greeting
