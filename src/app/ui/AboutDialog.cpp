/*
 * Builds a frameless dialog of fixed size that shows the picture, the name, the version and build
 * and, if one is given, the keyprint. The constructor does all the work and measures the layout
 * last, once the rows are in it. The Close button and a mouse press that reaches the dialog both
 * end in accept.
 */
#include "app/ui/AboutDialog.h"

#include "app/core/Version.h"
#include "app/ui/ImageList.h"
#include "app/ui/KeyprintText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(const ImageList &images, const QString &keyprint, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    // The style sheet at the end selects the dialog by this name; changed in one place only, the
    // border is lost.
    setObjectName(QStringLiteral("TF2"));
    setWindowTitle(tr("About Orvane"));
    auto *layout = new QVBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setPixmap(images.pixmap(19, 64));
    picture->setAlignment(Qt::AlignCenter);
    picture->setAccessibleName(tr("Orvane"));
    auto *product = new QLabel(QStringLiteral("Orvane"), this);
    QFont big = product->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    product->setFont(big);
    product->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(tr("Version : %1").arg(QLatin1String(Version::Number)), this);
    auto *build = new QLabel(tr("Build : %1").arg(QLatin1String(Version::Build)), this);
    for (QLabel *l : {version, build})
        l->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    layout->addWidget(product);
    layout->addWidget(version);
    layout->addWidget(build);
    // Without a keyprint neither the caption nor the text is made, so no empty rows are left.
    if (!keyprint.isEmpty()) {
        auto *caption = new QLabel(tr("Keyprint"), this);
        caption->setAlignment(Qt::AlignCenter);
        QLabel *print = keyprintLabel(keyprintInLines(keyprint), this);
        print->setObjectName(QStringLiteral("keyprint"));
        print->setAlignment(Qt::AlignCenter);
        print->setAccessibleName(tr("Keyprint"));
        caption->setBuddy(print);
        layout->addWidget(caption);
        layout->addWidget(print);
    }
    // Without a frame there is no title bar to close it with.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("close"));
    close->setText(tr("Close"));
    close->setDefault(true);
    // A Close button has the reject role, so its click arrives as rejected. Escape does not come
    // this way: QDialog handles it and ends with the Rejected result.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
    layout->addWidget(buttons, 0, Qt::AlignCenter);
    // The frame only: the face follows the palette, so that the texts stay
    // readable in a dark theme too.
    setStyleSheet(QStringLiteral("QDialog#TF2 { border: 2px solid #174055; }"));
    // Wide enough for the keyprint in two lines, and as tall as it makes it.
    const QSize wanted = layout->sizeHint();
    // The hint can only enlarge the dialog: 300 by 180 gives 300 by 200.
    setFixedSize(qMax(260, wanted.width()), qMax(200, wanted.height()));
}

// Plain labels pass a press on to their parent, so a click on the picture or the version closes
// the dialog too; a label with selectable text keeps the press.
void AboutDialog::mousePressEvent(QMouseEvent *)
{
    accept();
}
