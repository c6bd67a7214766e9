#pragma once

#include <QWidget>

class ImageList;
class Explorer;

// The "eXplorer" page: folders of other users on the left, their contents on
// the right.
class ExplorerTab : public QWidget
{
    Q_OBJECT
public:
    ExplorerTab(Explorer &explorer, const ImageList &images, QWidget *parent = nullptr);
};
