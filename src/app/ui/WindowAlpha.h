#pragma once

class QCheckBox;
class QWidget;

// Makes a top-level window translucent (alpha 0-255; 255 is opaque again).
void set_window_alpha(QWidget *window, int alpha);

// The "Transparent" box of the chat and board windows: checked makes
// `window` translucent (190), unchecked opaque again.
QCheckBox *transparency_box(QWidget *window, QWidget *parent);
