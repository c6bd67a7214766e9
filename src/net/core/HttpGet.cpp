#include "net/core/HttpGet.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// No answer of the directory is near this size: a larger one is not an answer.
constexpr qint64 MaxAnswerSize = 16 * 1024 * 1024;

HttpGet::HttpGet(QByteArray userAgent, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_userAgent(std::move(userAgent))
    , m_timeoutMs(timeoutMs)
    , m_manager(new QNetworkAccessManager(this))
{
}

std::optional<QByteArray> HttpGet::get(const QString &url)
{
    if (busy())
        return std::nullopt;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setRawHeader("Accept", "*/*");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerSize)
            reply->abort();
    });
    QEventLoop wait;
    connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // Since we're spinning the event loop, other handlers run meanwhile and
    // may abort this request or end the program.
    wait.exec();
    std::optional<QByteArray> body;
    if (reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    else
        Q_EMIT failed(reply->errorString());
    reply->deleteLater();
    m_reply.clear();
    return body;
}

void HttpGet::abort()
{
    if (m_reply)
        m_reply->abort();
}
