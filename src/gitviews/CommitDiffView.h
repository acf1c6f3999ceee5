#pragma once

#include "git/GitCommit.h"
#include "git/GitFileDiff.h"
#include "git/GitRepository.h"
#include "gitviews/CommitMessageText.h"
#include "gitviews/DiffDisplayMode.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTableWidget;

// Everything one commit changed: the changed files with their status and line counts on the
// left, the selected file's diff on the right, side by side (old left, new right, scrolled
// together) or as one unified listing. The diff is computed on the thread pool; an answer for
// a controller that is gone is dropped. Each file is rendered once into a document of its own
// that the text view then takes over whole, so a large diff is laid out a single time; a large
// file's documents are built on the thread pool, and a newer choice of file or mode stops them.
class CommitDiffView : public QWidget
{
    Q_OBJECT
public:
    // The window that shows a commit's changes, by who opens it.
    enum class WindowKind {
        // From the history: "Changes in <short hash>: <summary>", 1100 x 700, at least 800 x 500.
        history,
        // From the status bar's recent commits: "Commit: <short hash> - <summary>", 900 x 600,
        // at least 540 x 360.
        statusBar,
    };

    explicit CommitDiffView(QWidget *parent = nullptr);
    ~CommitDiffView() override;

    // Opens a window of its own for `commit`, centred over `opener`'s window (on the screen
    // without one), and brings it to the front. The window deletes itself when closed.
    static CommitDiffView *openWindow(const GitCommit &commit, const GitRepositoryPtr &repository,
                                      WindowKind kind, QWidget *opener);
    static QString windowTitle(const GitCommit &commit, WindowKind kind);

    // Stores both; loads the diff now when the view is shown already, else when it is first shown.
    void configure(const GitCommit &commit, const GitRepositoryPtr &repository);
    // Computes the commit's diff in the background; nothing without a commit and repository.
    void loadDiff();

    const std::optional<GitCommit> &commit() const { return m_commit; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    const QList<GitFileDiff> &diffFiles() const { return m_diffFiles; }
    DiffDisplayMode displayMode() const { return m_displayMode; }
    // Switches the way the selected file is shown and renders it again.
    void setDisplayMode(DiffDisplayMode mode);
    // Shows file `row` of diffFiles in the current mode (nothing for a row outside it).
    void selectFile(int row);
    // The row shown, or -1.
    int selectedRow() const;

    // The renderings, each replacing its views' whole contents at once, whatever the file's size.
    void renderSideBySide(const GitFileDiff &file);
    void renderUnified(const GitFileDiff &file);
    void showCommitSummary(const QList<GitFileDiff> &files);
    // The summary again with the whole message, laid out on the thread pool ("Show all").
    void showWholeMessage();

    // "+12/-3": the file's added and deleted lines (end-of-file markers not counted).
    static QString statsText(const GitFileDiff &file);
    static int addedLines(const GitFileDiff &file);
    static int deletedLines(const GitFileDiff &file);
    // The summary as plain text (see showCommitSummary); `message` is the commit's full message,
    // of which the first `messageLimit` characters are shown (negative: all of it).
    static QString summaryText(const std::optional<GitCommit> &commit, const QString &message,
                               const QList<GitFileDiff> &files,
                               qsizetype messageLimit = CommitMessageText::previewLimit);

    QLabel *summaryLabel() const { return m_summaryLabel; }
    QTabBar *modeSelector() const { return m_modeSelector; }
    QSplitter *splitView() const { return m_splitView; }
    QTableWidget *fileListTableView() const { return m_fileListTableView; }
    QSplitter *diffSplitView() const { return m_diffSplitView; }
    QPlainTextEdit *leftTextView() const { return m_leftTextView; }
    QPlainTextEdit *rightTextView() const { return m_rightTextView; }
    QPlainTextEdit *unifiedTextView() const { return m_unifiedTextView; }
    // Beneath the summary while its message is cut.
    QPushButton *showAllButton() const { return m_showAllButton; }

signals:
    // The diff was loaded (or failed) and shown.
    void diffLoaded();
    // The selected file's diff is in the text views (a large file's some time after it was chosen).
    void fileShown();
    // "Show all" has put the whole message in the summary.
    void wholeMessageShown();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupToolbar();
    void setupSplitView();
    void setupFileList();
    void setupDiffViews();
    void setupScrollSync();
    QWidget *makePaneHeader(const QString &caption, const QColor &color, QWidget *parent);
    void diffArrived(const QList<GitFileDiff> &files, const QString &message);
    void diffFailed(const QString &description);
    void fillFileList();
    void renderSelected();
    // The left view no longer shows the summary (a file, an error): nothing to show all of.
    void leaveSummary();
    // Renders `file` in `mode`: at once, or a large file on the thread pool.
    void render(const GitFileDiff &file, DiffDisplayMode mode);
    void stopBackgroundRendering();
    void placeDividers();

    std::optional<GitCommit> m_commit;
    GitRepositoryPtr m_repository;
    // Set to stop the load under way (a newer one started, or the view went).
    std::shared_ptr<std::atomic<bool>> m_loadCancelled;
    // Set to stop the rendering under way on the thread pool.
    std::shared_ptr<std::atomic<bool>> m_renderCancelled;
    QList<GitFileDiff> m_diffFiles;
    // The commit's whole message as read with its diff.
    QString m_message;
    DiffDisplayMode m_displayMode = DiffDisplayMode::sideBySide;
    bool m_isScrollSyncEnabled = true;
    bool m_loadWhenShown = false;
    bool m_needsInitialSplitViewLayout = true;
    bool m_needsInitialDiffLayout = true;

    QWidget *m_toolbar = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QTabBar *m_modeSelector = nullptr;
    QSplitter *m_splitView = nullptr;
    QTableWidget *m_fileListTableView = nullptr;
    QStackedWidget *m_diffContainer = nullptr;
    QSplitter *m_diffSplitView = nullptr;
    QPlainTextEdit *m_leftTextView = nullptr;
    QPlainTextEdit *m_rightTextView = nullptr;
    QPlainTextEdit *m_unifiedTextView = nullptr;
    QPushButton *m_showAllButton = nullptr;
};
