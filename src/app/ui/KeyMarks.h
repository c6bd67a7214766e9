#pragma once

#include "app/ui/ImageList.h"

#include <QString>

class QAbstractItemView;
class SecureChannel;

// How the key of the user a row names shows over the row's picture: the
// lock of a pinned key, the red open lock of a changed one, nothing for a
// user spoken to in plain text.
ImageList::Mark keyMark(const SecureChannel &secure, const QString &identifier);

// Marks every picture of `view`, whose delegate is an ImageItemDelegate, by
// the standing of the user its row names in `identifierRole`, and paints
// the view afresh whenever a standing changes.
void showKeyMarks(QAbstractItemView &view, SecureChannel &secure, int identifierRole);
