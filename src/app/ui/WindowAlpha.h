#pragma once

class QWidget;

// Makes a top-level window translucent (alpha 0-255; 255 is opaque again).
// The chat and board windows pass 190 for their "Transparent" box.
void set_window_alpha(QWidget *window, int alpha);
