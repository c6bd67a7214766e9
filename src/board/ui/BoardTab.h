#pragma once

#include <QWidget>

class BoardHost;
class ImageList;
class BoardHost;
struct Timings;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTimer;
class TranscriptView;

// The main window's "Local Board" page: the subject, the board's transcript
// and the host's input line. It is among the tabs exactly while the board
// runs, and its image flashes while a line waits unseen.
class BoardTab : public QWidget
{
    Q_OBJECT
public:
    BoardTab(BoardHost &host, const Timings &timings, const ImageList &images, QTabWidget *tabs);

    // Puts the page among the tabs (once) and titles it with the subject.
    void show_board_tab(const QString &subject);
    void hide_board_tab();

    bool flashing() const;
    QLabel *title() const { return m_labela; }
    QLineEdit *input() const { return m_dd; }

private:
    void ddKeyPress();
    void lineArrived();
    void borflashTimer();
    void Tab_bordShow();
    void setTabImage(int image);

    BoardHost &m_host;
    const ImageList &m_images;
    QTabWidget *m_tabs;
    QLabel *m_labela;
    TranscriptView *m_mbo;
    QLineEdit *m_dd;
    QTimer *m_borflash;
    int m_image;
};
