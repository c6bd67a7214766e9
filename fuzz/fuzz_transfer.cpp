// The requests and counts of a transfer: a download request on port 721, the
// path and offset answered on port 722, sizes and counts at each level.
#include "FuzzInput.h"

#include <algorithm>
#include "net/core/SecurePreamble.h"
#include "net/core/WireSize.h"
#include "transfer/core/DownloadExchange.h"
#include "transfer/core/UploadRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzText(data, size);
    UploadRequest::parse(text);
    UploadRequest::parseFile(text);
    for (int level : {SecurePreamble::PlainLevel, SecurePreamble::CheckedLevel}) {
        WireSize::readCount(QByteArrayView(text).first(std::min<qsizetype>(text.size(), WireSize::countLength(level))), level);
        WireSize::read(text);
    }
    return 0;
}
