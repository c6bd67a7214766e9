#pragma once

#include <QByteArray>
#include <QString>

// The NetWork links as the download list uses them: a file of a member behind
// a private address is asked for over the member's link, and the member
// delivers it from the link's address.
class DownloadLinks
{
public:
    virtual ~DownloadLinks() = default;

    // Sends `text` for the row `rowId` over the link `link`, or, when that
    // link has gone, over the owner's current one. The link used; 0 when no
    // link reaches the owner.
    virtual quint64 requestOverLink(quint64 link, const QString &ownerId, quint64 rowId, const QByteArray &text) = 0;
    // The address the link's member connects from; empty once it has gone.
    virtual QString linkAddress(quint64 link) const = 0;
};
