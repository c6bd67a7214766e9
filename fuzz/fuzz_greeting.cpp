// A greeting, its answer and every request as a copy cuts them on port 715.
#include "FuzzInput.h"
#include "net/core/Greeting.h"
#include "net/core/TaggedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzText(data, size);
    if (Greeting::isGreeting(text) || Greeting::isAnswer(text))
        Greeting::parse(text);
    Greeting::classifyGreeting(text, true);
    Greeting::classifyGreeting(text, false);
    Greeting::classifyAnswer(text);
    const TaggedText::Request request = TaggedText::CutRequest(text);
    TaggedText::IdentityPrefix(request.senderId, request.tag);
    for (const char *tag : {"n", "c", "f", "z", "k", "i", "XPL", "F", "Z"})
        TaggedText::ExtractField(text, QByteArray("<") + tag + ">", QByteArray("</") + tag + ">");
    return 0;
}
