#pragma once

#include "git/GitReflogEntry.h"
#include "git/GitRepository.h"
#include "platform/ui/ToolDialog.h"

#include <QList>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;

// The newest 200 entries of HEAD's reflog in a window of its own: narrowed by kind of action and
// by a search text, the selected entry's commit in a details pane, and three actions on it —
// check out its commit (detached HEAD), open the reset dialog on it, create a branch at it.
// The actions pass git the entry's full hash, so commits that only the reflog still reaches
// (after a hard reset, a dropped branch) are found. A double-click opens the commit history.
class GitReflogDialog : public ToolDialog
{
    Q_OBJECT
public:
    using DismissHandler = std::function<void()>;
    // Opens the reset dialog with `commitHash` preselected, centred over `browserWindow`;
    // `onDismiss` gets true when the dialog closes after a reset it carried out. Without one
    // set, the program's reset dialog opens. A callback: the browser takes back whether a reset was made.
    using ResetDialogOpener = std::function<void(const GitRepositoryPtr &repository, const QString &commitHash,
                                                 QWidget *browserWindow, std::function<void(bool)> onDismiss)>;

    static constexpr int entryLimit = 200;

    explicit GitReflogDialog(QWidget *parent = nullptr);

    // Opens a browser for `repository` in a window of its own, centred on `parentWindow` (on the
    // screen without one). The browser deletes itself once closed; `onDismiss` runs when it is
    // closed with Close or Escape and after a successful checkout.
    static GitReflogDialog *showWindow(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                       DismissHandler onDismiss);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    void setOnDismiss(DismissHandler handler) { m_onDismiss = std::move(handler); }
    void setResetDialogOpener(ResetDialogOpener opener) { m_resetDialogOpener = std::move(opener); }

    const QList<GitReflogEntry> &entries() const { return m_entries; }
    const QList<GitReflogEntry> &filteredEntries() const { return m_filteredEntries; }
    std::optional<GitReflogEntry::ActionType> currentFilter() const { return m_currentFilter; }
    std::optional<GitReflogEntry> selectedEntry() const;

    QSplitter *splitView() const { return m_splitView; }
    QTableWidget *reflogTableView() const { return m_reflogTableView; }
    QPlainTextEdit *detailsTextView() const { return m_detailsTextView; }
    QLineEdit *searchField() const { return m_searchField; }
    QComboBox *filterPopup() const { return m_filterPopup; }
    QPushButton *checkoutButton() const { return m_checkoutButton; }
    QPushButton *resetButton() const { return m_resetButton; }
    QPushButton *createBranchButton() const { return m_createBranchButton; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QWidget *progressIndicator() const { return m_progressIndicator; }

    QString dialogTitle() const override { return QStringLiteral("Reflog"); }
    int headerHeight() const override { return 60; }
    QSize preferredSize() const override { return {850, 550}; }
    int footerHeight() const override { return 50; }
    QList<QWidget *> makeHeaderControls() override;
    // Close and Escape: the opener hears of it, then the window closes.
    void cancelDialog(QObject *sender = nullptr) override;

    void loadEntries();
    void applyFilters();
    void updateStatusLabel();
    void updateButtons();
    void loadEntryDetails(const GitReflogEntry &entry);
    void showError(const QString &operation, const std::exception &error);
    void searchChanged();
    // `index` is the chosen item of the filter pop-up.
    void filterChanged(int index);
    void doubleClickedEntry();

    void checkoutEntry();
    void resetToEntry();
    void createBranchFromEntry();
    void performCheckout(const GitReflogEntry &entry);
    void performCreateBranch(const QString &name, const GitReflogEntry &entry);

    // The details text of an entry whose commit could not be read.
    static QString shortDetailsText(const GitReflogEntry &entry);
    // The entries of `entries` of kind `filter` (all without one) whose action, subject or
    // selector contains `search` or whose short hash begins with it, ignoring case.
    static QList<GitReflogEntry> filtered(const QList<GitReflogEntry> &entries,
                                          const std::optional<GitReflogEntry::ActionType> &filter, const QString &search);

signals:
    // A load of the entries ended (also with an error).
    void entriesLoaded();
    // The details pane shows the text for the selected entry.
    void detailsLoaded();
    // A checkout or branch creation ended and its alert was shown.
    void entryActionFinished();

protected:
    void setupContent() override;

private:
    void setupSplitView();
    QWidget *makeTablePane();
    QWidget *makeDetailsPane();
    void setupFooter();
    void fillTable();
    void selectionChanged();
    void beginAction(const QString &text);
    void endAction();

    GitRepositoryPtr m_repository;
    QList<GitReflogEntry> m_entries;
    QList<GitReflogEntry> m_filteredEntries;
    QPointer<QWidget> m_parentWindow;
    DismissHandler m_onDismiss;
    ResetDialogOpener m_resetDialogOpener;
    QSplitter *m_splitView = nullptr;
    QTableWidget *m_reflogTableView = nullptr;
    QPlainTextEdit *m_detailsTextView = nullptr;
    QLineEdit *m_searchField = nullptr;
    QComboBox *m_filterPopup = nullptr;
    QPushButton *m_checkoutButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_createBranchButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_progressIndicator = nullptr;
    std::optional<GitReflogEntry::ActionType> m_currentFilter;
    // Bumped by each details request: an answer for an earlier selection is dropped.
    quint64 m_detailsGeneration = 0;
};
