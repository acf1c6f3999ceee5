#include "sftp/ui/ClickableSFTPContainerView.h"

#include "sftp/ui/SFTPBrowserViewController.h"

ClickableSFTPContainerView::ClickableSFTPContainerView(QWidget *parent)
    : QWidget(parent)
{
}

bool ClickableSFTPContainerView::respondsToAction(const QByteArray &action) const
{
    return sftpBrowserViewController && sftpBrowserViewController->respondsToAction(action);
}

void ClickableSFTPContainerView::performAction(const QByteArray &action, QAction *sender)
{
    if (sftpBrowserViewController)
        sftpBrowserViewController->performAction(action, sender);
}

void ClickableSFTPContainerView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (sftpBrowserViewController)
        sftpBrowserViewController->postPaneClicked();
}
