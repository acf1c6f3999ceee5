#pragma once

#include <QWidget>

// The root widget of a file pane: a click anywhere in it is reported (it makes its pane the
// active one).
class ClickableContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit ClickableContainerView(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
