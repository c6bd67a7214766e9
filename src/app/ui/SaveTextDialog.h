#pragma once

class EventLog;
class QWidget;

// The save dialog of the log and chat windows: asks for a file and writes
// what `log` kept to it as 8-bit plain text, replacing the file. Cancel
// writes nothing.
void save_text_as(QWidget *parent, const EventLog &log);
