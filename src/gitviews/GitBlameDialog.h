#pragma once

#include "git/GitBlameReader.h"
#include "git/GitCommit.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"
#include "gitviews/DiffListing.h"
#include "platform/ui/ToolDialog.h"

#include <QColor>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

class BlameGutterView;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QToolButton;

// The "Git Blame" window of one file: a gutter with each line's commit (short hash, author, date,
// line number, tinted per commit) beside the read-only text. The text can be searched, a line's
// commit shown with "Blame at Parent" to step to the file as it was just before that commit, and
// Back returns through the states visited. Blame runs away from the GUI thread and is parsed
// there too; its lines reach the window in pieces, added between the user's events, so a blame
// of a million lines shows its first lines as soon as git is done and the window answers
// throughout. Of overlapping loads the one asked for last is shown; closing the window ends git.
class GitBlameDialog : public ToolDialog
{
    Q_OBJECT
public:
    struct HistoryEntry {
        QString commitHash; // "HEAD" for the file as it is now
        QString filePath;
        friend bool operator==(const HistoryEntry &, const HistoryEntry &) = default;
    };

    explicit GitBlameDialog(QWidget *parent = nullptr);
    ~GitBlameDialog() override;

    // Opens a further window on `filePath` (absolute, the file system's bytes) of `repository`,
    // centred over `parentWindow`'s window, and starts the first load. The window owns itself.
    static GitBlameDialog *showWindow(const QByteArray &filePath, const GitRepositoryPtr &repository,
                                      QWidget *parentWindow = nullptr);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    // Sets the file (absolute, the file system's bytes) and its path relative to the working
    // folder, which git is given as those bytes.
    void setFile(const QByteArray &filePath);
    // The relative path as shown (a byte that is not UTF-8 as "\xFF").
    QString filePath() const { return m_filePath; }
    QByteArray nativeFilePath() const { return m_nativePath; }

    // The lines on show, made from the gutter's records and the text (for inspection; the window
    // itself keeps one compact record per line).
    QList<GitHistoryManager::BlameLine> blameLines() const;
    qsizetype lineCount() const;
    const QHash<QString, QColor> &commitColors() const { return m_commitColors; }
    std::optional<int> selectedLineIndex() const { return m_selectedLineIndex; }
    const QList<HistoryEntry> &commitHistory() const { return m_commitHistory; }
    int historyIndex() const { return m_historyIndex; }
    bool isLoading() const { return m_streaming || m_lookups > 0; }

    QSplitter *splitView() const { return m_splitView; }
    BlameGutterView *blameGutterView() const { return m_blameGutterView; }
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

signals:
    // A piece of a load's lines is on screen (the first one: the window's first paint of it).
    void linesShown(qsizetype lineCount);
    // A load has ended, shown or failed.
    void loadFinished();

private:
    // A piece of a load, on its way from the worker.
    struct Piece {
        quint64 generation = 0;
        QList<GitBlameReader::Origin> newOrigins;
        QList<GitBlameReader::Line> lines;
        QString text; // the lines' texts joined with line feeds
        // Origins for lines already shown (the working file's text comes before its blame).
        QList<GitBlameReader::Range> ranges;
        // The whole text of a long working file, laid out on the worker: it replaces the first
        // lines shown, and `lines` then holds the rows after those.
        DiffListing::DocumentPtr document;
        int linesPerBlock = 1; // of `document`: see BlameGutterView::setLinesPerBlock
        // The commits git's output described, in the piece that knows them (the last one when
        // git's output is read as it arrives); the file's lines, in the first piece when known.
        qsizetype describedCommits = -1;
        qsizetype totalLines = -1;
        bool last = false;
        std::optional<QString> error;
    };
    struct Stream;

    void setupSplitView();
    void setupFooter();
    void assignCommitColors(bool exact);
    void pushHistory(const QString &commitHash, const QString &path);
    void updateBackButton();
    void gutterSelectionChanged(qsizetype row);
    void showBlameError(const QString &message);
    // Starts a load of the file at `revision` (the working file when none); `shown` runs once
    // its last line is on screen.
    void startLoad(const std::optional<QString> &revision, std::function<void()> shown);
    // The working file's text at once, then its blame: true when it could be read as a file.
    static bool streamWorkingFile(const std::shared_ptr<Stream> &state, const GitRepositoryPtr &repository,
                                  const QByteArray &path);
    static void stream(const std::shared_ptr<Stream> &state, const GitRepositoryPtr &repository, const QByteArray &path,
                       const std::optional<QString> &revision);
    void receive(Piece piece);
    void fill();
    void apply(Piece &piece);
    void updateLoading();
    // Gives each block of a text of several lines a block its true count of lines, which its
    // view reads for the scroll range before it has laid the block out.
    void countBlockLines();
    // The text's start and end of line `row`.
    std::pair<int, int> lineSpan(qsizetype row) const;

    GitRepositoryPtr m_repository;
    QString m_filePath;
    QByteArray m_nativePath;
    QString m_fileName; // the file's own name as shown
    QHash<QString, QColor> m_commitColors;
    std::optional<int> m_selectedLineIndex;
    QList<HistoryEntry> m_commitHistory;
    int m_historyIndex = -1;

    // The load in progress: its generation, the pieces waiting for the GUI thread, and what runs
    // when it is all on screen.
    std::shared_ptr<Stream> m_stream;
    quint64 m_loadGeneration = 0;
    bool m_streaming = false;
    bool m_started = false; // the current load's first piece replaced the lines before it
    qsizetype m_describedCommits = 0;
    std::deque<Piece> m_pending;
    std::function<void()> m_onShown;
    QTimer m_fillTimer;
    QTimer m_searchTimer;
    int m_lookups = 0;
    // The first line in sight while every block has its true count of lines: a new width makes
    // the view count each block as one line until the counts are given again, and the text is
    // put back there then.
    int m_topLine = 0;

    QSplitter *m_splitView = nullptr;
    BlameGutterView *m_blameGutterView = nullptr;
    QPlainTextEdit *m_contentTextView = nullptr;
    QLabel *m_filePathLabel = nullptr;
    QLabel *m_lineCountLabel = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QLineEdit *m_searchField = nullptr;
};
