// The directory both ways: a request as the service answers it (method,
// path and query as sent), and a directory's answer as a copy reads it.
#include "FuzzInput.h"
#include "directory/DirectoryService.h"
#include "directory/SqliteDirectoryStore.h"
#include "net/core/DirectoryCodec.h"
#include "net/core/Discovery.h"

#include <QCoreApplication>

namespace {
struct Service {
    int argc = 1;
    char name[16] = "fuzz_directory";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    SqliteDirectoryStore store{QStringLiteral(":memory:")};
    bool opened = store.open();
    DirectoryService answering{store, 60000};
};

// Made once and never destroyed: Qt's SQL registry goes before static
// objects would, at the end of the run.
DirectoryService *service()
{
    static Service *made = new Service;
    return made->opened ? &made->answering : nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzText(data, size);
    // Method, path, query and the caller's address are the input's first four lines.
    const QList<QByteArray> parts = text.split('\n');
    if (DirectoryService *s = service())
        s->answer(parts.value(0), parts.value(1), parts.value(2), QHostAddress(QString::fromLatin1(parts.value(3))),
                  1700000000000LL + (size % 100000));
    DirectoryService::addressFromIdn(text);
    if (const auto lines = Discovery::listedLines(text))
        for (const QByteArray &line : *lines)
            Discovery::listedAddress(line);
    DirectoryCodec::NumberToAddress(text);
    DirectoryCodec::UnscrambleNumber(text);
    return 0;
}
