#pragma once

#include "directory/SqlDirectoryStore.h"

// The default store: an SQLite file, nothing to set up, held by one
// front-end at a time.
class SqliteDirectoryStore : public SqlDirectoryStore
{
public:
    explicit SqliteDirectoryStore(const QString &fileName);

protected:
    void configure(QSqlDatabase &db) const override;
    bool createSchema() override;

private:
    bool addClaimant();

    QString m_fileName;
};
