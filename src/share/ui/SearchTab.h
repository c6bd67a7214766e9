#pragma once

#include <QWidget>

class ImageList;

// The "Search" page: keyword box, its buttons, the results and their counts.
class SearchTab : public QWidget
{
    Q_OBJECT
public:
    explicit SearchTab(const ImageList &images, QWidget *parent = nullptr);
};
