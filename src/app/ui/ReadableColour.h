#pragma once

#include <QColor>

// Colours that keep their meaning on any background: a colour too close to
// the background in lightness is made lighter (on a dark one) or darker (on
// a light one), its hue and saturation kept, until it reads.
namespace ReadableColour {

// The contrast of two colours as the accessibility guidelines measure it:
// 1 (none) to 21 (black on white).
double contrast(const QColor &a, const QColor &b);

// `wanted`, or the nearest colour of its hue with at least `ratio` contrast
// against `background`.
QColor on(const QColor &wanted, const QColor &background, double ratio = 4.5);

} // namespace ReadableColour
