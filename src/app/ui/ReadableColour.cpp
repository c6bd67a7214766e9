/*
 * Measures contrast from the linear-light luminance of two colours, and moves a colour's HSL
 * lightness away from the background in hundredths until the wanted ratio is met. The result is
 * the first step that reaches it.
 */
#include "app/ui/ReadableColour.h"

#include <cmath>

namespace ReadableColour {

namespace {

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor on(const QColor &wanted, const QColor &background, double ratio)
{
    if (contrast(wanted, background) >= ratio)
        return wanted;
    // Away from the background: up on a dark one, down on a light one.
    const bool darkBackground = luminance(background) < 0.18;
    const QColor hsl = wanted.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    QColor best = wanted;
    // Step 100 is white or black, which meets the default 4.5 on any opaque background: at least
    // 1.05 / 0.23, about 4.56, on a dark one and 0.23 / 0.05 = 4.6 on a light one.
    for (int step = 1; step <= 100; ++step) {
        const float start = hsl.lightnessF();
        const float lightness = darkBackground ? start + (1.0f - start) * float(step) / 100.0f
                                               : start * (1.0f - float(step) / 100.0f);
        best = QColor::fromHslF(hue, saturation, lightness).toRgb();
        if (contrast(best, background) >= ratio)
            break;
    }
    return best;
}

} // namespace ReadableColour
