#pragma once

#include "git/GitCommit.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"
#include "platform/ui/DialogViewController.h"

#include <QColor>
#include <QFuture>
#include <QHash>
#include <QList>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableWidget;
class QToolButton;

// The "Git Blame" window of one file: a gutter with each line's commit (short hash, author, date,
// line number, tinted per commit) beside the read-only text. The text can be searched, a line's
// commit shown with "Blame at Parent" to step to the file as it was just before that commit, and
// Back returns through the states visited. Blame runs away from the GUI thread; of overlapping
// loads the one asked for last is shown.
class GitBlameViewController : public DialogViewController
{
    Q_OBJECT
public:
    struct HistoryEntry {
        QString commitHash; // "HEAD" for the file as it is now
        QString filePath;
        friend bool operator==(const HistoryEntry &, const HistoryEntry &) = default;
    };

    explicit GitBlameViewController(QWidget *parent = nullptr);

    // Opens a further window on `filePath` (absolute) of `repository`, centred over
    // `parentWindow`'s window, and starts the first load. The window owns itself.
    static GitBlameViewController *showWindow(const QString &filePath, const GitRepositoryPtr &repository,
                                              QWidget *parentWindow = nullptr);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    // Sets the file (absolute) and its path relative to the working folder.
    void setFile(const QString &fileURL);
    QString fileURL() const { return m_fileURL; }
    QString filePath() const { return m_filePath; }

    const QList<GitHistoryManager::BlameLine> &blameLines() const { return m_blameLines; }
    const QHash<QString, QColor> &commitColors() const { return m_commitColors; }
    std::optional<int> selectedLineIndex() const { return m_selectedLineIndex; }
    const QList<HistoryEntry> &commitHistory() const { return m_commitHistory; }
    int historyIndex() const { return m_historyIndex; }
    bool isLoading() const { return m_loads > 0; }

    QSplitter *splitView() const { return m_splitView; }
    QTableWidget *blameGutterTableView() const { return m_blameGutterTableView; }
    QPlainTextEdit *contentTextView() const { return m_contentTextView; }
    QLabel *filePathLabel() const { return m_filePathLabel; }
    QLabel *lineCountLabel() const { return m_lineCountLabel; }
    QToolButton *backButton() const { return m_backButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QLineEdit *searchField() const { return m_searchField; }

    QString dialogTitle() const override { return QStringLiteral("Git Blame"); }
    QSize preferredSize() const override { return {900, 600}; }
    int footerHeight() const override { return 28; }
    QList<QWidget *> makeHeaderControls() override;

    void loadBlame();
    void loadBlameAtCommit(const QString &commitHash);
    void refresh() { loadBlame(); }
    void goBack();
    void searchChanged();
    // The commit's details in an alert; "Blame at Parent" steps to its first parent.
    void showCommitDetails(const QString &commitHash);
    // The ranges (start, length) of the text view that the search has highlighted.
    QList<std::pair<int, int>> highlightedRanges() const;

    // Colours of `count` commits: hues evenly spaced from 0, pale and bright.
    static QColor commitColor(int index, int count);

protected:
    void setupContent() override;

private:
    void setupSplitView();
    void setupFooter();
    void assignCommitColors();
    void updateBlameDisplay();
    void pushHistory(const QString &commitHash, const QString &path);
    void updateBackButton();
    void gutterSelectionChanged();
    void gutterScrolled();
    void showBlameError(const QString &message);
    // Ends a load and shows its lines, unless a later load was asked for since (generation) or
    // it failed (the error is shown); true when the lines are shown.
    bool showLoadedLines(QFuture<QList<GitHistoryManager::BlameLine>> &finished, quint64 generation);
    void beginLoad();
    void endLoad();

    GitRepositoryPtr m_repository;
    QString m_filePath;
    QString m_fileURL;
    QList<GitHistoryManager::BlameLine> m_blameLines;
    QHash<QString, QColor> m_commitColors;
    std::optional<int> m_selectedLineIndex;
    QList<HistoryEntry> m_commitHistory;
    int m_historyIndex = -1;
    int m_loads = 0;
    quint64 m_loadGeneration = 0;

    QSplitter *m_splitView = nullptr;
    QTableWidget *m_blameGutterTableView = nullptr;
    QPlainTextEdit *m_contentTextView = nullptr;
    QLabel *m_filePathLabel = nullptr;
    QLabel *m_lineCountLabel = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QLineEdit *m_searchField = nullptr;
};
