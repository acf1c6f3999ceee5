#pragma once

#include "git/GitFileDiff.h"
#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"

#include <QList>
#include <QWidget>

#include <exception>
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
// unstaging that hunk.
class DiffViewController : public QWidget
{
    Q_OBJECT
public:
    enum class DiffDisplayMode { unified, sideBySide };
    enum class DiffSourceType { workingTree, staged };
    struct HunkRange {
        int hunkIndex = 0;
        int start = 0;  // character position of the hunk's header line in the unified text
        int length = 0;
    };

    explicit DiffViewController(QWidget *parent = nullptr);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    void setShowStagingControls(bool show) { m_showStagingControls = show; }
    std::function<void()> onCommitRequested;

    void showDiff(const GitFileStatusEntry &entry);
    void showDiffFromSource(const GitFileStatusEntry &entry, DiffSourceType source);
    void clearDiff();
    void loadDiff(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository, DiffSourceType source);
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

    DiffSourceType diffSourceType() const { return m_diffSourceType; }
    DiffDisplayMode displayMode() const { return m_displayMode; }
    const std::optional<GitFileDiff> &currentDiff() const { return m_currentDiff; }
    const QList<HunkRange> &hunkRanges() const { return m_hunkRanges; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QPlainTextEdit *diffTextView() const { return m_diffTextView; }
    QPlainTextEdit *leftTextView() const { return m_leftTextView; }
    QPlainTextEdit *rightTextView() const { return m_rightTextView; }
    QPushButton *hunkActionButton() const { return m_hunkActionButton; }
    QPushButton *commitButton() const { return m_commitButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void renderUnifiedDiff(const GitFileDiff &diff);
    void renderSideBySideDiff(const GitFileDiff &diff);
    void render();
    void updateHunkActionButton();
    void updateCommitButton();
    void refreshAfterHunkOperation();
    void showHunkActionError(const std::exception &error);
    void showHunkActionFeedback(const QString &message);
    void showAllTexts(const QString &unified, const QString &sides);

    GitRepositoryPtr m_repository;
    std::optional<GitFileStatusEntry> m_currentFile;
    std::optional<GitFileDiff> m_currentDiff;
    QList<HunkRange> m_hunkRanges;
    bool m_showStagingControls = true;
    DiffDisplayMode m_displayMode = DiffDisplayMode::unified;
    DiffSourceType m_diffSourceType = DiffSourceType::workingTree;
    bool m_isSyncingScroll = false;

    QLabel *m_titleLabel = nullptr;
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
