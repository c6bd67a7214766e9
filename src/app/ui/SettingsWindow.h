#pragma once

#include <QDialog>

#include <functional>

class Node;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The settings window: one per running copy, filled once when it is made and
// hidden, never destroyed, when closed. What the user types stays in the
// boxes until "Save && Exit" copies it into the settings.
class SettingsWindow : public QDialog
{
    Q_OBJECT
public:
    // The Local Board lives in the main window; the window only asks it to act.
    struct BoardHooks {
        std::function<void()> start_board;
        std::function<void()> stop_board;
        // Puts the "Local Board" tab back into the main window, titled with
        // the subject.
        std::function<void(const QString &subject)> show_board_tab;
    };

    static constexpr const char *RestartMessage = QT_TRANSLATE_NOOP(
        "UserPrompts", "Please, close Orvane and restart it,\r\nso that users already in list can access your board");
    static constexpr const char *NicknameMessage =
        QT_TRANSLATE_NOOP("UserPrompts", "Nikname ,must have at least 2 characters");
    static constexpr const char *PasswordMessage =
        QT_TRANSLATE_NOOP("UserPrompts", "Private folder password, must have at least 4 characters");

    SettingsWindow(Node &node, BoardHooks board, QWidget *parent = nullptr);

    // Stopping the board turns the setting off; the box follows it.
    void boardStopped();

public Q_SLOTS:
    void bClick();
    void broClick();
    void brozClick();
    void bord_onClick();
    void Button1Click();
    void oksavClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeGeneralTab();
    QWidget *makeLocalInfoTab();
    QWidget *makeUserInfoTab();
    QWidget *makePrivateTab();
    QWidget *makeBoardTab();
    QLineEdit *makeEdit(const char *objectName, int maxLength);
    QPushButton *makeBrowseButton(const char *objectName);
    void fill();
    void showFolders();
    void updateOwnNode();
    void followBoardSetting();
    bool boardRunning() const;

    Node &m_node;
    BoardHooks m_board;

    QTabWidget *m_tabs = nullptr;
    // General
    QCheckBox *m_minimiz = nullptr;
    QCheckBox *m_autolog = nullptr;
    QCheckBox *m_autochat = nullptr;
    QCheckBox *m_no_kk_fw = nullptr;
    QCheckBox *m_br_inlog = nullptr;
    QCheckBox *m_askRouter = nullptr;
    QSpinBox *m_upo = nullptr;
    QSpinBox *m_downloadsAtOnce = nullptr;
    QSpinBox *m_downloadLimit = nullptr;
    QSpinBox *m_uploadLimit = nullptr;
    QComboBox *m_encryption = nullptr;
    QCheckBox *m_notify = nullptr;
    QComboBox *m_language = nullptr;
    QLineEdit *m_keyprint = nullptr;
    // Local info
    QLineEdit *m_niko = nullptr;
    QLineEdit *m_dr = nullptr;
    QLineEdit *m_foldy = nullptr;
    QLineEdit *m_u_logo = nullptr;
    // User - info
    QLineEdit *m_nim = nullptr;
    QLineEdit *m_cntr = nullptr;
    QLineEdit *m_lang = nullptr;
    QLineEdit *m_eml = nullptr;
    QLineEdit *m_hmp = nullptr;
    QLineEdit *m_desc = nullptr;
    // Private Access
    QLineEdit *m_priv = nullptr;
    QLineEdit *m_psw = nullptr;
    QCheckBox *m_showPsw = nullptr;
    // Local Board
    QCheckBox *m_bord_on = nullptr;
    QLabel *m_subjectLabel = nullptr;
    QLineEdit *m_bord_msg = nullptr;
    QLabel *m_connectionsLabel = nullptr;
    QSpinBox *m_con_bbc = nullptr;
};
