#pragma once

#include "git/GitDiffSideSizes.h"
#include "git/GitFileDiff.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "gitviews/DiffListing.h"

#include <QList>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTextDocument;
class QWidget;

// The changes of one file: unstaged (index against working tree) or staged (HEAD against index),
// as one unified listing or two columns side by side, with a click on a hunk's header staging or
// unstaging that hunk. A conflicted file shows git's combined diff, a binary file the sizes of
// its two sides, and a file larger than the threshold waits for "Show anyway".
//
// Computing and rendering a diff, and applying a hunk, run on the thread pool one job at a time
// in the order asked; the viewer is busy meanwhile (hunk actions do nothing) and shows each
// outcome when it arrives. Of several loads asked for in a row only the last is computed.
class DiffView : public QWidget
{
    Q_OBJECT
public:
    enum class DiffDisplayMode { unified, sideBySide };
    enum class DiffSourceType { workingTree, staged };
    using HunkRange = DiffListing::HunkRange;

    // Files whose larger side exceeds this many bytes are compared only when asked.
    static constexpr qint64 defaultLargeFileThreshold = 16 * 1024 * 1024;

    explicit DiffView(QWidget *parent = nullptr);
    ~DiffView() override;

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    void setShowStagingControls(bool show) { m_showStagingControls = show; }
    bool showStagingControls() const { return m_showStagingControls; }
    void setLargeFileThreshold(qint64 bytes) { m_largeFileThreshold = bytes; }

    void showDiff(const GitFileStatusEntry &entry);
    void showDiffFromSource(const GitFileStatusEntry &entry, DiffSourceType source);
    void clearDiff();
    void loadDiff(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository, DiffSourceType source);
    // Computes the diff that was held back for the file's size.
    void showAnyway();
    void setDisplayMode(DiffDisplayMode mode);

    void stageHunk(int index);
    void unstageHunk(int index);
    void stageOrUnstageAllHunks();
    // Asks first; discards from the working tree only.
    void discardHunk(int index);
    // The menu of the unified listing at character `position`.
    QMenu *contextMenuAt(int position);
    // A click at character `position` of the unified text: the hunk whose header holds it is
    // staged (or unstaged, for the staged diff).
    void clickAt(int position);
    void requestCommit();

    // Work queued or running.
    bool isBusy() const { return m_running || !m_jobs.empty(); }
    DiffSourceType diffSourceType() const { return m_diffSourceType; }
    DiffDisplayMode displayMode() const { return m_displayMode; }
    const std::optional<GitFileStatusEntry> &currentFile() const { return m_currentFile; }
    const std::optional<GitFileDiff> &currentDiff() const { return m_currentDiff; }
    const QList<HunkRange> &hunkRanges() const { return m_hunkRanges; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QPlainTextEdit *diffTextView() const { return m_diffTextView; }
    QPlainTextEdit *leftTextView() const { return m_leftTextView; }
    QPlainTextEdit *rightTextView() const { return m_rightTextView; }
    QLabel *leftHeaderLabel() const { return m_leftHeaderLabel; }
    QLabel *rightHeaderLabel() const { return m_rightHeaderLabel; }
    QPushButton *hunkActionButton() const { return m_hunkActionButton; }
    QPushButton *commitButton() const { return m_commitButton; }
    QPushButton *showAnywayButton() const { return m_showAnywayButton; }

    // What a load found; computed on a worker.
    struct Loaded {
        enum class Kind { diff, noChanges, error, tooLarge, binary, conflict };
        Kind kind = Kind::noChanges;
        std::optional<GitFileDiff> diff;
        QString error;
        GitDiffSideSizes sizes;
        DiffListing::Unified unified;
        DiffListing::SideBySide sideBySide;
        DiffListing::DocumentPtr combined;
        std::optional<int> stagedCount; // none: unknown, or not asked for
    };

signals:
    // The outcome of a load, a hunk action or a change of mode is on screen.
    void diffShown();
    void busyChanged(bool busy);
    // "Commit" was pressed beside the staged hunks.
    void commitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct LoadRequest;
    struct HunkOutcome;
    struct Job {
        bool isLoad = false;
        std::function<void()> start;
    };

    LoadRequest request(const GitFileStatusEntry &entry, DiffSourceType source, bool force) const;
    static Loaded compute(const LoadRequest &request);
    static Loaded render(const GitFileDiff &diff, DiffSourceType source, DiffDisplayMode mode,
                         const DiffListing::Styles &styles);
    void enqueue(bool isLoad, std::function<void()> start);
    void jobFinished();
    void setBusy(bool busy);
    void showLoaded(const Loaded &loaded);
    void showListing(const Loaded &loaded);
    void render();
    // Runs a hunk action on the worker and, when it worked, reads the file's state afresh there.
    void runHunkAction(std::function<void()> action, const QString &feedback);
    void finishHunkAction(const HunkOutcome &outcome);
    void updateHunkActionButton();
    void updateCommitButton(std::optional<int> stagedCount);
    void showHunkActionError(const QString &description);
    void showHunkActionFeedback(const QString &message);
    void showAllTexts(const QString &unified, const QString &sides);
    bool canActOnHunk(int index) const;

    GitRepositoryPtr m_repository;
    std::optional<GitFileStatusEntry> m_currentFile;
    std::optional<GitFileDiff> m_currentDiff;
    QList<HunkRange> m_hunkRanges;
    bool m_showStagingControls = true;
    DiffDisplayMode m_displayMode = DiffDisplayMode::unified;
    DiffSourceType m_diffSourceType = DiffSourceType::workingTree;
    bool m_isSyncingScroll = false;
    qint64 m_largeFileThreshold = defaultLargeFileThreshold;

    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_wasBusy = false;
    quint64 m_generation = 0; // a result of an earlier generation is not shown

    QLabel *m_titleLabel = nullptr;
    QPushButton *m_showAnywayButton = nullptr;
    QPushButton *m_commitButton = nullptr;
    QPushButton *m_hunkActionButton = nullptr;
    QTabBar *m_modeSelector = nullptr;
    QPlainTextEdit *m_diffTextView = nullptr;
    QWidget *m_sideBySideContainer = nullptr;
    QLabel *m_leftHeaderLabel = nullptr;
    QLabel *m_rightHeaderLabel = nullptr;
    QPlainTextEdit *m_leftTextView = nullptr;
    QPlainTextEdit *m_rightTextView = nullptr;
};
