#pragma once

#include <QWidget>

class ImageList;
class RecordTree;

// The "eXplorer" page: folders of other users on the left, their contents on
// the right.
class ExplorerTab : public QWidget
{
    Q_OBJECT
public:
    ExplorerTab(RecordTree &tree, const ImageList &images, QWidget *parent = nullptr);
};
