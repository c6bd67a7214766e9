#pragma once

#include "app/ui/TranscriptView.h"

// A board's transcript as both board views show it: Courier New 10 points,
// black on white.
inline TranscriptView *makeBoardTranscript(EventLog &log, QWidget *parent)
{
    auto *view = new TranscriptView(log, parent);
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    view->setPalette(pal);
    return view;
}
