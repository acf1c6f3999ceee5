#pragma once

#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ButtonFriendlyOutlineView;
class GitStatusManager;
class GitViewWorkQueue;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;

// The compact changes panel: one list of a repository's staged, changed and untracked files
// (marked S, C and U) with a stage or unstage button on each row, "Stage All", "Commit", a
// refresh button and a button for the full "Git Changes" window. It opens nothing itself:
// commit, full status and diff go to its owner as signals.
//
// The main window owns one panel (as a child widget) and shows it in a floating tool window
// with showPanelWindow; closing that window, by its close button or closePanelWindow, emits
// closing(). The lists change only when refreshStatus runs: on showing, by the refresh button
// and after the panel's own staging. Git work runs on the panel's own queue.
class GitChangesPanel : public QWidget
{
    Q_OBJECT
public:
    struct Row {
        GitFileStatusEntry entry;
        QString section; // "Staged", "Changes" or "Untracked"
    };

    explicit GitChangesPanel(QWidget *parent = nullptr);
    ~GitChangesPanel() override;

    // Null shows an empty list.
    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }

    // Shows the panel in its floating tool window ("Git Changes", 400 by 200, at least 300 by
    // 150), centred over `over`'s window and in front; the window is made once and reused.
    void showPanelWindow(QWidget *over);
    void closePanelWindow();
    QWidget *panelWindow() const { return m_panelWindow; }
    bool isPanelWindowVisible() const;

    const QList<GitFileStatusEntry> &stagedFiles() const { return m_stagedFiles; }
    const QList<GitFileStatusEntry> &unstagedFiles() const { return m_unstagedFiles; }
    const QList<GitFileStatusEntry> &untrackedFiles() const { return m_untrackedFiles; }
    bool isBusy() const;
    int rowCount() const;
    // Row r: the staged entries, then the changed ones, then the untracked ones.
    std::optional<Row> entryForRow(int row) const;

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QToolButton *fullStatusButton() const { return m_fullStatusButton; }
    QPushButton *stageAllButton() const { return m_stageAllButton; }
    QPushButton *commitButton() const { return m_commitButton; }
    ButtonFriendlyOutlineView *tableView() const { return m_tableView; }

    void refreshStatus();
    void showFullStatus();
    void commitClicked();
    void stageAllClicked();
    // The row buttons: the first entry of that path in the matching lists.
    void stageFile(const QString &path);
    void unstageFile(const QString &path);
    // The file of exactly that entry (its bytes), whatever its name looks like.
    void stageEntry(const GitFileStatusEntry &entry);
    void unstageEntry(const GitFileStatusEntry &entry);

signals:
    // A status read was shown.
    void statusRefreshed();
    // The panel window is about to close.
    void closing();
    // "Commit" was pressed.
    void commitRequested();
    // The full status was asked for.
    void showFullStatusRequested();
    // A row was double-clicked.
    void viewDiffRequested(const GitFileStatusEntry &entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    void setLists(const QList<GitFileStatusEntry> &entries);
    void reloadTable();
    void updateSummary();
    void rowActionClicked(QTreeWidgetItem *item);
    void runStaging(const QString &operation, std::function<void(const GitRepositoryPtr &repository)> staging);
    // Runs `staging` once any unmerged file among `entries` that still has conflict markers is
    // confirmed.
    void stageAfterMarkerCheck(const QList<GitFileStatusEntry> &entries, const QString &operation,
                               std::function<void(const GitRepositoryPtr &repository)> staging);

    GitRepositoryPtr m_repository;
    QList<GitFileStatusEntry> m_stagedFiles;
    QList<GitFileStatusEntry> m_unstagedFiles;
    QList<GitFileStatusEntry> m_untrackedFiles;
    GitStatusManager &m_statusManager;
    std::unique_ptr<GitViewWorkQueue> m_work;
    quint64 m_refreshGeneration = 0;

    QWidget *m_headerView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_fullStatusButton = nullptr;
    ButtonFriendlyOutlineView *m_tableView = nullptr;
    QWidget *m_buttonBar = nullptr;
    QPushButton *m_stageAllButton = nullptr;
    QPushButton *m_commitButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPointer<QWidget> m_panelWindow;
};
