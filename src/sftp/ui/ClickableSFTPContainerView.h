#pragma once

#include "platform/ActionResponder.h"

#include <QPointer>
#include <QWidget>

class SFTPBrowserViewController;

// The root widget of a remote browser. A click in it makes its pane the active one
// ("PaneClicked" with the browser as sender), and while the keyboard focus is inside it the
// menu commands the browser answers reach the browser ("paste:" uploads copied files).
class ClickableSFTPContainerView : public QWidget, public ActionResponder
{
    Q_OBJECT
public:
    explicit ClickableSFTPContainerView(QWidget *parent = nullptr);

    // The browser that owns the view; the view does nothing for it once it is gone.
    QPointer<SFTPBrowserViewController> sftpBrowserViewController;

    bool respondsToAction(const QByteArray &action) const override;
    void performAction(const QByteArray &action, QAction *sender) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
