#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SelectionStats.h"
#include "panes/DiffSourceType.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class PaneTabContent;
class PaneViewController;
class QWidget;

// One side of a main window. It holds the side's tab content (today a single local file pane)
// and is the one way that side talks to the window: the pane's reports reach the callbacks
// below only while the pane is the side's active content. GUI thread only.
class PaneContainerController : public QObject
{
    Q_OBJECT
public:
    explicit PaneContainerController(QObject *parent = nullptr);
    ~PaneContainerController() override;

    // The side's widget, built with its first content on the first call.
    QWidget *view();

    // The content that the side shows; null before the view is built.
    PaneTabContent *activeContent() const;
    // Every content of the side, the active one included.
    QList<PaneTabContent *> contents() const;
    // The active content when it is a local file pane, else null.
    PaneViewController *paneViewController() const;
    // Whether `sender` (the sender of a pane notification) is one of this side's contents.
    bool holdsContent(const void *sender) const;

    // Routes the pane's reports to this side's callbacks while it is the active content.
    // Wiring a pane again replaces the earlier wiring.
    void connectPaneCallbacks(PaneViewController *pane);
    // After the active content changed: wires it and reports its selection and filter state.
    void activeTabChanged();
    // The active side is drawn at full brightness with its pane's indicator bar; the other
    // side is dimmed.
    void setActiveAppearance(bool active);
    bool isDimmed() const;

    std::function<void(const SelectionStats &)> onSelectionChanged;
    std::function<void(int count, qint64 totalSize)> onDirectoryChanged;
    std::function<void(const QUrl &)> onNavigationOccurred;
    std::function<void(const QString &)> onShowStatusMessage;
    std::function<void()> onHideStatusMessage;
    std::function<void(const QUrl &)> onShowItemPath;
    std::function<void()> onHideItemPath;
    std::function<void(bool)> onFiltersChanged;
    std::function<void(const FileItem &)> onGitViewDiff;
    std::function<void(const FileItem &)> onGitViewHistory;
    std::function<void()> onGitCommit;
    std::function<void()> onGitViewRepoHistory;
    std::function<void(const FileItem &, DiffSourceType)> onGitViewDiffForStaging;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildView();
    bool isActive(const PaneViewController *pane) const;

    std::unique_ptr<PaneViewController> m_pane;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_dimOverlay;
};
