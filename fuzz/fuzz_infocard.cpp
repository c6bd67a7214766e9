// An info card, as answered on port 715 and over the link.
#include "FuzzInput.h"
#include "chat/core/InfoCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzText(data, size);
    for (int first : {2, 6}) {
        const InfoCard::Fields fields = InfoCard::read(text, first);
        (void)fields;
    }
    InfoCard::homePageTarget(text);
    InfoCard::mailTarget(text, QStringLiteral("me"));
    return 0;
}
