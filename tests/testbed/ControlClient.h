#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QString>

#include <memory>

// A client of a copy's control interface, as curl is one: a request and
// its answer in JSON, and looking things up in the answers.

struct Answer {
    int status = 0;
    QJsonObject body;
};

// One request, as curl would send it; `authorization` empty sends none.
inline Answer call(quint16 port, const QByteArray &method, const QString &path, const QByteArray &body,
            const QByteArray &authorization)
{
    QNetworkAccessManager http;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    std::unique_ptr<QNetworkReply> reply(http.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(5000))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), document.object()};
}

inline QJsonObject findByKey(const QJsonArray &array, const QString &key, const QString &value)
{
    for (const QJsonValue &item : array)
        if (item.toObject().value(key).toString() == value)
            return item.toObject();
    return {};
}

// The user of that identifier in a users-tree answer, with its group.
inline QJsonObject userIn(const Answer &tree, const QString &identifier)
{
    for (const QJsonValue &group : tree.body.value(QStringLiteral("groups")).toArray()) {
        const QJsonObject user = findByKey(group.toObject().value(QStringLiteral("users")).toArray(),
                                           QStringLiteral("identifier"), identifier);
        if (!user.isEmpty())
            return user;
    }
    return {};
}

