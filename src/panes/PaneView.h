#pragma once

#include "panes/ClickableContainerView.h"
#include "panes/PaneColumnView.h"

class ClickableTableView;
class HoverPathControl;
class PaneCommandTable;
class PaneDropTarget;
class PaneIconView;
class PaneItemModel;
class QStackedWidget;

// The widgets of one file pane, laid out top to bottom: the path bar, the active-pane
// indicator, the Git action bar (both hidden at first) and the stack of views over the pane's
// item model: the list table, then the icon grid and the column browser, which share the
// table's selection. It builds and sets them up and knows nothing of the pane: the pane
// connects to the views' signals, the table's before the other views are added.
class PaneView : public ClickableContainerView
{
    Q_OBJECT
public:
    PaneView(PaneItemModel *model, const PaneCommandTable *commands, PaneDropTarget *dropTarget,
             QWidget *parent = nullptr);

    // The grid over the model, on the table's selection.
    PaneIconView *addIconView();
    // The column browser; `source` names what it reads of the pane (the model and the
    // table's selection are filled in here).
    PaneColumnView *addColumnView(PaneColumnView::PaneSource source);

    HoverPathControl *pathControl() const { return m_pathControl; }
    QWidget *indicatorBar() const { return m_indicatorBar; }
    QWidget *actionBar() const { return m_actionBar; }
    QStackedWidget *viewStack() const { return m_viewStack; }
    ClickableTableView *tableView() const { return m_tableView; }

private:
    PaneItemModel *m_model;
    const PaneCommandTable *m_commands;
    PaneDropTarget *m_dropTarget;
    HoverPathControl *m_pathControl;
    QWidget *m_indicatorBar;
    QWidget *m_actionBar;
    QStackedWidget *m_viewStack;
    ClickableTableView *m_tableView;
};
