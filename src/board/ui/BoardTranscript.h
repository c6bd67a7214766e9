#pragma once

#include "app/ui/TranscriptView.h"

// A board's transcript as both board views show it: Courier New 10 points,
// on the theme's own background, light or dark.
inline TranscriptView *makeBoardTranscript(EventLog &log, QWidget *parent)
{
    auto *view = new TranscriptView(log, parent);
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    return view;
}
