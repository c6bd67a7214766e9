#pragma once

#include <QObject>

class ExpressMessages;
class LinkPool;
class ListingService;
class CopyContext;
class PeerSocket;
class UploadService;

// The member side of the NetWork link: what a private copy does on the
// links its pool opened to public copies that invited it. Requests come in
// over the link and are answered on it.
class LinkMember : public QObject
{
    Q_OBJECT
public:
    LinkMember(const CopyContext &copy, LinkPool &pool, ExpressMessages &express, ListingService &listing,
               UploadService &uploads, QObject *parent = nullptr);

Q_SIGNALS:
    // "<CHT>": the public user of node `userNode` asks to be called for a chat.
    void chatCallRequested(quint64 userNode);

private:
    void watch(PeerSocket *socket);
    void c_golanConnect(PeerSocket *socket);
    void c_golanRead(PeerSocket *socket);
    // One request of the public side's read.
    void takeRequest(PeerSocket *socket, const QByteArray &text);
    void free(PeerSocket *socket);

    const CopyContext &m_copy;
    LinkPool &m_pool;
    ExpressMessages &m_express;
    ListingService &m_listing;
    UploadService &m_uploads;
};
