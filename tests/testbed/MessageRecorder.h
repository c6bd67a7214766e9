#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

// Keeps the messages that match `pattern` while it lives, whichever thread
// printed them, and passes every message on as before. A test asserts that
// Qt said nothing of a kind (a socket used from another thread) where
// QTest::failOnWarning would fail only the main thread's. One at a time,
// made before the copies whose threads it hears and gone after them.
class MessageRecorder
{
public:
    explicit MessageRecorder(QRegularExpression pattern)
        : m_pattern(std::move(pattern))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageRecorder::handle);
    }
    ~MessageRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList matched() const
    {
        QMutexLocker lock(&m_mutex);
        return m_matched;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        MessageRecorder *self = s_current.load();
        if (!self)
            return;
        if (self->m_pattern.match(message).hasMatch()) {
            QMutexLocker lock(&self->m_mutex);
            self->m_matched << message;
        }
        if (self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline std::atomic<MessageRecorder *> s_current{nullptr};
    QRegularExpression m_pattern;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_matched;
};
