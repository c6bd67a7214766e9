#pragma once

#include <QWidget>

class ChatHost;
class ChatInput;
class ChatTranscript;
class ImageList;
class PeerSocket;
class QLabel;
class QRadioButton;
class QTabBar;

// The one window of the calls that reach this copy: a tab per caller, found
// by its connection; one transcript for all. Hidden until the first
// greeting; closing it only hides it.
class ChatHostWindow : public QWidget
{
    Q_OBJECT
public:
    // How long the taskbar button asks for attention on news.
    static constexpr int FlashMs = 1000;

    ChatHostWindow(ChatHost &host, const ImageList &images, QWidget *parent = nullptr);

    QTabBar *tabs() const { return m_pps; }
    ChatTranscript *transcript() const { return m_m; }
    ChatInput *input() const { return m_input; }
    QRadioButton *toAllUsers() const { return m_sela; }
    QRadioButton *selectedUser() const { return m_selu; }
    QString countText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void showSelectedInBlue();
    void callerGreeted(PeerSocket *connection, const QString &displayName);
    void lineReceived();
    void callerLeft(PeerSocket *connection);
    int tabOf(const PeerSocket *connection) const;
    void logotoShow(int index);
    void ch_sendClick(const QString &text);
    QWidget *buildStatusBar();

    ChatHost &m_host;
    ChatTranscript *m_m;
    QTabBar *m_pps;
    ChatInput *m_input;
    QLabel *m_count;
    QRadioButton *m_sela;
    QRadioButton *m_selu;
};
