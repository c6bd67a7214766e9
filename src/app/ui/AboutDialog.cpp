#include "app/ui/AboutDialog.h"

#include "app/core/Version.h"
#include "app/ui/ImageList.h"
#include "app/ui/KeyprintText.h"

#include <QLabel>
#include <QVBoxLayout>

AboutDialog::AboutDialog(const ImageList &images, const QString &keyprint, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("TF2"));
    auto *layout = new QVBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setPixmap(images.pixmap(19, 64));
    picture->setAlignment(Qt::AlignCenter);
    auto *product = new QLabel(QStringLiteral("Orvane"), this);
    QFont big = product->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    product->setFont(big);
    product->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("Version : %1").arg(QLatin1String(Version::Number)), this);
    auto *build = new QLabel(QStringLiteral("Build : %1").arg(QLatin1String(Version::Build)), this);
    for (QLabel *l : {version, build})
        l->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    layout->addWidget(product);
    layout->addWidget(version);
    layout->addWidget(build);
    if (!keyprint.isEmpty()) {
        auto *caption = new QLabel(QStringLiteral("Keyprint"), this);
        caption->setAlignment(Qt::AlignCenter);
        QLabel *print = keyprintLabel(keyprintInLines(keyprint), this);
        print->setObjectName(QStringLiteral("keyprint"));
        print->setAlignment(Qt::AlignCenter);
        layout->addWidget(caption);
        layout->addWidget(print);
    }
    setStyleSheet(QStringLiteral("QDialog { border: 2px solid #174055; background: #ffffff; }"));
    // Wide enough for the keyprint in two lines, and as tall as it makes it.
    const QSize wanted = layout->sizeHint();
    setFixedSize(qMax(260, wanted.width()), qMax(200, wanted.height()));
}

void AboutDialog::mousePressEvent(QMouseEvent *)
{
    accept();
}
