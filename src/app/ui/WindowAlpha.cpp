#include "app/ui/WindowAlpha.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>

namespace {
constexpr int Translucent = 190;
constexpr int Opaque = 255;
} // namespace

void set_window_alpha(QWidget *window, int alpha)
{
    if (!window)
        return;
    window->window()->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
}

QCheckBox *transparency_box(QWidget *window, QWidget *parent)
{
    auto *box = new QCheckBox(QCoreApplication::translate("WindowAlpha", "Transparent"), parent);
    box->setObjectName(QStringLiteral("trs"));
    QObject::connect(box, &QCheckBox::toggled, window,
                     [window](bool on) { set_window_alpha(window, on ? Translucent : Opaque); });
    return box;
}
