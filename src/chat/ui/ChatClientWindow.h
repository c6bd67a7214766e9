#pragma once

#include <QWidget>

class ChatCall;
class ChatInput;
class ChatTranscript;
class ImageList;
class CopyContext;
class QLabel;

// One outgoing chat call in a window of its own: it connects when shown and
// is destroyed when closed, handing its transcript to Chat.txt first when
// the user keeps chats.
class ChatClientWindow : public QWidget
{
    Q_OBJECT
public:
    // `calledBack`: the other side asked for this call over the NetWork link.
    ChatClientWindow(const CopyContext &copy, const ImageList &images, const QString &nickname, const QString &address,
                     bool calledBack = false, QWidget *parent = nullptr);

    ChatCall &call() const { return *m_call; }
    ChatTranscript *transcript() const { return m_m; }
    ChatInput *input() const { return m_input; }
    QString stateText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    ChatCall *m_call;
    ChatTranscript *m_m;
    ChatInput *m_input;
    QLabel *m_state;
    bool m_shown = false;
};
