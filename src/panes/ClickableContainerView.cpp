#include "panes/ClickableContainerView.h"

#include "panes/PaneViewController.h"

#include <QMouseEvent>

ClickableContainerView::ClickableContainerView(QWidget *parent)
    : QWidget(parent)
{
}

void ClickableContainerView::notifyPaneClicked(PaneViewController *pane)
{
    if (pane)
        pane->notifyPaneClicked();
}

void ClickableContainerView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    notifyPaneClicked(m_paneViewController);
}

PaneViewController *ClickableContainerView::paneViewController() const
{
    return m_paneViewController;
}

void ClickableContainerView::setPaneViewController(PaneViewController *pane)
{
    m_paneViewController = pane;
}
