#include "panes/ClickableContainerView.h"

#include <QMouseEvent>

ClickableContainerView::ClickableContainerView(QWidget *parent)
    : QWidget(parent)
{
}

void ClickableContainerView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    emit clicked();
}
