#pragma once

#include <QPointer>
#include <QWidget>

class PaneViewController;

// The root widget of a file pane: a click anywhere in it makes its pane the active one.
class ClickableContainerView : public QWidget
{
    Q_OBJECT
public:
    explicit ClickableContainerView(QWidget *parent = nullptr);

    PaneViewController *paneViewController() const;
    void setPaneViewController(PaneViewController *pane);

    // Posts "PaneClicked" for the pane, if it still exists.
    static void notifyPaneClicked(PaneViewController *pane);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<PaneViewController> m_paneViewController;
};
