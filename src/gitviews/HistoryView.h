#pragma once

#include "git/GitCommit.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QWidget>

#include <exception>
#include <functional>
#include <atomic>
#include <memory>
#include <optional>

class HistoryCommitModel;
class HistoryPageReader;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;
class QSplitter;
class QTableView;
class QToolButton;

// The commit log of a repository, or of one file in it: a table with a graph column, loaded page by
// page in the background as the user scrolls, a search over the loaded commits, a details pane, and
// actions on one commit from the row's context menu.
class HistoryView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int pageSize = 50;

    explicit HistoryView(QWidget *parent = nullptr);
    ~HistoryView() override;

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    // An absolute file path as the file system's bytes; none shows the history of the whole
    // repository.
    void setFilePath(const std::optional<QByteArray> &filePath) { m_filePath = filePath; }
    std::optional<QByteArray> filePath() const { return m_filePath; }

    const QList<GitCommit> &commits() const { return m_commits; }
    const QList<GitCommit> &filteredCommits() const;
    std::optional<GitCommit> selectedCommit() const { return m_selectedCommit; }
    bool isLoadingData() const { return m_isLoadingData; }
    bool hasMoreCommits() const { return m_hasMoreCommits; }
    QMap<int, QString> laneBranchNames() const;
    const QHash<QString, QStringList> &commitBranches() const { return m_commitBranches; }
    static QList<QColor> branchColors();

    QLabel *titleLabel() const { return m_titleLabel; }
    QLineEdit *searchField() const { return m_searchField; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QTableView *commitTableView() const { return m_commitTableView; }
    QPlainTextEdit *detailsTextView() const { return m_detailsTextView; }
    QPushButton *showAllButton() const { return m_showAllButton; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QProgressBar *loadingIndicator() const { return m_loadingIndicator; }

    // The first page (append off: replaces the list) or the next one, read in the background.
    void loadCommits(bool append = false);
    void applySearchFilter();
    void buildCommitBranchMap();
    void assignLaneBranchNames();
    void updateStatusLabel();
    void showCommitDetails(const std::optional<GitCommit> &commit);

    void searchCommits();
    void refreshHistory();
    // The table scrolled: near its end, the next page is asked for.
    void scrollViewDidScroll();

    // The context menu of `row` (which it selects first); null outside the list.
    QMenu *contextMenuForRow(int row);
    void copyCommitHash();
    void copyShortHash();
    void createBranchFromCommit();
    void createTagFromCommit();
    void cherryPickCommit();
    void revertCommit();

    // A cherry-pick, revert or new branch or tag is running on a worker; the actions that
    // change the repository are off until it ends.
    bool isRunningOperation() const { return m_operationRunning; }

    void showError(const std::exception &error, const QString &operation);
    void showError(std::exception_ptr failure, const QString &operation);
    void showSuccess(const QString &message);

signals:
    // A page (or a failure) has been applied.
    void commitsLoaded();
    // While the first page waits for git's walk, the footer says how many commits it has read.
    void walkProgressShown(qint64 commitsRead);
    // The details pane received the full message and statistics of the selected commit.
    void detailsLoaded();
    // The hash of a row was clicked and the view opened that commit's changes in a window of
    // their own (CommitDiffView); for observers, nobody needs to open anything.
    void commitDiffRequested(const GitCommit &commit, const GitRepositoryPtr &repository);

private:
    void setupHeaderAndFooter();
    void setupSplitView();
    void setupCommitTable();
    void setupDetailsPane();
    void setupStatusLabel();
    void setLoading(bool loading);
    void pageArrived(quint64 generation, bool append, const QList<GitCommit> &page);
    void pageFailed(quint64 generation, const QString &description);
    // Counts the walk the first page waits for and says so in the footer (see walkProgressShown).
    void startWalkCount(quint64 generation);
    void stopWalkCount();
    void showWalkCount(quint64 generation, qint64 commitsRead);
    void tableSelectionDidChange();
    void hashButtonClicked(const GitCommit &commit);
    void createRefFromCommit(bool branch);
    // Runs `work` on a worker, the indicator on meanwhile; `done` gets its failure, if any, on
    // the GUI thread while the view lives.
    void runOperation(std::function<void()> work, std::function<void(std::exception_ptr)> done);
    static QString describeFailure(std::exception_ptr failure);
    // What a cherry-pick or revert that made no commit tells the user.
    void showUnfinished(const CherryPickResult &result, const QString &operation);
    QString detailsText(const GitCommit &commit, const QString &message) const;

    GitRepositoryPtr m_repository;
    std::optional<QByteArray> m_filePath;
    QList<GitCommit> m_commits;
    std::optional<GitCommit> m_selectedCommit;
    bool m_isLoadingData = false;
    bool m_operationRunning = false;
    bool m_hasMoreCommits = true;
    QHash<QString, QStringList> m_commitBranches;
    // Bumped by every first-page load: a page read for an older list is dropped.
    quint64 m_loadGeneration = 0;
    // The reader of the current list; a first-page load starts a new one.
    std::shared_ptr<HistoryPageReader> m_reader;
    // Set to stop the count of a walk shown while the first page waits for it.
    std::shared_ptr<std::atomic<bool>> m_walkCountStopped;

    HistoryCommitModel *m_model = nullptr;
    QWidget *m_headerView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_contentContainer = nullptr;
    QWidget *m_footerView = nullptr;
    QProgressBar *m_loadingIndicator = nullptr;
    QSplitter *m_splitView = nullptr;
    QTableView *m_commitTableView = nullptr;
    QPlainTextEdit *m_detailsTextView = nullptr;
    // Shown under the details when the message was cut; brings the rest.
    QPushButton *m_showAllButton = nullptr;
    // The number of the newest selection whose details are read; older reads end themselves.
    std::shared_ptr<std::atomic<quint64>> m_detailsSelection = std::make_shared<std::atomic<quint64>>(0);
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QLabel *m_statusLabel = nullptr;
};
