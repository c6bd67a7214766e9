#pragma once

#include "directory/SqlDirectoryStore.h"

#include <QUrl>

// A store on a PostgreSQL server, "postgresql://user[:password]@host[:port]/dbname",
// which several front-ends on different machines can share.
class PostgresDirectoryStore : public SqlDirectoryStore
{
public:
    explicit PostgresDirectoryStore(const QUrl &address);

    // What is wrong with the address, or nothing.
    static QString problemWith(const QUrl &address);

protected:
    void configure(QSqlDatabase &db) const override;
    bool createSchema() override;

private:
    QUrl m_address;
};
