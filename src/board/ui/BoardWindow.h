#pragma once

#include <QWidget>

class BoardClient;
class ImageList;
class CopyContext;
class QCheckBox;
class QLabel;
class QLineEdit;
class ReportView;
class TranscriptView;

// A board client window: another user's Local Board, or the own one. It
// connects when first shown and closes its connection when closed.
class BoardWindow : public QWidget
{
    Q_OBJECT
public:
    BoardWindow(const CopyContext &copy, const ImageList &images, const QString &owner, const QString &address,
                const QString &ownerId);

    BoardClient &client() { return *m_client; }
    QLabel *subject() const { return m_tit; }
    QLineEdit *input() const { return m_ed; }
    QLabel *statusPanel() const { return m_status; }
    ReportView *members() const { return m_lv_cbc; }
    TranscriptView *transcript() const { return m_r; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void edKeyPress();
    void trrssClick(bool checked);

    BoardClient *m_client;
    QLabel *m_tit;
    TranscriptView *m_r;
    ReportView *m_lv_cbc;
    QLineEdit *m_ed;
    QLabel *m_status;
    QCheckBox *m_trrss;
    bool m_shown = false;
};
