#pragma once

#include "app/core/ControlApi.h"

#include <QJsonObject>

class Node;

// The settings a copy without a window reads, as the web page and scripts
// see and change them: the nickname, the folders, the board, the uploads at
// once. A change is checked whole (a refused one changes nothing), then
// saved to orvane.ini and in force as the settings window's would be: the
// own node shows the new nickname, the board starts or stops.
namespace ControlSettings {

ControlReply shown(Node &node);
ControlReply change(Node &node, const QJsonObject &request);

} // namespace ControlSettings
