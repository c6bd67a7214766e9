#include "app/ui/KeyprintText.h"

#include <QFontDatabase>
#include <QLabel>

namespace {

// Seven groups of four and their dashes.
constexpr int FirstLine = 7 * 5;

} // namespace

QString keyprintInLines(const QString &keyprint, const QString &indent)
{
    if (keyprint.size() <= FirstLine)
        return keyprint;
    return keyprint.left(FirstLine) + QLatin1Char('\n') + indent + keyprint.mid(FirstLine);
}

QFont keyprintFont()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QLabel *keyprintLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(keyprintFont());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setText(text);
    return label;
}
