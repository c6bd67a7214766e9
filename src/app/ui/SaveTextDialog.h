#pragma once

class QString;
class QWidget;

// The save dialog of the log and chat windows: asks for a file and writes
// `text` to it as 8-bit plain text, replacing the file. Cancel writes nothing.
void save_text_as(QWidget *parent, const QString &text);
