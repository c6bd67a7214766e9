#include "app/ui/WindowAlpha.h"

#include <QWidget>

#include <algorithm>

void set_window_alpha(QWidget *window, int alpha)
{
    if (!window)
        return;
    window->window()->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
}
