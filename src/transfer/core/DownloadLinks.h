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
    // link reaches the owner. A refusal names no file, so a link asks for
    // one file at a time: a request may wait there until the one before it
    // is answered.
    virtual quint64 requestOverLink(quint64 link, const QString &ownerId, quint64 rowId, const QByteArray &text) = 0;
    // The member connected to deliver the file of the row `rowId`: its
    // request is answered.
    virtual void deliveryArrived(quint64 rowId) { Q_UNUSED(rowId) }
    // The address the link's member connects from; empty once it has gone.
    virtual QString linkAddress(quint64 link) const = 0;
};
