// The requests and counts of a transfer: a download request on port 721, the
// path and offset answered on port 722, the 4-byte count.
#include "FuzzInput.h"
#include "transfer/core/DownloadExchange.h"
#include "transfer/core/UploadRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzText(data, size);
    UploadRequest::parse(text);
    UploadRequest::parseFile(text);
    if (text.size() >= DownloadExchange::CountLength)
        DownloadExchange::decodeCount(text.left(DownloadExchange::CountLength));
    return 0;
}
