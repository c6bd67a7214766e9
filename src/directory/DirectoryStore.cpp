#include "directory/DirectoryStore.h"

#include "directory/PostgresDirectoryStore.h"
#include "directory/SqliteDirectoryStore.h"

#include <QUrl>

bool DirectoryStore::isPostgresAddress(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<DirectoryStore> DirectoryStore::create(const QString &location)
{
    if (isPostgresAddress(location))
        return std::make_unique<PostgresDirectoryStore>(QUrl(location));
    return std::make_unique<SqliteDirectoryStore>(location);
}
