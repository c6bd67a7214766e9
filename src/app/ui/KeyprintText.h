#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// How keyprints are shown: in a fixed-pitch font, so that two people
// reading them to each other see the groups line up, and selectable.

// A keyprint in two lines (seven groups, then six; the dash ends the first),
// the second indented by `indent`, for windows too narrow for it whole.
QString keyprintInLines(const QString &keyprint, const QString &indent = {});
QFont keyprintFont();
// A plain-text, fixed-pitch, selectable label holding `text`.
QLabel *keyprintLabel(const QString &text, QWidget *parent);
