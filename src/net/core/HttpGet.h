#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTP GET at a time, waited for while the event loop keeps running, so
// that greetings and clicks are handled meanwhile. A request started while
// another is running returns at once without requesting.
class HttpGet : public QObject
{
    Q_OBJECT
public:
    HttpGet(QByteArray userAgent, int timeoutMs, QObject *parent = nullptr);

    // The body of a successful answer; nothing when no answer came.
    std::optional<QByteArray> get(const QString &url);
    bool busy() const { return !m_reply.isNull(); }
    void abort();

Q_SIGNALS:
    void failed(const QString &reason);

private:
    QByteArray m_userAgent;
    int m_timeoutMs;
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
};
