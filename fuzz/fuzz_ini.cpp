// The settings file as read at start: whatever bytes are in it.
#include "FuzzInput.h"
#include "app/core/IniFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const IniFile ini = IniFile::parse(fuzzText(data, size));
    // What is written back reads back the same.
    const QByteArray written = ini.toText();
    if (IniFile::parse(written).toText() != written)
        std::abort();
    return 0;
}
