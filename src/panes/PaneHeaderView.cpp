/*
 * Notes the keyboard modifiers before QHeaderView handles the press, so its signals find them
 * current.
 */
#include "panes/PaneHeaderView.h"

#include <QMouseEvent>

PaneHeaderView::PaneHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
}

void PaneHeaderView::mousePressEvent(QMouseEvent *event)
{
    m_lastClickModifiers = event->modifiers();
    QHeaderView::mousePressEvent(event);
}
