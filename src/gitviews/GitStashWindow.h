#pragma once

#include "git/GitRepository.h"
#include "git/GitStash.h"
#include "gitviews/RepositoryToolWindow.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QSplitter;
class QTableWidget;
class QTextEdit;
class QToolButton;

// The "Stash Manager" window of one repository: its stashes newest first, the patch of the
// selected one with coloured lines, and create, apply, pop, drop and clear. Each action is
// confirmed first and its outcome reported in an alert; the list is read again after every
// change. Git runs away from the GUI thread; while the list is read or an action runs, the
// actions are disabled. An action names its stash by commit, so a stash pushed from elsewhere
// since the list was read does not shift it onto a neighbour.
class GitStashWindow : public RepositoryToolWindow
{
    Q_OBJECT
public:
    using DismissHandler = std::function<void()>;

    explicit GitStashWindow(QWidget *parent = nullptr);

    // Opens a further window for `repository`, centred over `parentWindow`'s window. `onDismiss`
    // runs when the window closes after it changed the working tree (a stash created, applied or
    // popped). The window owns itself; the pointer is for the caller's information only.
    static GitStashWindow *showWindow(const GitRepositoryPtr &repository, QWidget *parentWindow = nullptr,
                                      DismissHandler onDismiss = {});

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    void setOnDismiss(DismissHandler handler) { m_onDismiss = std::move(handler); }

    const QList<GitStash> &stashes() const { return m_stashes; }
    // True while the selected stash's patch is being read.
    bool isLoadingPreview() const { return m_previewLoads > 0; }

    QTableWidget *stashTableView() const { return m_stashTableView; }
    QTextEdit *previewTextView() const { return m_previewTextView; }
    QToolButton *createButton() const { return m_createButton; }
    QToolButton *applyButton() const { return m_applyButton; }
    QToolButton *popButton() const { return m_popButton; }
    QToolButton *dropButton() const { return m_dropButton; }
    QToolButton *clearAllButton() const { return m_clearAllButton; }

    QString dialogTitle() const override { return QStringLiteral("Stash Manager"); }
    QSize preferredSize() const override { return {750, 500}; }
    QList<QWidget *> makeHeaderControls() override;

    // Reads the list again; `then` runs after a successful read has been shown.
    void loadStashes(std::function<void()> then = {});
    void createStash();
    void applySelectedStash();
    void popSelectedStash();
    void dropSelectedStash();
    void clearAllStashes();

    void performCreateStash(const std::optional<QString> &message, bool includeUntracked, bool keepIndex);
    // Asks before applying (or, with `pop`, popping) the selected stash.
    void confirmApplyOrPop(bool pop);
    void performApplyOrPop(const GitStash &stash, bool pop);
    void performDropStash(const GitStash &stash);
    void performClearStashes();

    // "stash@{N}".
    static QString stashName(const GitStash &stash);
    // The text of the alert after an apply or pop that left conflicts.
    static QString conflictsText(const QStringList &files);
    // Colours a patch in place: added and removed lines get a background, hunk and file headers
    // a foreground.
    static void highlightDiff(QTextEdit *view);

protected:
    void setupContent() override;

private:
    void setupSplitView();
    void reloadTable();
    void updateButtonStates();
    void updateStatusLabel();
    void selectionChanged();
    void loadStashPreview(const GitStash &stash);
    std::optional<GitStash> selectedStash() const;
    void workChanged() override { updateButtonStates(); }
    bool showsProgress() const override { return isBusy() || m_previewLoads > 0; }
    void showStashError(const QString &operation, const QString &description);
    void showMessage(const QString &title, const QString &text, bool warning);

    GitRepositoryPtr m_repository;
    QList<GitStash> m_stashes;
    QPointer<QWidget> m_parentWindow;
    DismissHandler m_onDismiss;
    bool m_changedWorkingTree = false;
    int m_previewLoads = 0;
    quint64 m_previewGeneration = 0;

    QTableWidget *m_stashTableView = nullptr;
    QTextEdit *m_previewTextView = nullptr;
    QToolButton *m_createButton = nullptr;
    QToolButton *m_applyButton = nullptr;
    QToolButton *m_popButton = nullptr;
    QToolButton *m_dropButton = nullptr;
    QToolButton *m_clearAllButton = nullptr;
};
