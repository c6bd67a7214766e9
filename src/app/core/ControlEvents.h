#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>

class Node;
class ReportModel;
class QAbstractItemModel;

// What changed in a copy, told as named events for the web page's stream,
// so that the page fetches or applies just that: "state", "users",
// "search" and "files" (fetch it again), "downloads" and "uploads" (the
// rows that changed and the ids of those that went), "log" (one entry,
// numbered) and "message" (an express message that came in). Changes are
// gathered for Gather and told once; log entries and messages at once.
class ControlEvents : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Gather{250};

    explicit ControlEvents(Node &node, QObject *parent = nullptr);

    // The number the next log entry will have; the entries held are
    // numbered up to the one before it.
    qint64 nextLogNumber() const { return m_logCount; }
    static QString colourName(int colour);

Q_SIGNALS:
    void happened(const QByteArray &name, const QJsonObject &data);

private:
    enum Kind { State, Users, Search, Files, KindCount };
    void mark(Kind kind);
    void watch(QAbstractItemModel &model, Kind kind);
    void watchRows(ReportModel &list, QSet<quint64> &changed, QSet<quint64> &removed);
    void flush();

    Node &m_node;
    QTimer m_gather;
    bool m_dirty[KindCount] = {};
    QSet<quint64> m_downloads, m_downloadsRemoved, m_uploads, m_uploadsRemoved;
    qint64 m_logCount = 0;
};
