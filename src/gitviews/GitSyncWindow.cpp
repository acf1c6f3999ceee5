/*
 * Shows what separates the current branch from its counterpart on the remote, as incoming and
 * outgoing commits, and runs fetch, pull, push or both in sequence. A load goes from loadData
 * (status) through fetchAndLoadCommits to loadCommits, whose worker result showComparison puts in
 * the two commit lists. Those lists and m_branchMissingOnRemote then decide which buttons work.
 * Runs are bracketed by startOperation and stopSpinner through the shared m_busy flag, so a new
 * run starts only after the last has been stopped. Cancelling goes through m_cancelRequested and
 * m_cancelRun, and closing during a run hides the window until that run has ended.
 */
#include "gitviews/GitSyncWindow.h"

#include "gitviews/CommitMessageText.h"
#include "platform/VisibleName.h"

#include "git/DescribedError.h"
#include "git/GitAsync.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/IconTheme.h"
#include "platform/ui/ToolWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Passed to both history reads in compare. The counts in the pane titles and the status line are
// sizes of the lists read this way, so they tell how many commits are listed, not necessarily how
// many differ.
constexpr int HistoryLimit = 100;

// The secondary look uses a palette role instead of a fixed colour, so the label follows a change
// of theme.
QLabel *smallLabel(const QString &text, QWidget *parent, bool secondary)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

GitSyncWindow::GitSyncWindow(QWidget *parent) : ToolDialog(parent) {}

// Reuses the window already open for the same repository. The match is by git directory, not by
// pointer, so two repository objects for one folder lead to one window.
GitSyncWindow *GitSyncWindow::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                      CompletionHandler completion)
{
    const QString gitDirectory = repository ? repository->gitDirectory() : QString();
    // topLevelWidgets also lists hidden windows, which is how a window that closeEvent has hidden
    // while its run ends is found again.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *open = qobject_cast<GitSyncWindow *>(window);
        if (!open || !open->m_repository || open->m_repository->gitDirectory() != gitDirectory)
            continue;
        // Still ending the run it had when it was closed: it stays.
        open->m_closeWhenIdle = false;
        // Together with the cleared m_closeWhenIdle this undoes what closeEvent set up:
        // stopSpinner will no longer delete the window, and a later close will. The cancellation
        // already asked for stands, and its outcome appears in the footer.
        open->setAttribute(Qt::WA_DeleteOnClose);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // Created without a parent, so it is a top-level window that the search above can find. The
    // repository must be set before the window is presented, because loadData returns at once
    // without one.
    auto *dialog = new GitSyncWindow;
    dialog->setRepository(repository);
    dialog->setCompletionHandler(std::move(completion));
    presentToolWindow(dialog, parentWindow);
    return dialog;
}

QString GitSyncWindow::describe(const std::exception &error)
{
    return describeError(error);
}

// The refresh button must exist before setupContent runs, since the first load disables it through
// setControlsEnabled.
QList<QWidget *> GitSyncWindow::makeHeaderControls()
{
    m_refreshButton = new QPushButton;
    m_refreshButton->setIcon(IconTheme::preferSymbolic(QStringLiteral("view-refresh")));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    m_refreshButton->setAutoDefault(false);
    connect(m_refreshButton, &QPushButton::clicked, this, &GitSyncWindow::loadData);
    return {m_refreshButton};
}

// loadData comes last because it writes at once to the status label, the spinner and the buttons,
// and its results go to the branch label and both tables.
void GitSyncWindow::setupContent()
{
    setupBranchLabel();
    setupCommitPanes();
    setupFooter();
    loadData();
}

void GitSyncWindow::setupBranchLabel()
{
    m_branchLabel = smallLabel(QStringLiteral("Branch: Loading..."), headerView(), true);
    // smallLabel has set 9 points; the branch name is raised to 10 to read well beside the title.
    QFont font = m_branchLabel->font();
    font.setPointSize(10);
    m_branchLabel->setFont(font);
    // Right after the title, before the stretch that pushes the controls to the right.
    if (auto *header = qobject_cast<QHBoxLayout *>(headerView()->layout())) {
        // With the title at index 0 the gap goes to index 1 and the label to index 2. The spacing
        // is inserted first, so the label's index already counts it.
        const int title = header->indexOf(titleLabel());
        header->insertSpacing(title + 1, 12);
        header->insertWidget(title + 2, m_branchLabel, 0, Qt::AlignVCenter);
    }
}

void GitSyncWindow::setupCommitPanes()
{
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitView = new QSplitter(Qt::Horizontal, contentContainer());
    m_splitView->setHandleWidth(1);
    m_splitView->addWidget(makeCommitPane(QStringLiteral("Incoming (Pull)"), true));
    m_splitView->addWidget(makeCommitPane(QStringLiteral("Outgoing (Push)"), false));
    layout->addWidget(m_splitView);
}

// Builds one side of the splitter and stores its table and count label in the incoming or outgoing
// members. Both sides must have been built before updateCommitDisplay runs, as it fills the two
// together.
QWidget *GitSyncWindow::makeCommitPane(const QString &title, bool incoming)
{
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(5, 8, 5, 5);
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(5, 0, 0, 0);
    titleRow->setSpacing(5);
    auto *titleLabel = new QLabel(title);
    QFont font = titleLabel->font();
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    auto *countLabel = new QLabel(QStringLiteral("(0)"));
    countLabel->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(titleLabel);
    titleRow->addWidget(countLabel);
    titleRow->addStretch(1);

    auto *table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels({QStringLiteral("Hash"), QStringLiteral("Message"), QStringLiteral("Author")});
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(50);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->horizontalHeader()->setMinimumSectionSize(60);
    table->setColumnWidth(0, 70);
    table->setColumnWidth(2, 100);
    // The message takes what the hash and the author leave, so a narrow pane needs no scrolling.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The stretch belongs to the message column alone; a stretched last section would widen the
    // author column as well.
    table->horizontalHeader()->setStretchLastSection(false);
    column->addLayout(titleRow);
    column->addWidget(table, 1);

    (incoming ? m_incomingTableView : m_outgoingTableView) = table;
    (incoming ? m_incomingCountLabel : m_outgoingCountLabel) = countLabel;
    return pane;
}

void GitSyncWindow::setupFooter()
{
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    m_progressIndicator = ToolDialog::makeSpinner(footerView());
    m_statusLabel = smallLabel(QString(), footerView(), true);
    // Git's errors run to several long lines and have no alert here: the footer shows the first
    // line, cut at the buttons, and the tooltip the whole text, so the dialog keeps its size.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // One line of text high, measured after smallLabel has set the font, so the height fits the 9
    // point text.
    m_statusLabel->setFixedHeight(m_statusLabel->fontMetrics().height());
    // Aligned to the top so that the visible line is the first one. Centred vertically, a
    // five-line error would show its third line in this one-line label.
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const auto button = [this](const QString &title) {
        auto *made = new QPushButton(title, footerView());
        // Keeps these buttons from taking over the Enter key when focused; Sync All is made the
        // default below.
        made->setAutoDefault(false);
        return made;
    };
    m_cancelButton = button(QStringLiteral("Cancel"));
    m_pullButton = button(QStringLiteral("Pull"));
    m_pushButton = button(QStringLiteral("Push"));
    m_syncButton = button(QStringLiteral("Sync All"));
    m_syncButton->setDefault(true);
    footer->addWidget(m_progressIndicator);
    footer->addWidget(m_statusLabel, 1);
    footer->addWidget(m_cancelButton);
    footer->addWidget(m_pullButton);
    footer->addWidget(m_pushButton);
    footer->addWidget(m_syncButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &GitSyncWindow::cancelSyncDialog);
    connect(m_pullButton, &QPushButton::clicked, this, &GitSyncWindow::performPull);
    connect(m_pushButton, &QPushButton::clicked, this, &GitSyncWindow::performPush);
    connect(m_syncButton, &QPushButton::clicked, this, &GitSyncWindow::performSync);
}

// The tooltip gets the same text each time, so it never keeps an error that the label no longer
// shows.
void GitSyncWindow::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
}

// Starts a full reload: status for the branch name, then fetch, then comparison. The
// m_closeWhenIdle test matters after a successful pull, push or sync in a closed window:
// stopSpinner has then cleared m_busy and scheduled the deletion, and the reload that follows must
// not start git again.
void GitSyncWindow::loadData()
{
    if (!m_repository || m_busy || m_closeWhenIdle)
        return;
    startOperation(QStringLiteral("Fetching remote changes..."));
    // The worker gets its own copy of the pointer, so it reads no member of the window from
    // another thread.
    const GitRepositoryPtr repository = m_repository;
    HandBack::run<GitRepositoryStatus>(
        this, [repository] { return GitStatusManager::shared().getStatus(*repository); },
        [this](QFuture<GitRepositoryStatus> read) {
            GitRepositoryStatus status;
            try {
                // result() rethrows what the worker threw, so a failed status read ends the load
                // here, before any fetch.
                status = read.result();
            } catch (const std::exception &error) {
                stopSpinner();
                setStatus(QStringLiteral("Error: ") + describe(error));
                setControlsEnabled(true);
                return;
            }
            m_currentBranch = status.currentBranch;
            m_branchLabel->setText(QStringLiteral("Branch: ")
                                   + m_currentBranch.value_or(QStringLiteral("detached HEAD")));
            // The status read has no run stored in m_cancelRun, so Cancel can only set the flag
            // during it. Testing the flag here keeps the fetch from starting afterwards.
            if (m_cancelRequested) {
                stopSpinner();
                setStatus(QStringLiteral("Fetch cancelled"));
                setControlsEnabled(true);
                return;
            }
            fetchAndLoadCommits();
        });
}

void GitSyncWindow::fetchAndLoadCommits()
{
    if (!m_repository)
        return;
    // Coming from loadData the window is already busy. Calling startOperation again would clear
    // m_cancelRequested and lose a cancel request.
    if (!m_busy)
        startOperation(QStringLiteral("Fetching remote changes..."));
    const QFuture<FetchResult> fetching = GitOperationsManager().fetch(m_remoteName, m_repository, false);
    holdRun(fetching);
    whenGitRunEnds(this, fetching, [this](QFuture<FetchResult> fetched) {
        // The run is over, so there is nothing for Cancel to reach until the next holdRun. The
        // comparison that follows stores no run; Cancel during it only sets the flag.
        m_cancelRun = nullptr;
        // Cancellation is tested before result() is called, because a cancelled future may hold no
        // result to return.
        if (gitRunWasCancelled(fetched)) {
            stopSpinner();
            // What was fetched before is old news: no comparison is shown.
            m_incomingCommits.clear();
            m_outgoingCommits.clear();
            m_branchMissingOnRemote = false;
            updateCommitDisplay();
            setStatus(QStringLiteral("Fetch cancelled"));
            setControlsEnabled(true);
            return;
        }
        try {
            // Called only for the exception it rethrows; the value of a successful fetch is not
            // used.
            fetched.result();
        } catch (const std::exception &error) {
            stopSpinner();
            // Comparing with what was fetched before would show old news as the present state.
            m_incomingCommits.clear();
            m_outgoingCommits.clear();
            m_branchMissingOnRemote = false;
            updateCommitDisplay();
            setStatus(QStringLiteral("Error: ") + describe(error));
            setControlsEnabled(true);
            return;
        }
        loadCommits();
    });
}

// The current branch compared with its counterpart on the remote, read on a worker.
struct GitSyncWindow::Comparison {
    // While this is false both lists are empty because nothing was compared, not because the
    // branches agree. showComparison therefore tests it first.
    bool onRemote = false;
    QList<GitCommit> incoming;
    QList<GitCommit> outgoing;
};

// Runs on the worker, so all it needs comes in as arguments. For branch main and tracking
// origin/main, "main..origin/main" gives the commits only the remote has (incoming), and
// "origin/main..main" those only the local branch has (outgoing).
GitSyncWindow::Comparison GitSyncWindow::compare(const GitRepositoryPtr &repository,
                                                                 const QString &branch, const QString &tracking)
{
    Comparison comparison;
    // Looks for the full reference name, such as refs/remotes/origin/main, so a local branch that
    // happens to be called origin/main does not count.
    for (const GitBranch &remoteBranch : repository->remoteBranches())
        comparison.onRemote = comparison.onRemote || remoteBranch.fullName == QStringLiteral("refs/remotes/") + tracking;
    if (!comparison.onRemote)
        return comparison;
    const GitHistoryManager history;
    comparison.incoming = history.commitHistory(*repository, branch + QStringLiteral("..") + tracking, HistoryLimit, 0);
    comparison.outgoing = history.commitHistory(*repository, tracking + QStringLiteral("..") + branch, HistoryLimit, 0);
    return comparison;
}

void GitSyncWindow::loadCommits()
{
    // Reset before each comparison. performPush and syncPush hand this flag to push, so a value
    // left from another branch would go along with the wrong push.
    m_branchMissingOnRemote = false;
    if (!m_currentBranch) {
        stopSpinner();
        m_incomingCommits.clear();
        m_outgoingCommits.clear();
        updateCommitDisplay();
        setStatus(QStringLiteral("No branch is checked out (detached HEAD): nothing to compare"));
        setControlsEnabled(true);
        return;
    }
    const QString branch = *m_currentBranch;
    // Made from the remote's name and the local branch name, not from the branch's configured
    // upstream: branch feature/x on origin is compared with origin/feature/x.
    const QString tracking = m_remoteName + QLatin1Char('/') + branch;
    const GitRepositoryPtr repository = m_repository;
    HandBack::run<Comparison>(
        this, [repository, branch, tracking] { return compare(repository, branch, tracking); },
        [this, branch](QFuture<Comparison> compared) {
            // The order counts: stopSpinner ends the busy state, showComparison stores the new
            // lists, and only then are the buttons set from them.
            stopSpinner();
            showComparison(compared, branch);
            setControlsEnabled(true);
        });
}

// Turns the worker's result into lists, tables and status text. It leaves the busy state and the
// buttons to its caller, so its early returns need no clean-up of their own.
void GitSyncWindow::showComparison(QFuture<Comparison> compared, const QString &branch)
{
    Comparison comparison;
    try {
        comparison = compared.result();
    } catch (const std::exception &error) {
        setStatus(QStringLiteral("Error loading commits: ") + describe(error));
        return;
    }
    if (!comparison.onRemote) {
        // The ranges would come out empty and read as "in sync".
        m_branchMissingOnRemote = true;
        m_incomingCommits.clear();
        m_outgoingCommits.clear();
        updateCommitDisplay();
        setStatus(QStringLiteral("Branch '") + branch + QStringLiteral("' is not on ") + m_remoteName
                  + QStringLiteral(": Push publishes it and tracks it"));
        return;
    }
    m_incomingCommits = comparison.incoming;
    m_outgoingCommits = comparison.outgoing;
    updateCommitDisplay();
    // Three incoming and two outgoing commits read "3 to pull, 2 to push". A side without commits
    // is left out, and with both empty the text says the branch is in sync.
    QStringList parts;
    if (!m_incomingCommits.isEmpty())
        parts << QString::number(m_incomingCommits.size()) + QStringLiteral(" to pull");
    if (!m_outgoingCommits.isEmpty())
        parts << QString::number(m_outgoingCommits.size()) + QStringLiteral(" to push");
    setStatus(parts.isEmpty() ? QStringLiteral("Already in sync with ") + m_remoteName : parts.join(QStringLiteral(", ")));
}

// Replaces the whole content of one table. The table takes ownership of each item given to setItem
// and deletes the old ones in clearContents.
void GitSyncWindow::fillTable(QTableWidget *table, const QList<GitCommit> &commits)
{
    table->clearContents();
    table->setRowCount(int(commits.size()));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (int row = 0; row < commits.size(); ++row) {
        const GitCommit &commit = commits.at(row);
        auto *hash = new QTableWidgetItem(commit.shortHash);
        hash->setFont(mono);
        auto *author = new QTableWidgetItem(VisibleName::of(commit.author.name));
        author->setForeground(secondary);
        table->setItem(row, 0, hash);
        table->setItem(row, 1, new QTableWidgetItem(VisibleName::of(CommitMessageText::subject(commit.summary()))));
        table->setItem(row, 2, author);
    }
}

void GitSyncWindow::updateCommitDisplay()
{
    m_incomingCountLabel->setText(QStringLiteral("(%1)").arg(m_incomingCommits.size()));
    m_outgoingCountLabel->setText(QStringLiteral("(%1)").arg(m_outgoingCommits.size()));
    fillTable(m_incomingTableView, m_incomingCommits);
    fillTable(m_outgoingTableView, m_outgoingCommits);
}

// Works from the lists of the last comparison, so it must be called after they change. With two
// incoming commits and nothing to push, Pull and Sync All are enabled and Push is not.
void GitSyncWindow::updateButtonStates()
{
    m_pullButton->setEnabled(!m_incomingCommits.isEmpty());
    m_pushButton->setEnabled(needsPush());
    m_syncButton->setEnabled(!m_incomingCommits.isEmpty() || needsPush());
}

// Passing true does not enable everything: Pull, Push and Sync All get the state the commit lists
// allow. Passing false blocks them and Refresh for the length of a run.
void GitSyncWindow::setControlsEnabled(bool enabled)
{
    if (enabled) {
        updateButtonStates();
    } else {
        m_pullButton->setEnabled(false);
        m_pushButton->setEnabled(false);
        m_syncButton->setEnabled(false);
    }
    m_refreshButton->setEnabled(enabled);
    // Cancel is always there: while a run is under way it ends the run.
    m_cancelButton->setEnabled(true);
}

// Stores how to cancel the given run. Copies of a QFuture share one state, so cancelling the copy
// cancels the run itself, and wrapping it in a function lets one member serve fetch, pull and push
// with their different result types.
template<typename T>
void GitSyncWindow::holdRun(const QFuture<T> &future)
{
    m_cancelRun = [running = QFuture<T>(future)]() mutable {
        // A future that has finished is not cancelled again (Qt 6.4 fails on that).
        if (!running.isFinished())
            running.cancel();
    };
    // A request made before this future was stored had nothing to cancel, so it is carried out
    // now.
    if (m_cancelRequested)
        cancelRun();
}

// The flag is set even when no run is stored, so that the steps between two git runs can stop the
// sequence.
void GitSyncWindow::cancelRun()
{
    m_cancelRequested = true;
    if (m_cancelRun)
        m_cancelRun();
}

// Opens a run and forgets any earlier cancel request. It is called once per sequence, not per git
// command: a sync covers its pull and push with one call, so a request made during the pull still
// holds before the push.
void GitSyncWindow::startOperation(const QString &text)
{
    m_busy = true;
    m_cancelRequested = false;
    setControlsEnabled(false);
    m_progressIndicator->show();
    setStatus(text);
}

// Ends the busy state and must come before loadData, which returns while m_busy is set. For a
// closed window the deletion is deferred to the event loop, so callers may still use the labels
// and buttons after this returns.
void GitSyncWindow::stopSpinner()
{
    m_busy = false;
    m_progressIndicator->hide();
    if (m_closeWhenIdle) {
        // Closed while git ran: git has exited now, and the window goes.
        deleteLater();
        return;
    }
    // Once a pull, push or sync has run there is nothing left to cancel: the button closes.
    if (m_operationRan)
        m_cancelButton->setText(QStringLiteral("Close"));
}

// The guard repeats the button's conditions, so a call from elsewhere cannot start a second run or
// a pull with nothing incoming.
void GitSyncWindow::performPull()
{
    if (!m_repository || m_busy || m_closeWhenIdle || m_incomingCommits.isEmpty())
        return;
    startOperation(QStringLiteral("Pulling..."));
    // Set at the start, whatever the outcome, so a cancelled or failed pull also turns the Cancel
    // button into Close.
    m_operationRan = true;
    const QFuture<PullResult> pulling = GitOperationsManager().pull(m_remoteName, m_currentBranch, m_repository, false);
    holdRun(pulling);
    whenGitRunEnds(this, pulling, [this](QFuture<PullResult> pulled) {
        m_cancelRun = nullptr;
        // Comes before the result is handled, because a successful pull calls loadData, which
        // would do nothing while m_busy is set.
        stopSpinner();
        if (gitRunWasCancelled(pulled)) {
            showOperationError(QStringLiteral("Pull cancelled"), QString());
            return;
        }
        try {
            handlePullResult(pulled.result());
        } catch (const std::exception &error) {
            showOperationError(QStringLiteral("Pull failed: "), describe(error));
        }
    });
}

// Only success changes what there is to compare, so only it reloads, and the buttons are then
// enabled at the end of that load. The other outcomes enable them here from the lists as they
// stand.
void GitSyncWindow::handlePullResult(const PullResult &result)
{
    switch (result.kind) {
    case PullResult::Kind::success:
        setStatus(QStringLiteral("Pulled %1 commit(s)").arg(result.commits));
        loadData();
        break;
    case PullResult::Kind::conflicts:
        setStatus(QStringLiteral("Conflicts in %1 file(s)").arg(result.files.size()));
        setControlsEnabled(true);
        showConflictAlert(result.files);
        break;
    case PullResult::Kind::noChanges:
        setStatus(QStringLiteral("Already up to date"));
        setControlsEnabled(true);
        break;
    }
}

// Also runs for a branch that is not on the remote. m_branchMissingOnRemote, set by the last
// comparison, tells push which of the two cases it has.
void GitSyncWindow::performPush()
{
    if (!m_repository || m_busy || m_closeWhenIdle || !needsPush())
        return;
    startOperation(QStringLiteral("Pushing..."));
    m_operationRan = true;
    const QFuture<PushResult> pushing = GitOperationsManager().push(m_remoteName, m_currentBranch, m_repository, m_branchMissingOnRemote, false);
    holdRun(pushing);
    whenGitRunEnds(this, pushing, [this](QFuture<PushResult> pushed) {
        m_cancelRun = nullptr;
        stopSpinner();
        if (gitRunWasCancelled(pushed)) {
            showOperationError(QStringLiteral("Push cancelled"), QString());
            return;
        }
        try {
            handlePushResult(pushed.result());
        } catch (const std::exception &error) {
            showOperationError(QStringLiteral("Push failed: "), describe(error));
        }
    });
}

// A rejection arrives as an ordinary result with a reason, not as an exception, so it needs its
// own case here. It leaves the lists alone, and Push stays available for another try.
void GitSyncWindow::handlePushResult(const PushResult &result)
{
    switch (result.kind) {
    case PushResult::Kind::success:
        setStatus(QStringLiteral("Push successful"));
        loadData();
        break;
    case PushResult::Kind::alreadyUpToDate:
        setStatus(QStringLiteral("Already up to date"));
        setControlsEnabled(true);
        break;
    case PushResult::Kind::rejected:
        setStatus(QStringLiteral("Push rejected: ") + result.reason);
        setControlsEnabled(true);
        break;
    }
}

// A cancelled run passes an empty description, so the prefix alone must read as a full message.
void GitSyncWindow::showOperationError(const QString &prefix, const QString &description)
{
    setStatus(prefix + description);
    setControlsEnabled(true);
}

// Pulls first and pushes after. With incoming commits the pull's callback goes on to syncPush;
// without any, the push starts directly. The window stays busy in between, since stopSpinner is
// called only where the sequence ends.
void GitSyncWindow::performSync()
{
    if (!m_repository || m_busy || m_closeWhenIdle || (m_incomingCommits.isEmpty() && !needsPush()))
        return;
    startOperation(QStringLiteral("Syncing..."));
    m_operationRan = true;
    if (m_incomingCommits.isEmpty()) {
        syncPush();
        return;
    }
    const QFuture<PullResult> pulling = GitOperationsManager().pull(m_remoteName, m_currentBranch, m_repository, false);
    holdRun(pulling);
    whenGitRunEnds(this, pulling, [this](QFuture<PullResult> pulled) {
        m_cancelRun = nullptr;
        if (gitRunWasCancelled(pulled)) {
            finishSync(QStringLiteral("Pull cancelled"));
            return;
        }
        PullResult result;
        try {
            result = pulled.result();
        } catch (const std::exception &error) {
            finishSync(QStringLiteral("Pull failed: ") + describe(error));
            return;
        }
        // Nothing is pushed after a conflict, since the merge has to be resolved first. A pull
        // that brought no changes is not a failure and goes on to the push.
        if (result.kind == PullResult::Kind::conflicts) {
            stopSpinner();
            setStatus(QStringLiteral("Sync stopped: merge conflicts"));
            setControlsEnabled(true);
            return;
        }
        syncPush();
    });
}

// The second half of a sync, which relies on the startOperation made by performSync. With nothing
// to push, the sync counts as complete after the pull.
void GitSyncWindow::syncPush()
{
    // Decided by the lists as they stood when the sync began.
    if (!needsPush()) {
        finishSync(std::nullopt);
        return;
    }
    // A cancel request can come too late to stop the pull, which then ends normally. The flag
    // still holds here, so the push is not started.
    if (m_cancelRequested) {
        finishSync(QStringLiteral("Push cancelled"));
        return;
    }
    const QFuture<PushResult> pushing = GitOperationsManager().push(m_remoteName, m_currentBranch, m_repository, m_branchMissingOnRemote, false);
    holdRun(pushing);
    whenGitRunEnds(this, pushing, [this](QFuture<PushResult> pushed) {
        m_cancelRun = nullptr;
        if (gitRunWasCancelled(pushed)) {
            finishSync(QStringLiteral("Push cancelled"));
            return;
        }
        try {
            // Only a rejection counts as a failure; a push that was already up to date completes
            // the sync like a successful one.
            const PushResult result = pushed.result();
            if (result.kind == PushResult::Kind::rejected) {
                finishSync(QStringLiteral("Push rejected: ") + result.reason);
                return;
            }
        } catch (const std::exception &error) {
            finishSync(QStringLiteral("Push failed: ") + describe(error));
            return;
        }
        finishSync(std::nullopt);
    });
}

// No value means success and reloads both lists. A failure keeps its message in the footer
// instead, because a reload would overwrite it with its own progress text.
void GitSyncWindow::finishSync(const std::optional<QString> &failure)
{
    stopSpinner();
    if (!failure) {
        setStatus(QStringLiteral("Sync complete"));
        loadData();
        return;
    }
    // A failed fetch, pull or push, a rejected one included, is never reported as a sync.
    setStatus(QStringLiteral("Sync partially failed: ") + *failure);
    setControlsEnabled(true);
}

// Names at most ten files so that the alert stays small: 13 paths give ten lines and "... and 3
// more", while exactly ten give no extra line.
QString GitSyncWindow::conflictsText(const QStringList &paths)
{
    QString text = QStringLiteral("Conflicts detected in:\n\n") + paths.mid(0, 10).join(QLatin1Char('\n'));
    if (paths.size() > 10)
        text += QStringLiteral("\n... and ") + QString::number(paths.size() - 10) + QStringLiteral(" more");
    return text + QStringLiteral("\n\nPlease resolve conflicts before continuing.");
}

void GitSyncWindow::showConflictAlert(const QStringList &paths)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Merge Conflicts");
    alert.message = conflictsText(paths);
    alert.buttons = {QStringLiteral("OK")};
    // The window may have been closed while the pull was ending. It is then hidden and about to be
    // deleted, so the alert is shown without a parent.
    alert.parentWindow = isVisible() ? this : nullptr;
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

// Has two meanings: during a run it asks for the run to end and leaves the window open; otherwise
// it closes the window and reports to the completion handler.
void GitSyncWindow::cancelSyncDialog()
{
    if (m_busy) {
        // A second press leaves the text alone. Repeating cancelRun does no harm, since holdRun's
        // function skips a future that has finished.
        if (!m_cancelRequested)
            setStatus(QStringLiteral("Cancelling..."));
        cancelRun();
        return;
    }
    // The handler is moved to a local before the window is dismissed, so the call at the end uses
    // no member of a window that may be on its way out.
    const CompletionHandler handler = m_completionHandler;
    m_completionHandler = nullptr; // reported once
    dismissDialog();
    if (handler)
        handler(true);
}

void GitSyncWindow::cancelDialog(QObject *)
{
    // Escape is Cancel: it ends the run under way, or closes and reports.
    cancelSyncDialog();
}

void GitSyncWindow::closeEvent(QCloseEvent *event)
{
    // m_busy also covers the status read and the comparison, so closing during those keeps the
    // window as well, until their callbacks have run.
    if (!m_busy) {
        ToolDialog::closeEvent(event);
        return;
    }
    // The run ends with the window; the window is kept (hidden) until git has exited, so that
    // Sync opened again meanwhile finds it instead of starting a second run beside it. The close
    // itself is accepted: Quit asks every window to close, and one that refuses stops the quit.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Set before the run is cancelled, so that stopSpinner finds it when the run ends and deletes
    // the window in place of the close.
    m_closeWhenIdle = true;
    cancelRun();
    event->accept();
}
