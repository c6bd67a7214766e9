#pragma once

#include <QWidget>

// The "Search" page: keyword box, its buttons, the results and their counts.
class SearchTab : public QWidget
{
    Q_OBJECT
public:
    explicit SearchTab(QWidget *parent = nullptr);
};
