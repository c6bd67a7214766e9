/*
 * Shows the node's settings in a non-modal window of five pages and writes them back on Save. The
 * constructor builds the pages and then fills them once; Save copies the controls into the live
 * settings, stores and applies them, and brings the local board into line. Folders go another way:
 * a picker changes the live settings at once and the boxes merely display the result. Cancel and a
 * successful save hide the window instead of destroying it, so the controls keep their contents
 * until it is shown again.
 */
#include "app/ui/SettingsWindow.h"

#include "app/core/FolderPickers.h"
#include "app/core/Node.h"
#include "app/core/UserPrompts.h"
#include "app/ui/KeyprintText.h"
#include "app/ui/WindowLanguages.h"
#include "board/core/BoardHost.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Changed only by its arrows (buttons, arrow keys, wheel), never by typing.
class ArrowsOnlySpinBox : public QSpinBox
{
public:
    // The range also clamps values set from code, so a setting outside it is shown as the nearest
    // limit.
    ArrowsOnlySpinBox(int minimum, int maximum, QWidget *parent)
        : QSpinBox(parent)
    {
        setRange(minimum, maximum);
        // Only the inner line edit is read-only. Making the spin box itself read-only would switch
        // off its arrows as well.
        lineEdit()->setReadOnly(true);
    }
};

// KiB/s: 10 GiB/s, more than any line.
constexpr int MaxRate = 10 * 1024 * 1024;

// Plain text format keeps a caption or translation containing angle brackets from being taken for
// rich text.
QLabel *plainLabel(const QString &text, QWidget *parent, bool wrap = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// A caption that names its control: a screen reader reads it with the control.
QLabel *buddyLabel(const QString &text, QWidget *control, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setBuddy(control);
    QString name = text;
    // "Nickname :" becomes "Nickname": the colon goes here, and trimmed() drops the space that
    // stood before it.
    name.remove(QLatin1Char(':'));
    control->setAccessibleName(name.trimmed());
    return label;
}

// A box shows at most its limit while the file accepts any length: a box the
// user has not touched keeps the whole setting instead of its visible part.
void copyText(const QLineEdit *box, QString &setting)
{
    // With a limit of 20 and a stored text of 25 characters, the box holds the first 20; these
    // equal left(20), so an untouched box leaves all 25 in place. Once the user has edited the
    // box, its text is taken even if it was typed back to the same 20. The comparison also lets
    // the box win when the setting was changed elsewhere after fill().
    if (box->isModified() || box->text() != setting.left(box->maxLength()))
        setting = box->text();
}

} // namespace

// The order matters: the pages first, then fill(), which writes to controls on all of them, and
// the fixed size last, when the layout can report what it needs. The hooks in `board` may be left
// unset; each is tested before it is called.
SettingsWindow::SettingsWindow(Node &node, BoardHooks board, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
    , m_node(node)
    , m_board(std::move(board))
{
    setObjectName(QStringLiteral("TF7"));
    setWindowTitle(tr("Orvane - Settings"));
    // The rest of the program stays usable while this window is open, so the settings and the
    // board can change behind it. showEvent() and boardStopped() bring the affected controls up to
    // date.
    setModal(false);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    // Every tab title in sight and whole: the window is as wide as they need.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    m_tabs->tabBar()->setAccessibleName(tr("Settings pages"));
    m_tabs->addTab(makeGeneralTab(), tr("General"));
    m_tabs->addTab(makeLocalInfoTab(), tr("Local info"));
    m_tabs->addTab(makeUserInfoTab(), tr("User - info"));
    m_tabs->addTab(makePrivateTab(), tr("Private Access"));
    m_tabs->addTab(makeBoardTab(), tr("Local Board"));
    // Index 1 is "Local info", the page with the nickname and the folders. The number follows the
    // order of the addTab() calls above, so a page inserted before it shifts the choice.
    m_tabs->setCurrentIndex(1);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button1"));
    auto *save = new QPushButton(tr("Save && Exit"), this);
    save->setObjectName(QStringLiteral("oksav"));
    // Enter in a box must not save behind the user's back.
    for (QPushButton *button : {cancel, save})
        button->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SettingsWindow::Button1Click);
    connect(save, &QPushButton::clicked, this, &SettingsWindow::oksavClick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(save);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    fill();
    // The board can also stop without this window's doing; the slot then clears the check box,
    // even while the window is hidden.
    connect(&node.board(), &BoardHost::boardStopped, this, &SettingsWindow::boardStopped);

    // Wide enough for a long folder path and for every tab title whole, in
    // any language. Centred on the main window when first shown.
    const int tabsWidth = m_tabs->tabBar()->sizeHint().width() + 2 * layout->contentsMargins().left() + 8;
    // The largest of the three wins: if the layout asks for 430 pixels and the tab titles for 560,
    // the window is 560 wide. With short titles 500 is the floor.
    const int width = std::max({sizeHint().width(), 500, tabsWidth});
    setFixedSize(width, sizeHint().height());
}

// A `maxLength` of 0 means no limit of its own, which leaves QLineEdit's default of 32767
// characters. Passing the 0 on to setMaxLength() would make a box that holds no text, hence the
// test.
QLineEdit *SettingsWindow::makeEdit(const char *objectName, int maxLength)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(objectName));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

// The three dots tell a screen reader nothing, so the callers give each button an accessible name
// that says which folder it chooses.
QPushButton *SettingsWindow::makeBrowseButton(const char *objectName)
{
    auto *button = new QPushButton(QStringLiteral("..."), this);
    button->setObjectName(QLatin1String(objectName));
    button->setToolTip(tr("Choose a folder"));
    button->setAutoDefault(false);
    // Measured in the button's own font, one dot wider than its text plus 16 pixels for the frame,
    // so the button stays narrow beside the path box.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    return button;
}

// The controls are created as children of the dialog and move to the page when its layout takes
// them in. The page itself has no parent until addTab() hands it to the tab widget. The other
// make...Tab() methods work the same way.
QWidget *SettingsWindow::makeGeneralTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto box = [this](const char *name, const QString &text) {
        auto *check = new QCheckBox(text, this);
        check->setObjectName(QLatin1String(name));
        return check;
    };
    m_minimiz = box("minimiz", tr("Minimize on exit"));
    m_autolog = box("autolog", tr("Auto save log on exit"));
    m_autolog->setToolTip(tr("if checked, log will be saved in orvane directory (Log.txt) "));
    m_autochat = box("autochat", tr("Auto save Chat "));
    m_autochat->setToolTip(tr("if checked, chat will be saved in orvane directory (Chat.txt) "));
    m_no_kk_fw = box("no_kk_fw", tr("No access for users enabling Fire-Wall (Red icon)"));
    m_br_inlog = box("br_inlog", tr("Show incoming user board-subject in log"));
    m_askRouter = box("ask_router", tr("Ask the router to open ports"));
    m_askRouter->setToolTip(tr("Behind a home router, Start asks it (UPnP or NAT-PMP) to forward this "
                               "program's ports, so that everyone can reach you; the log says how it went"));
    m_notify = box("notify", tr("Desktop notifications while Orvane is in the background"));
    m_notify->setToolTip(tr("Messages, chat calls, board lines and finished downloads, told by the desktop"));
    for (QCheckBox *check : {m_minimiz, m_autolog, m_autochat, m_no_kk_fw, m_br_inlog, m_askRouter, m_notify})
        layout->addWidget(check);

    m_upo = new ArrowsOnlySpinBox(1, 10, this);
    m_upo->setObjectName(QStringLiteral("upo"));
    // How many downloads run at once and the rates all transfers share; the
    // number can be typed, the rates can be large.
    auto numberBox = [this](const char *name, int maximum, const QString &zero, const QString &suffix,
                            const QString &tip) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, maximum);
        // The special text stands in for the minimum, here 0. The box then reads "no cap" or
        // "none", while value() still returns 0 and that is what gets saved.
        box->setSpecialValueText(zero);
        box->setSuffix(suffix);
        box->setToolTip(tip);
        return box;
    };
    m_downloadsAtOnce = numberBox("downloads_at_once", 999, tr("no cap"), QString(),
                                  tr("Further downloads wait as \"Queued\" and start, highest priority first, as "
                                     "others end"));
    m_downloadLimit = numberBox("download_limit", MaxRate, tr("none"), tr(" KiB/s"),
                                tr("Shared by all downloads; takes effect for running ones as soon as it is saved"));
    m_uploadLimit = numberBox("upload_limit", MaxRate, tr("none"), tr(" KiB/s"),
                              tr("Shared by all uploads; takes effect for running ones as soon as it is saved"));
    auto *transfers = new QGridLayout;
    const std::pair<QString, QSpinBox *> rows[] = {{tr("Max uploads"), m_upo},
                                                    {tr("Downloads at once"), m_downloadsAtOnce},
                                                    {tr("Download limit"), m_downloadLimit},
                                                    {tr("Upload limit"), m_uploadLimit}};
    // The count has to match the entries of `rows`. The caption is made here together with its
    // spin box, so the two cannot end up on different lines.
    for (int i = 0; i < 4; ++i) {
        transfers->addWidget(buddyLabel(rows[i].first, rows[i].second, page), i, 0);
        transfers->addWidget(rows[i].second, i, 1);
    }
    // The third column is empty and takes the spare width, which keeps the spin boxes close to
    // their captions.
    transfers->setColumnStretch(2, 1);
    layout->addSpacing(8);
    layout->addLayout(transfers);

    // How this copy speaks to other copies, and the key they know it by.
    m_encryption = new QComboBox(this);
    m_encryption->setObjectName(QStringLiteral("encryption"));
    // `modes` and `explanations` are matched by index: a mode added or moved in one needs the same
    // change in the other, and in the loop's count of 3.
    const SecureChannel::Mode modes[] = {SecureChannel::Mode::Prefer, SecureChannel::Mode::Require,
                                         SecureChannel::Mode::Off};
    const QString explanations[] = {tr("encrypted where the peer can, plain text with older programs"),
                                    tr("encrypted only; older programs are seen but not spoken to"),
                                    tr("plain text only, as older programs speak")};
    for (int i = 0; i < 3; ++i) {
        const QString name = SecureChannel::modeName(modes[i]);
        // The bare mode name is kept as the item's data. fill() looks the item up by it and
        // oksavClick() stores it, so the visible text can be reworded or translated without
        // touching saved settings.
        m_encryption->addItem(name + QStringLiteral(" - ") + explanations[i], name);
    }
    m_encryption->setToolTip(
        tr("Takes effect for new connections as soon as it is saved; the secure port (%1) opens or "
           "closes at the next Start")
            .arg(m_node.secure().securePort()));
    auto *encryption = new QHBoxLayout;
    encryption->addWidget(buddyLabel(tr("Encryption"), m_encryption, page));
    encryption->addWidget(m_encryption, 1);
    layout->addLayout(encryption);

    m_keyprint = makeEdit("keyprint", 0);
    // Read-only instead of disabled, so the text can still be selected and copied.
    m_keyprint->setReadOnly(true);
    m_keyprint->setFont(keyprintFont());
    m_keyprint->setToolTip(tr("This copy's key as other copies pin it: read it to a peer, who sees it in "
                              "your info card"));
    auto *keyprint = new QHBoxLayout;
    keyprint->addWidget(buddyLabel(tr("Keyprint"), m_keyprint, page));
    keyprint->addWidget(m_keyprint, 1);
    layout->addLayout(keyprint);

    // The windows' language; a change shows at the next start.
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("language"));
    // This has to stay the first item, because fill() falls back to index 0 when the stored
    // language is not in the list.
    m_language->addItem(tr("As the desktop"), QString());
    for (const auto &[code, name] : WindowLanguages::offered())
        m_language->addItem(name, code);
    m_language->setToolTip(tr("Takes effect at the next start"));
    auto *language = new QHBoxLayout;
    language->addWidget(buddyLabel(tr("Language"), m_language, page));
    language->addWidget(m_language, 1);
    layout->addLayout(language);
    layout->addStretch();
    return page;
}

QWidget *SettingsWindow::makeLocalInfoTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);

    // The upper limit of 20 is kept by the box itself. The lower limit of 2 is checked in
    // oksavClick(), after the save.
    m_niko = makeEdit("niko", 20);
    m_niko->setToolTip(tr("Enter your nikname here ( Max 20 chars )"));
    auto *nickRow = new QHBoxLayout;
    nickRow->addWidget(m_niko, 1);
    nickRow->addWidget(plainLabel(tr("( 2 - 20 characters )"), page));
    form->addRow(buddyLabel(tr("Nickname :"), m_niko, page), nickRow);

    // `edit` is a reference to the member pointer, so the call both creates the box and sets m_dr
    // or m_foldy. `handler` is the slot that runs the matching picker; the box is read-only, so a
    // path cannot be typed past it.
    auto folderRow = [&](QLineEdit *&edit, const char *name, const char *buttonName, const QString &caption,
                         void (SettingsWindow::*handler)()) {
        edit = makeEdit(name, 0);
        edit->setReadOnly(true);
        QPushButton *browse = makeBrowseButton(buttonName);
        browse->setAccessibleName(tr("Choose %1").arg(caption));
        connect(browse, &QPushButton::clicked, this, handler);
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(browse);
        form->addRow(buddyLabel(caption, edit, page), row);
    };
    folderRow(m_dr, "dr", "b", tr("Shared folder :"), &SettingsWindow::bClick);
    folderRow(m_foldy, "foldy", "bro", tr("Downloads folder :"), &SettingsWindow::broClick);

    m_u_logo = makeEdit("u_logo", 120);
    form->addItem(new QSpacerItem(0, 8));
    // The caption is too long to stand beside its box, so each gets a row across the whole form.
    // The buddy link still ties them together.
    form->addRow(buddyLabel(tr("Message ( in users list, on mouse move )"), m_u_logo, page));
    form->addRow(m_u_logo);
    return page;
}

QWidget *SettingsWindow::makeUserInfoTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // The limits given below bound what can be typed. A longer stored text is shown cut and,
    // through copyText(), survives a save if its box is left alone.
    auto row = [&](QLineEdit *&edit, const char *name, int maxLength, const QString &caption) {
        edit = makeEdit(name, maxLength);
        form->addRow(buddyLabel(caption, edit, page), edit);
    };
    row(m_nim, "nim", 40, tr("Name :"));
    row(m_cntr, "cntr", 40, tr("Country :"));
    row(m_lang, "lang", 60, tr("Languages :"));
    row(m_eml, "eml", 60, tr("E-mail :"));
    row(m_hmp, "hmp", 140, tr("Home-page :"));
    row(m_desc, "desc", 140, tr("Interests :"));
    return page;
}

QWidget *SettingsWindow::makePrivateTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(plainLabel(
        tr("Here you can set a private folder to share only with users who you want, by giving them "
           "the password for access . ( you can change password whenever you want )"),
        page, true));

    auto *form = new QFormLayout;
    // No length limit, so that a long path is shown unshortened.
    m_priv = makeEdit("priv", 0);
    m_priv->setReadOnly(true);
    QPushButton *browse = makeBrowseButton("broz");
    browse->setAccessibleName(tr("Choose %1").arg(tr("Private folder :")));
    connect(browse, &QPushButton::clicked, this, &SettingsWindow::brozClick);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_priv, 1);
    folderRow->addWidget(browse);
    form->addRow(buddyLabel(tr("Private folder :"), m_priv, page), folderRow);

    m_psw = makeEdit("psw", 40);
    m_psw->setEchoMode(QLineEdit::Password);
    m_showPsw = new QCheckBox(tr("Show"), this);
    m_showPsw->setAccessibleName(tr("Show the password"));
    m_showPsw->setObjectName(QStringLiteral("show_psw"));
    // The echo mode changes how the text is drawn, not the text or its modified mark, so showing
    // the password does not count as an edit in copyText().
    connect(m_showPsw, &QCheckBox::toggled, this, [this](bool shown) {
        m_psw->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_psw, 1);
    passwordRow->addWidget(m_showPsw);
    form->addRow(buddyLabel(tr("Password :"), m_psw, page), passwordRow);
    form->addRow(QString(), plainLabel(tr("Case sensitive  ( 4-40 Chars )"), page));
    layout->addLayout(form);

    layout->addWidget(plainLabel(
        tr("Since there is no server intermediate , you share your private files 100% securely, ONLY "
           "the user with the right password can access and see what files you share."),
        page, true));
    layout->addStretch();
    return page;
}

QWidget *SettingsWindow::makeBoardTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(plainLabel(tr("Local Board is a Chat-Room that you can set the subject."), page, true));
    m_bord_on = new QCheckBox(tr("Enable Local Board"), this);
    m_bord_on->setObjectName(QStringLiteral("bord_on"));
    // bord_onClick() uses the two labels and two controls created further down, so nothing may
    // toggle the check box before this method has finished.
    connect(m_bord_on, &QCheckBox::toggled, this, &SettingsWindow::bord_onClick);
    layout->addWidget(m_bord_on);

    auto *form = new QFormLayout;
    m_bord_msg = makeEdit("bord_msg", 80);
    // This caption and the one for the connections are kept as members because bord_onClick()
    // greys them out together with their controls.
    m_subjectLabel = buddyLabel(tr("Subject :"), m_bord_msg, page);
    m_subjectLabel->setObjectName(QStringLiteral("subject_label"));
    form->addRow(m_subjectLabel, m_bord_msg);

    m_con_bbc = new ArrowsOnlySpinBox(2, 30, this);
    m_con_bbc->setObjectName(QStringLiteral("con_bbc"));
    m_connectionsLabel = buddyLabel(tr("Max connections to local board"), m_con_bbc, page);
    m_connectionsLabel->setObjectName(QStringLiteral("connections_label"));
    auto *connectionsRow = new QHBoxLayout;
    connectionsRow->addWidget(m_con_bbc);
    connectionsRow->addStretch();
    form->addRow(m_connectionsLabel, connectionsRow);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

// setText() clears a line edit's modified mark, and copyText() relies on that to tell untouched
// boxes from edited ones. Filling the window again would therefore discard whatever the user had
// typed but not saved.
void SettingsWindow::fill()
{
    const Settings &s = m_node.settings();
    m_niko->setText(s.nick_name);
    m_nim->setText(s.name);
    m_cntr->setText(s.country);
    m_lang->setText(s.lang);
    m_eml->setText(s.e_mail);
    m_hmp->setText(s.h_page);
    m_desc->setText(s.interests);
    m_u_logo->setText(s.uzer_mess);
    m_psw->setText(s.passw);
    m_bord_msg->setText(s.board_msg);
    showFolders();
    m_minimiz->setChecked(s.minimize);
    m_autolog->setChecked(s.save_log);
    m_autochat->setChecked(s.save_chat);
    m_no_kk_fw->setChecked(s.fw__access);
    m_br_inlog->setChecked(s.brlog);
    m_askRouter->setChecked(s.ask_router);
    // The spin box clamps what it is given: a stored 50 appears as 30, the top of its range, and
    // the next save writes 30 back.
    m_con_bbc->setValue(s.max_bbc);
    m_upo->setValue(s.max_up);
    m_downloadsAtOnce->setValue(s.downloads_at_once);
    m_downloadLimit->setValue(s.download_limit);
    m_uploadLimit->setValue(s.upload_limit);
    // The stored text is turned into a mode and back into its name, so the lookup uses exactly the
    // spelling that makeGeneralTab() attached to the items.
    m_encryption->setCurrentIndex(
        m_encryption->findData(SecureChannel::modeName(SecureChannel::modeFrom(s.encryption))));
    m_keyprint->setText(m_node.secure().keyprint());
    // setText() leaves the cursor at the end, which would scroll a long keyprint to its tail.
    // Position 0 shows its beginning.
    m_keyprint->setCursorPosition(0);
    m_notify->setChecked(s.notify);
    // findData() returns -1 for a language that is not offered; qMax() turns that into 0, the "As
    // the desktop" item. A plain -1 would leave the box with nothing selected.
    m_language->setCurrentIndex(qMax(0, m_language->findData(s.language)));
    m_bord_on->setChecked(s.board);
    // An unchanged box emits nothing; the dependent controls must follow anyway.
    bord_onClick();
}

// Runs when the window is filled, each time it is shown and after each pick, so these three boxes
// follow the settings without being read back on save.
void SettingsWindow::showFolders()
{
    const Settings &s = m_node.settings();
    m_dr->setText(s.shared_folder);
    m_foldy->setText(s.downloads_folder);
    m_priv->setText(s.private_folder);
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    // The folder boxes only show the settings (the pickers set them), and
    // Start may have picked a folder since the window was made.
    showFolders();
    QWidget::showEvent(event);
}

// The picker works on the live settings, so a chosen folder is in force before Save is pressed,
// and Cancel does not take it back. The other two folder buttons behave alike.
void SettingsWindow::bClick()
{
    // prompts() may be null; then nobody can be asked, no picker runs, and the boxes are merely
    // refreshed.
    if (UserPrompts *prompts = m_node.prompts())
        FolderPickers::pick_shared_folder(m_node.settings(), *prompts);
    // The shared-folder pick may have set the downloads folder too.
    showFolders();
}

void SettingsWindow::broClick()
{
    if (UserPrompts *prompts = m_node.prompts())
        FolderPickers::pick_downloads_folder(m_node.settings(), *prompts);
    showFolders();
}

void SettingsWindow::brozClick()
{
    if (UserPrompts *prompts = m_node.prompts())
        FolderPickers::pick_private_folder(m_node.settings(), *prompts);
    showFolders();
}

// Runs on each change of the check box and once directly from fill(). The controls are disabled,
// not cleared, so a subject typed earlier is still there when the board is enabled again.
void SettingsWindow::bord_onClick()
{
    const bool on = m_bord_on->isChecked();
    // The list type is spelled out because the four pointers have different types, from which the
    // compiler could not deduce a common one.
    for (QWidget *w : std::initializer_list<QWidget *>{m_subjectLabel, m_bord_msg, m_connectionsLabel, m_con_bbc})
        w->setEnabled(on);
}

// Clearing the box also greys out its dependent controls through toggled(). The setting itself is
// not changed here, but the next save takes its value from the cleared box.
void SettingsWindow::boardStopped()
{
    m_bord_on->setChecked(false);
}

// Nothing is restored: edits that were not saved stay in the controls and are there when the
// window is shown again. Folders already picked stay picked.
void SettingsWindow::Button1Click()
{
    hide();
}

// Works in a fixed order: copy the controls into the live settings, store them, apply them, then
// let the own entry and the board follow. The nickname and password lengths are looked at last and
// decide whether the window closes, not whether the values are kept.
void SettingsWindow::oksavClick()
{
    Settings &s = m_node.settings();
    copyText(m_niko, s.nick_name);
    // The folders are not taken from their boxes: the pickers have set them
    // already, and a box still showing the default would save it over a
    // folder chosen at Start.
    copyText(m_psw, s.passw);
    copyText(m_nim, s.name);
    copyText(m_cntr, s.country);
    copyText(m_lang, s.lang);
    copyText(m_eml, s.e_mail);
    copyText(m_hmp, s.h_page);
    copyText(m_desc, s.interests);
    s.minimize = m_minimiz->isChecked();
    s.save_log = m_autolog->isChecked();
    s.save_chat = m_autochat->isChecked();
    s.fw__access = m_no_kk_fw->isChecked();
    s.ask_router = m_askRouter->isChecked();
    copyText(m_u_logo, s.uzer_mess);
    s.max_bbc = m_con_bbc->value();
    s.max_up = m_upo->value();
    s.downloads_at_once = m_downloadsAtOnce->value();
    s.download_limit = m_downloadLimit->value();
    s.upload_limit = m_uploadLimit->value();
    // Takes the mode name from the item's data; the visible text also carries the translated
    // explanation and would not be found again by fill().
    s.encryption = m_encryption->currentData().toString();
    copyText(m_bord_msg, s.board_msg);
    s.board = m_bord_on->isChecked();
    s.brlog = m_br_inlog->isChecked();
    s.notify = m_notify->isChecked();
    s.language = m_language->currentData().toString();

    // Every field has to be copied before this point, since saving, applying and the two steps
    // after them work from the node's settings and not from the controls.
    m_node.saveSettings();
    m_node.applySettings();
    updateOwnNode();
    followBoardSetting();

    UserPrompts *prompts = m_node.prompts();
    // Checked after the save on purpose: a short value is stored all the same.
    const char *problem = s.nick_name.size() < 2 ? NicknameMessage
                          : s.passw.size() < 4   ? PasswordMessage
                                                 : nullptr;
    // One problem is reported at a time, the nickname first: a one-letter nickname with a
    // three-letter password brings up the nickname message alone. The window then stays open, and
    // the password message follows at the next save if it is still too short. An empty password
    // counts as short too.
    if (!problem) {
        hide();
        return;
    }
    if (prompts)
        prompts->showMessage(QLatin1String(problem));
}

void SettingsWindow::updateOwnNode()
{
    m_node.users().showOwnSettings();
}

// Compares the saved setting with what is running and closes the gap: stop the board, leave it
// alone, ask for a restart, or start it. It has to run after the settings were copied, because it
// reads s.board and s.board_msg from there.
void SettingsWindow::followBoardSetting()
{
    const Settings &s = m_node.settings();
    if (!m_node.state().Started())
        return; // the next successful Start starts the board
    // This branch comes before the boardRunning() test, so the stop hook is called on each save
    // with the board disabled, whether or not one is running.
    if (!s.board) {
        if (m_board.stop_board)
            m_board.stop_board();
        return;
    }
    // Without this test each further save with the board enabled would start it again.
    if (boardRunning())
        return;
    RecordTree::Node *online = m_node.users().online();
    // Users already listed learnt from our greeting that we host no board.
    if (online && online->children.size() > 1) {
        // Reached with two or more entries under the online node; with one or none the board
        // starts right away. The setting stays on, so the board comes up at the next successful
        // Start.
        if (UserPrompts *prompts = m_node.prompts())
            prompts->showMessage(QLatin1String(RestartMessage));
        return;
    }
    // The tab is shown with the saved subject before the board is started.
    if (m_board.show_board_tab)
        m_board.show_board_tab(s.board_msg);
    if (m_board.start_board)
        m_board.start_board();
}

// Asks the users tree instead of keeping a flag here, so the answer stays right when the board is
// started or stopped from elsewhere.
bool SettingsWindow::boardRunning() const
{
    // The board's node under "Home" exists exactly while the board runs.
    const RecordTree::Node *home = m_node.users().home();
    // The board's node is recognised by its image, not its caption, and only among the direct
    // children of "Home". Giving that image to another child there would make this report a
    // running board.
    for (const auto &child : home->children) {
        if (child->image == UsersTree::LocalBoardImage)
            return true;
    }
    return false;
}
