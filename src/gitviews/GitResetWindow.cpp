/*
 * Lets the user pick a recent commit and reset HEAD to it in soft, mixed or hard mode.
 * setupContent builds the widgets and starts loading the commits; a selection fills the details
 * pane and enables Reset. Soft and mixed go straight from resetClicked to performReset, while hard
 * first reads the working tree afresh and asks unless it finds nothing staged or modified. Git
 * work runs in the background, and counters drop answers that a newer selection or mode has
 * overtaken. m_isResetting and m_checkingBeforeReset keep a second reset from starting. A
 * successful reset or a cancel ends in finish, which tells the opener and closes the window.
 */
#include "gitviews/GitResetWindow.h"

#include "gitviews/HistoryCommitModel.h"
#include "gitviews/ToolWindowSupport.h"

#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitAsync.h"
#include "git/GitHistoryManager.h"
#include "git/GitStatusManager.h"
#include "platform/LocaleDates.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The load asks for this many commits from offset 0, so an older commit can be neither picked nor
// preselected here.
constexpr int CommitLimit = 30;
constexpr int RowHeight = 44;
// The banner's measures derive from this: the slot is 40 + 8 = 48 high and the banner 40 - 4 = 36.
// Below the 8 of top margin that leaves 4 to spare.
constexpr int BannerSlot = 40;

// Also shown when the working tree's status could not be read; see showWarning.
const QString changesWarning = QStringLiteral("Warning: Hard reset will permanently discard all uncommitted changes!");
const QString plainWarning = QStringLiteral("Hard reset will discard any changes between HEAD and the target commit.");

QFont sized(QFont font, int pointSize, QFont::Weight weight = QFont::Normal)
{
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

QFont monospaced(int pointSize, QFont::Weight weight = QFont::Normal)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pointSize, weight);
}

// Changes the label's own copy of the palette and returns the same label, so that a call can wrap
// the `new QLabel` expression.
QLabel *coloured(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

GitResetWindow::GitResetWindow(QWidget *parent) : ToolDialog(parent) {}

QString GitResetWindow::modeWord(ResetMode mode)
{
    // There is no default case, so a compiler can warn when a mode is added and not handled. Hard
    // leaves the switch and takes the final return, which gives every path a value.
    switch (mode) {
    case ResetMode::soft:
        return QStringLiteral("Soft");
    case ResetMode::mixed:
        return QStringLiteral("Mixed");
    case ResetMode::hard:
        break;
    }
    return QStringLiteral("Hard");
}

QString GitResetWindow::modeDescription(ResetMode mode)
{
    switch (mode) {
    case ResetMode::soft:
        return QStringLiteral("Keep all changes staged");
    case ResetMode::mixed:
        return QStringLiteral("Keep changes as unstaged modifications");
    case ResetMode::hard:
        break;
    }
    return QStringLiteral("Discard all changes (destructive)");
}

// The layout must exist before the setup calls, since three of them fetch it back from the
// container and append to it; their order is the order from top to bottom. The load comes last
// because its result goes into the table, the status label and the Reset button.
void GitResetWindow::setupContent()
{
    QWidget *container = contentContainer();
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(0);
    setupModeRow(container);
    setupWarningBanner(container);
    setupSplitView(container);
    setupFooter();
    loadCommits();
}

void GitResetWindow::setupModeRow(QWidget *container)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Reset Mode:"));
    label->setFont(sized(label->font(), 10, QFont::Medium));
    row->addWidget(label);

    m_modeSegmentedControl = new QButtonGroup(this);
    m_modeSegmentedControl->setExclusive(true);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    // The index in this array becomes the button's id in the group, and modeChanged turns the id
    // back into a mode with an array of its own. Both must keep the same order: id 2 is hard in
    // each.
    const ResetMode modes[] = {ResetMode::soft, ResetMode::mixed, ResetMode::hard};
    for (int segment = 0; segment < 3; ++segment) {
        auto *button = new QPushButton(modeWord(modes[segment]));
        button->setCheckable(true);
        // An auto-default button could take the Return key over from Reset while it has the focus.
        button->setAutoDefault(false);
        button->setFixedWidth(80);
        // The description label below starts with the text for mixed as well, so the two must be
        // changed together. Checking the button here does not run modeChanged, as idClicked
        // reports clicks and not setChecked.
        button->setChecked(modes[segment] == ResetMode::mixed);
        m_modeSegmentedControl->addButton(button, segment);
        segments->addWidget(button);
    }
    connect(m_modeSegmentedControl, &QButtonGroup::idClicked, this, [this](int segment) { modeChanged(segment); });
    row->addLayout(segments);
    row->addSpacing(4);

    m_modeDescriptionLabel = new QLabel(modeDescription(ResetMode::mixed));
    m_modeDescriptionLabel->setFont(sized(m_modeDescriptionLabel->font(), 9));
    m_modeDescriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_modeDescriptionLabel, 1);
    qobject_cast<QVBoxLayout *>(container->layout())->addLayout(row);
}

void GitResetWindow::setupWarningBanner(QWidget *container)
{
    // A slot of fixed height, so the list below stays put whether the banner shows or not.
    auto *slot = new QWidget;
    slot->setFixedHeight(BannerSlot + 8);
    auto *slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(12, 8, 12, 0);

    m_warningBanner = new QWidget;
    // The style sheets here and in showWarning select the banner by this name, which keeps the
    // background and the rounded corners off the icon and the label inside it.
    m_warningBanner->setObjectName(QStringLiteral("warningBanner"));
    m_warningBanner->setAttribute(Qt::WA_StyledBackground);
    m_warningBanner->setStyleSheet(QStringLiteral("#warningBanner { background-color: rgba(255, 204, 0, 51); border-radius: 6px; }"));
    m_warningBanner->setFixedHeight(BannerSlot - 4);
    auto *banner = new QHBoxLayout(m_warningBanner);
    banner->setContentsMargins(10, 4, 10, 4);
    banner->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning))
                        .pixmap(16, 16));
    icon->setAccessibleName(QStringLiteral("Warning"));
    icon->setFixedSize(16, 16);
    m_warningLabel = new QLabel;
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setFont(sized(m_warningLabel->font(), 9, QFont::Medium));
    banner->addWidget(icon);
    banner->addWidget(m_warningLabel, 1);
    m_warningBanner->hide();

    slotLayout->addWidget(m_warningBanner);
    slotLayout->addStretch(1);
    qobject_cast<QVBoxLayout *>(container->layout())->addWidget(slot);
}

void GitResetWindow::setupSplitView(QWidget *container)
{
    m_splitView = new QSplitter(Qt::Horizontal);
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);

    auto *listPane = new QWidget;
    auto *list = new QVBoxLayout(listPane);
    list->setContentsMargins(8, 8, 4, 8);
    list->setSpacing(4);
    auto *listLabel = new QLabel(QStringLiteral("Select target commit:"));
    listLabel->setFont(sized(listLabel->font(), 10, QFont::Medium));
    listLabel->setContentsMargins(4, 0, 0, 0);
    m_commitTableView = new QTableWidget(0, 1);
    m_commitTableView->setHorizontalHeaderLabels({QStringLiteral("Commits")});
    m_commitTableView->horizontalHeader()->hide();
    m_commitTableView->horizontalHeader()->setStretchLastSection(true);
    m_commitTableView->verticalHeader()->hide();
    m_commitTableView->verticalHeader()->setDefaultSectionSize(RowHeight);
    m_commitTableView->setAlternatingRowColors(true);
    m_commitTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_commitTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_commitTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_commitTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_commitTableView->setShowGrid(false);
    list->addWidget(listLabel);
    list->addWidget(m_commitTableView, 1);
    m_splitView->addWidget(listPane);

    auto *detailsPane = new QWidget;
    auto *details = new QVBoxLayout(detailsPane);
    details->setContentsMargins(4, 8, 8, 8);
    details->setSpacing(4);
    auto *detailsLabel = new QLabel(QStringLiteral("Commit Details"));
    detailsLabel->setFont(sized(detailsLabel->font(), 10, QFont::Medium));
    detailsLabel->setContentsMargins(8, 0, 0, 0);
    m_detailsTextView = new QPlainTextEdit;
    m_detailsTextView->setReadOnly(true);
    m_detailsTextView->setFont(monospaced(9));
    m_detailsTextView->document()->setDocumentMargin(8);
    details->addWidget(detailsLabel);
    details->addWidget(m_detailsTextView, 1);
    m_splitView->addWidget(detailsPane);

    qobject_cast<QVBoxLayout *>(container->layout())->addWidget(m_splitView, 1);
    connect(m_commitTableView, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    // After the first layout pass, so the position is not overridden by the initial sizes.
    QTimer::singleShot(0, this, [this] {
        const int total = std::max(m_splitView->width(), preferredSize().width());
        // The list gets 380 and the details the rest, but at least 100. A total of 900 gives 380
        // and 520, while 400 gives 380 and 100 instead of 20.
        m_splitView->setSizes({380, std::max(total - 380, 100)});
    });
}

void GitResetWindow::setupFooter()
{
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    m_statusLabel = new QLabel;
    m_statusLabel->setFont(sized(m_statusLabel->font(), 9));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setMinimumWidth(80);
    m_resetButton = new QPushButton(QStringLiteral("Reset"));
    m_resetButton->setDefault(true);
    m_resetButton->setMinimumWidth(80);
    // Stays off until selectionChanged sees a selected commit.
    m_resetButton->setEnabled(false);
    footer->addWidget(m_statusLabel, 1);
    footer->addWidget(m_cancelButton);
    footer->addWidget(m_resetButton);
    connect(m_resetButton, &QPushButton::clicked, this, [this] { resetClicked(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelClicked(); });
}

// Builds the widget shown for one row: short hash, summary above author and age, and a badge on
// the first row. The age is worked out once, when the row is built, and does not advance while the
// window stays open. `row` must be a valid index into m_commits.
QWidget *GitResetWindow::makeRowCell(int row) const
{
    const GitCommit &commit = m_commits[row];
    auto *cell = new QWidget;
    auto *stack = new QHBoxLayout(cell);
    stack->setContentsMargins(8, 0, 8, 0);
    stack->setSpacing(8);

    auto *hash = coloured(new QLabel(commit.shortHash), QColor(0, 122, 255));
    hash->setFont(monospaced(9, QFont::Medium));
    hash->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    stack->addWidget(hash, 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto *summary = new QLabel(commit.summary());
    summary->setFont(sized(summary->font(), 10));
    // With an ignored width hint a long summary is cut off at the pane's edge instead of demanding
    // more room and squeezing the hash or the badge. The byline below is treated the same way.
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString when = HistoryCommitModel::relativeDate(commit.timestamp, QDateTime::currentDateTime());
    auto *byline = new QLabel(commit.author.name + QStringLiteral(" \u2022 ") + when);
    byline->setFont(sized(byline->font(), 8));
    byline->setForegroundRole(QPalette::PlaceholderText);
    byline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(summary);
    lines->addWidget(byline);
    stack->addLayout(lines, 1);

    // The badge goes by position alone and compares no hashes, so the list must begin with HEAD's
    // commit.
    if (row == 0) {
        auto *badge = new QLabel(QStringLiteral("HEAD"));
        badge->setObjectName(QStringLiteral("headBadge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedWidth(40);
        badge->setFont(sized(badge->font(), 7, QFont::Bold));
        badge->setStyleSheet(QStringLiteral("#headBadge { color: white; background-color: rgb(52, 199, 89); border-radius: 3px; }"));
        stack->addWidget(badge, 0, Qt::AlignVCenter);
    }
    return cell;
}

void GitResetWindow::loadCommits()
{
    // Without a repository the list stays empty, and with nothing to select Reset stays off.
    if (!m_repository)
        return;
    setLoading(true);
    // The worker gets its own copy of the repository pointer and does not capture `this`, so it
    // never touches the window.
    const GitRepositoryPtr repository = m_repository;
    QFuture<QList<GitCommit>> future = runGitInBackground<QList<GitCommit>>([repository](QPromise<QList<GitCommit>> &) {
        return GitHistoryManager().commitHistory(*repository, std::nullopt, CommitLimit, 0);
    });
    ToolWindowSupport::whenFinished(this, future, [this](QFuture<QList<GitCommit>> finished) {
        setLoading(false);
        try {
            // result() throws again here whatever the worker threw, so a failed load ends in the
            // catch below. The loading state is already cleared by then on both paths.
            commitsLoaded(finished.result());
        } catch (const std::exception &error) {
            showError(QStringLiteral("Load commits"), describeError(error));
        }
    });
}

void GitResetWindow::commitsLoaded(const QList<GitCommit> &commits)
{
    m_commits = commits;
    {
        // While the rows are rebuilt the table must not report selection changes, or
        // selectionChanged would run against a half-filled table. The blocker ends with this
        // scope, before applyPreselection, whose selectRow has to be heard.
        const QSignalBlocker quiet(m_commitTableView);
        m_commitTableView->clearContents();
        m_commitTableView->setRowCount(int(m_commits.size()));
        for (int row = 0; row < m_commits.size(); ++row) {
            // The visible content is the cell widget. The item beneath it carries the text for
            // screen readers and gives applyPreselection something to scroll to.
            auto *item = new QTableWidgetItem;
            item->setData(Qt::AccessibleTextRole, m_commits[row].shortHash + QLatin1Char(' ') + m_commits[row].summary());
            m_commitTableView->setItem(row, 0, item);
            m_commitTableView->setCellWidget(row, 0, makeRowCell(row));
        }
    }
    // Called directly because selection signals were blocked during the rebuild and the label has
    // no text before the first load.
    updateStatusLabel();
    applyPreselection();
}

void GitResetWindow::applyPreselection()
{
    if (!m_preselectedCommitHash)
        return;
    for (int row = 0; row < m_commits.size(); ++row) {
        // Accepts the full or the short hash, but only as an exact match; a prefix of another
        // length finds nothing. Without a match no row is selected here and Reset stays as it was.
        if (m_commits[row].id == *m_preselectedCommitHash || m_commits[row].shortHash == *m_preselectedCommitHash) {
            // Selecting the row triggers selectionChanged, which enables Reset and loads the
            // details just as a click would.
            m_commitTableView->selectRow(row);
            m_commitTableView->scrollToItem(m_commitTableView->item(row, 0));
            return;
        }
    }
}

std::optional<GitCommit> GitResetWindow::selectedCommit() const
{
    const QModelIndexList rows = m_commitTableView->selectionModel()->selectedRows();
    // commitsLoaded replaces m_commits before it resizes the table, so for a moment a selected row
    // may lie beyond the end of a shorter list.
    if (rows.isEmpty() || rows.first().row() >= m_commits.size())
        return std::nullopt;
    return m_commits[rows.first().row()];
}

void GitResetWindow::selectionChanged()
{
    const std::optional<GitCommit> commit = selectedCommit();
    // Rows can still be selected during a reset or the check before it, so a new selection alone
    // must not switch Reset back on.
    m_resetButton->setEnabled(commit && !m_isResetting && !m_checkingBeforeReset);
    updateStatusLabel();
    updateWarning();
    if (!commit) {
        // Makes a details answer still on its way out of date; otherwise it would fill the pane
        // again after it was cleared.
        ++m_detailsGeneration;
        m_detailsTextView->clear();
        return;
    }
    loadCommitDetails(*commit);
}

void GitResetWindow::updateStatusLabel()
{
    const std::optional<GitCommit> commit = selectedCommit();
    m_statusLabel->setText(commit ? QStringLiteral("Target: ") + commit->shortHash
                                  : QStringLiteral("Select a commit to reset to"));
}

void GitResetWindow::loadCommitDetails(const GitCommit &commit)
{
    // Each request takes a new number and its answer counts only while that number is the latest.
    // If commit A takes 4 and commit B then takes 5, A's late answer finds 5 and is dropped,
    // whichever of the two finishes first.
    const quint64 generation = ++m_detailsGeneration;
    const GitRepositoryPtr repository = m_repository;
    const QString id = commit.id;
    QFuture<QString> future = runGitInBackground<QString>([repository, id](QPromise<QString> &) {
        return GitHistoryManager().fullCommitMessage(id, *repository);
    });
    ToolWindowSupport::whenFinished(this, future, [this, commit, generation](QFuture<QString> finished) {
        if (generation != m_detailsGeneration)
            return;
        try {
            const QString message = finished.result();
            const QLocale locale;
            // The three labels are padded to eight characters each, so that their values line up
            // in the fixed-width font.
            QStringList lines{
                QStringLiteral("Commit: ") + commit.id,
                QStringLiteral("Author: ") + commit.author.name + QStringLiteral(" <") + commit.author.email + QLatin1Char('>'),
                QStringLiteral("Date:   ") + LocaleDates::mediumDate(commit.timestamp.date()) + QLatin1Char(' ')
                    + locale.toString(commit.timestamp.time(), QLocale::ShortFormat),
                QString(),
                message,
            };
            // A root commit has no parents and gets no such line; a merge lists its parents
            // separated by commas.
            if (!commit.parentHashes.isEmpty())
                lines << QString() << QStringLiteral("Parent(s): ") + commit.parentHashes.join(QStringLiteral(", "));
            m_detailsTextView->setPlainText(lines.join(QLatin1Char('\n')));
        } catch (const std::exception &error) {
            m_detailsTextView->setPlainText(QStringLiteral("Failed to load commit details: ") + describeError(error));
        }
    });
}

void GitResetWindow::modeChanged(int segment)
{
    const ResetMode modes[] = {ResetMode::soft, ResetMode::mixed, ResetMode::hard};
    if (segment < 0 || segment > 2)
        return;
    m_selectedMode = modes[segment];
    // For a caller other than a click the button is not checked yet. setChecked does not emit
    // idClicked, so this does not call modeChanged again.
    if (QAbstractButton *button = m_modeSegmentedControl->button(segment))
        button->setChecked(true);
    m_modeDescriptionLabel->setText(modeDescription(m_selectedMode));
    updateWarning();
}

// Runs on a worker thread and so must not touch widgets. The staged and modified counts alone
// decide `changes`. A failure does not escape as an exception: `error` is filled and `changes` is
// not assigned, which the callers treat as unknown.
GitResetWindow::TreeCheck GitResetWindow::checkWorkingTree(const GitRepositoryPtr &repository)
{
    TreeCheck check;
    try {
        // Never the cached summary: a file saved a moment ago is exactly what a hard reset loses.
        const GitRepositoryStatus status = GitStatusManager::shared().freshStatus(*repository);
        check.changes = status.stagedCount > 0 || status.modifiedCount > 0;
    } catch (const std::exception &failure) {
        check.error = describeError(failure);
    }
    return check;
}

void GitResetWindow::updateWarning()
{
    // A newer mode or selection overtakes a check still on its way.
    const quint64 number = ++m_warningCheck;
    if (m_selectedMode != ResetMode::hard || !m_repository) {
        m_checkingForWarning = false;
        m_warningBanner->hide();
        return;
    }
    // A banner already on screen keeps its old text until the new answer arrives, which avoids
    // flicker when the selection moves in hard mode.
    m_checkingForWarning = true;
    HandBack::run<TreeCheck>(
        this, [repository = m_repository] { return checkWorkingTree(repository); },
        [this, number](QFuture<TreeCheck> checked) {
            if (number != m_warningCheck)
                return;
            m_checkingForWarning = false;
            if (m_selectedMode == ResetMode::hard)
                showWarning(checked.result().changes);
        });
}

void GitResetWindow::showWarning(std::optional<bool> uncommittedChanges)
{
    // A status that cannot be read may hide changes: warn as if there were some.
    const bool changes = uncommittedChanges.value_or(true);
    m_warningLabel->setText(changes ? changesWarning : plainWarning);
    m_warningBanner->setStyleSheet(changes
                                       ? QStringLiteral("#warningBanner { background-color: rgba(255, 59, 48, 38); border-radius: 6px; }")
                                       : QStringLiteral("#warningBanner { background-color: rgba(255, 204, 0, 38); border-radius: 6px; }"));
    m_warningBanner->show();
}

void GitResetWindow::resetClicked()
{
    const std::optional<GitCommit> target = selectedCommit();
    // A further click does nothing while a reset or the check before one is running.
    if (!target || m_isResetting || m_checkingBeforeReset)
        return;
    if (m_selectedMode != ResetMode::hard) {
        performReset(*target);
        return;
    }
    // The status is read now, on a worker, with Reset and the modes off: the mode and the target
    // that run are the ones of this click.
    m_checkingBeforeReset = true;
    m_resetButton->setEnabled(false);
    setModeControlEnabled(false);
    // The target is copied because the list stays usable during the check; selecting another row
    // meanwhile does not change what this click resets to.
    const GitCommit commit = *target;
    HandBack::run<TreeCheck>(
        this, [repository = m_repository] { return checkWorkingTree(repository); },
        [this, commit](QFuture<TreeCheck> checked) {
            m_checkingBeforeReset = false;
            // Both controls are released before confirmHardReset, which may go straight on to
            // performReset and switch them off again. In the opposite order they would be on
            // during the reset.
            m_resetButton->setEnabled(selectedCommit().has_value() && !m_isResetting);
            setModeControlEnabled(true);
            confirmHardReset(commit, checked.result());
        });
}

void GitResetWindow::confirmHardReset(const GitCommit &target, const TreeCheck &check)
{
    ++m_warningCheck; // this reading is the newest
    m_checkingForWarning = false;
    showWarning(check.changes);
    const std::optional<bool> changes = check.changes;
    const QString error = check.error;
    // True only for a status that was read and showed no changes. An empty optional does not equal
    // false, so an unreadable status still leads to the question below.
    if (changes == false) {
        performReset(target);
        return;
    }
    const QString question = QStringLiteral("\n\nAre you sure you want to reset to ") + target.shortHash + QLatin1Char('?');
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    // From here on `changes` is either true or empty, so testing it as a condition below tells
    // known changes from an unreadable status.
    alert.title = QStringLiteral("Destructive Reset");
    alert.message = changes ? QStringLiteral("You have uncommitted changes that will be permanently lost with a hard reset.") + question
                            : QStringLiteral("The working tree's status could not be read (") + error
                                  + QStringLiteral("). Any uncommitted changes will be permanently lost with a hard reset.")
                                  + question;
    alert.buttons = {QStringLiteral("Reset (Lose Changes)"), QStringLiteral("Cancel")};
    alert.defaultButton = 1; // Return must not throw the changes away
    QPointer<GitResetWindow> self(this);
    const GitCommit commit = target;
    AlertPresenter::shared().present(alert, [self, commit](const AlertPresenter::Response &response) {
        // The answer comes through a callback, by which time the window may be gone or another
        // reset may have begun. Button 0 is the one that loses changes; any other answer leaves
        // everything as it is.
        if (self && response.buttonIndex == 0 && !self->m_isResetting)
            self->performReset(commit);
    });
}

void GitResetWindow::performReset(const GitCommit &target)
{
    if (!m_repository)
        return;
    m_isResetting = true;
    m_resetButton->setEnabled(false);
    // cancelClicked also tests m_isResetting, since Escape reaches it without using this button.
    m_cancelButton->setEnabled(false);
    // The mode that runs is the one chosen now; it cannot change until the reset is over.
    setModeControlEnabled(false);
    m_statusLabel->setText(QStringLiteral("Resetting..."));
    setLoading(true);
    const GitRepositoryPtr repository = m_repository;
    const QString id = target.id;
    // Copied for the worker and for the success message, so that both speak of the same mode.
    const ResetMode mode = m_selectedMode;
    QFuture<ResetResult> future = runGitInBackground<ResetResult>([repository, id, mode](QPromise<ResetResult> &) {
        return GitOperationsManager().resetHead(id, mode, repository);
    });
    ToolWindowSupport::whenFinished(this, future, [this, mode](QFuture<ResetResult> finished) {
        setLoading(false);
        // Cleared before the outcome is handled, because cancelClicked refuses to close the window
        // while it is set. An exception from the worker surfaces at result() and goes to
        // resetFailed.
        m_isResetting = false;
        setModeControlEnabled(true);
        try {
            resetFinished(finished.result(), mode);
        } catch (const std::exception &error) {
            resetFailed(describeError(error));
        }
    });
}

void GitResetWindow::setModeControlEnabled(bool enabled)
{
    // Only enables or disables the buttons; which one is checked, and with it m_selectedMode,
    // stays the same.
    for (QAbstractButton *button : m_modeSegmentedControl->buttons())
        button->setEnabled(enabled);
}

void GitResetWindow::resetFinished(const ResetResult &result, ResetMode mode)
{
    // Nothing was moved, so the window stays open for another choice and the opener is not told of
    // a change.
    if (result.kind == ResetResult::Kind::alreadyAtTarget) {
        m_resetButton->setEnabled(selectedCommit().has_value());
        m_cancelButton->setEnabled(true);
        updateStatusLabel();
        AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, QStringLiteral("Already at Target"),
                                                QStringLiteral("HEAD is already at the selected commit."), window());
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Reset Successful");
    // Hashes are cut to their first seven characters: 0123456789ab is shown as 0123456.
    alert.message = QStringLiteral("HEAD has been reset from ") + result.previousHead.left(7) + QStringLiteral(" to ")
        + result.newHead.left(7) + QStringLiteral(".\n\nMode: ") + modeWord(mode);
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    // Reset and Cancel stay off after a success, since answering the alert closes the window. The
    // guarded pointer covers a window that was deleted before the answer.
    QPointer<GitResetWindow> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &) {
        if (self)
            self->finish(true);
    });
}

// Gives the buttons back and replaces the "Resetting..." text, so that the user can try again or
// pick another target. The opener hears nothing, as the window remains open.
void GitResetWindow::resetFailed(const QString &description)
{
    m_resetButton->setEnabled(selectedCommit().has_value());
    m_cancelButton->setEnabled(true);
    updateStatusLabel();
    showError(QStringLiteral("Reset HEAD"), description);
}

void GitResetWindow::cancelClicked()
{
    if (m_isResetting)
        return;
    finish(false);
}

// Escape takes the same path as the Cancel button and is therefore also ignored while a reset
// runs.
void GitResetWindow::cancelDialog(QObject *)
{
    cancelClicked();
}

void GitResetWindow::finish(bool changed)
{
    // Runs a copy, so the function object stays alive even if the handler replaces m_onDismiss.
    // The handler must not delete this window, because dismissDialog is called on it afterwards.
    const DismissHandler handler = m_onDismiss;
    if (handler)
        handler(changed);
    dismissDialog();
}

void GitResetWindow::showError(const QString &operation, const QString &description)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Error"),
                                            GitRepository::explainedFailure(operation + QStringLiteral(": ") + description), window());
}

GitResetWindow *GitResetWindow::present(const GitRepositoryPtr &repository,
                                        const std::optional<QString> &preselectedCommitHash,
                                        QWidget *openerWindow, DismissHandler onDismiss)
{
    auto *dialog = new GitResetWindow;
    // The repository and the preselected hash must be set before setupContent runs: it starts the
    // load, which does nothing without a repository, and the hash is looked up as soon as the
    // commits arrive.
    dialog->setRepository(repository);
    dialog->setPreselectedCommitHash(preselectedCommitHash);
    dialog->setParentWindow(openerWindow);
    dialog->setOnDismiss(std::move(onDismiss));
    presentToolWindow(dialog, openerWindow);
    return dialog;
}
