#include "gitviews/GitStatusView.h"

#include "gitviews/IndexLockOffer.h"

#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitError.h"
#include "git/GitIndexFingerprint.h"
#include "git/GitOperationsManager.h"
#include "git/GitOverlayStatus.h"
#include "git/GitStatusManager.h"
#include "gitviews/ButtonFriendlyOutlineView.h"
#include "gitviews/ConflictMarkerCheck.h"
#include "gitviews/ConflictResolutionView.h"
#include "gitviews/OperationInProgress.h"
#include "gitviews/GitChangeSymbol.h"
#include "gitviews/GitViewWorkQueue.h"
#include "gitviews/SubmoduleAddQuestion.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/IconTheme.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"
#include "platform/ui/ToolWindow.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Failure = GitChangesOperations::Failure;

using RowKind = ButtonFriendlyOutlineView::RowKind;
using RowAction = ButtonFriendlyOutlineView::RowAction;

// "&" alone would mark the next letter as the button's keyboard shortcut.
const QString commitAndPushTitle = QStringLiteral("Commit && Push");

const QColor kGreen(52, 199, 89), kOrange(255, 149, 0), kPurple(175, 82, 222), kRed(255, 59, 48), kGrey(142, 142, 147);

// Which section and which entry of its list a row shows.
constexpr int SectionRole = Qt::UserRole + 1;
constexpr int IndexRole = Qt::UserRole + 2;

QFont pointFont(const QFont &base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QString filesText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

// A status read and what the index held at that moment.
struct Scan {
    GitStatusSnapshot snapshot;
    QByteArray indexFingerprint;
    // A merge, rebase, cherry-pick or revert the repository is in the middle of.
    std::optional<ConflictOperationType> inProgress;
};

Scan scan(const GitRepository &repository, GitStatusManager &statusManager)
{
    Scan result;
    // The index first: a file staged between the two reads then shows in the list and makes
    // the commit's check ask once more, rather than slipping into the commit unseen.
    try {
        result.indexFingerprint = GitIndexFingerprint::read(repository);
    } catch (const std::exception &) {
        // Unreadable now: the commit's own read decides.
    }
    result.snapshot = GitChangesOperations().snapshot(repository, statusManager);
    try {
        result.inProgress = OperationInProgress::typeOf(repository.repositoryState());
    } catch (const std::exception &) {
        // The lists speak for themselves.
    }
    return result;
}

// What a commit run came back with: its failure, or the lists as they are now when the index
// changed since the window read it (nothing was committed then).
struct CommitRun {
    std::optional<QString> failure;
    std::optional<Scan> changed;
};

QIcon themeIcon(const QString &name)
{
    return IconTheme::preferSymbolic(name);
}

QIcon sectionIcon(GitStatusView::Section section)
{
    using Mark = GitChangeSymbol::Mark;
    switch (section) {
    case GitStatusView::Section::unpushed: return GitChangeSymbol::icon(Mark::arrowUp, kPurple, true);
    case GitStatusView::Section::staged: return GitChangeSymbol::icon(Mark::checkmark, kGreen, true);
    case GitStatusView::Section::unstaged: return GitChangeSymbol::icon(Mark::pencil, kOrange, true);
    case GitStatusView::Section::untracked: return GitChangeSymbol::icon(Mark::questionmark, kGrey, true);
    }
    return {};
}

QPushButton *footerButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    // Return belongs to the commit message (a new line), never to a button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QToolButton *iconButton(const QString &iconName, const QString &fallbackText, const QString &accessibleName,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    const QIcon icon = themeIcon(iconName);
    if (icon.isNull())
        button->setText(fallbackText);
    else
        button->setIcon(icon);
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setFixedSize(22, 22);
    return button;
}

} // namespace

QString GitStatusView::sectionTitle(Section section)
{
    switch (section) {
    case Section::unpushed: return QStringLiteral("Unpushed Commits");
    case Section::staged: return QStringLiteral("Staged Changes");
    case Section::unstaged: return QStringLiteral("Changes");
    case Section::untracked: return QStringLiteral("Untracked Files");
    }
    return {};
}

GitStatusView::GitStatusView(QWidget *parent)
    : QWidget(parent), m_statusManager(GitStatusManager::shared()),
      m_work(std::make_unique<GitViewWorkQueue>(QStringLiteral("com.velmora.git.changes")))
{
    resize(500, 400);
    setupUI();
    // Staging from another window (a diff's hunks, the pane, the conflict window) shows here at
    // once; the window's own actions refresh it themselves.
    NotificationHub::shared().observe(GitStatusManager::statusChangedNotification, this,
                                      [this](const NotificationHub::Notification &note) { statusChangedElsewhere(note); });
}

void GitStatusView::statusChangedElsewhere(const NotificationHub::Notification &note)
{
    if (!m_repository || isBulkRunning() || m_committing)
        return;
    const auto trimmed = [](QString path) {
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        return path;
    };
    if (trimmed(note.userInfo.value(QStringLiteral("repositoryPath")).toString()) != trimmed(m_repository->gitDirectory()))
        return;
    refreshStatus();
}

// The queue goes first: it waits for a running piece of work, whose answer then finds the
// window gone and is dropped.
GitStatusView::~GitStatusView()
{
    // The queue waits for the piece that runs: a Stage All still running is ended first.
    if (m_bulkCancel)
        m_bulkCancel->store(true);
}

GitStatusView *GitStatusView::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                      ShowDiffHandler onShowDiff, RefreshHandler onRefresh)
{
    auto *controller = new GitStatusView();
    if (onShowDiff)
        connect(controller, &GitStatusView::showDiffRequested, controller, std::move(onShowDiff));
    if (onRefresh)
        connect(controller, &GitStatusView::closedAfterChanges, controller, std::move(onRefresh));
    controller->setRepository(repository);
    controller->refreshStatus();
    // A window of its own, not a child of the main window: Qt blocks a whole family of windows
    // while one of them shows a modal alert, and the diffs this window opens must stay usable.
    // It still goes when the main window goes.
    ToolWindowFrame frame;
    frame.title = QStringLiteral("Git Changes");
    frame.size = QSize(750, 550);
    frame.minimum = QSize(700, 400);
    frame.closesWithOpener = true;
    presentToolWindow(controller, parentWindow, frame);
    return controller;
}

void GitStatusView::setupUI()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addSpacing(8);
    layout->addWidget(makeOperationBar());

    m_outlineView = new ButtonFriendlyOutlineView(this);
    m_outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_outlineView->setFrameShape(QFrame::StyledPanel);
    m_outlineView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_outlineView, &ButtonFriendlyOutlineView::rowActionClicked, this, &GitStatusView::handleRowAction);
    connect(m_outlineView, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { doubleClicked(item); });
    connect(m_outlineView, &QWidget::customContextMenuRequested, this, &GitStatusView::showContextMenuAt);
    m_outlineView->setMinimumHeight(96);
    layout->addWidget(m_outlineView, 1);
    layout->addSpacing(12);
    layout->addWidget(makeCommitArea());
    layout->addSpacing(12);
    layout->addWidget(makeFooter());

    updateButtons();
}

QWidget *GitStatusView::makeHeader()
{
    auto *header = new QWidget(this);
    header->setMinimumHeight(40);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    m_headerLabel = new QLabel(QStringLiteral("Git Changes"), header);
    m_headerLabel->setFont(pointFont(font(), 16, QFont::DemiBold));
    titles->addWidget(m_headerLabel);
    m_branchLabel = new QLabel(header);
    m_branchLabel->setFont(pointFont(font(), 12));
    m_branchLabel->setForegroundRole(QPalette::PlaceholderText);
    m_branchLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A failure's reason (a damaged object's id and path) is read whole, on as many lines as it takes.
    m_branchLabel->setWordWrap(true);
    titles->addWidget(m_branchLabel);
    row->addLayout(titles, 1);
    m_refreshButton = iconButton(QStringLiteral("view-refresh"), QStringLiteral("\u21bb"), QStringLiteral("Refresh"), header);
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    connect(m_refreshButton, &QToolButton::clicked, this, &GitStatusView::refreshStatus);
    row->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget *GitStatusView::makeCommitArea()
{
    auto *area = new QWidget(this);
    // The outline takes what the window grows by; the message keeps a few lines.
    area->setFixedHeight(110);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *labelRow = new QHBoxLayout();
    labelRow->setSpacing(4);
    m_commitMessageLabel = new QLabel(QStringLiteral("Commit Message:"), area);
    m_commitMessageLabel->setFont(pointFont(font(), 12, QFont::Medium));
    labelRow->addWidget(m_commitMessageLabel);
    m_commitMessageHistoryButton = iconButton(QStringLiteral("document-open-recent"), QStringLiteral("\u23f2"),
                                              QStringLiteral("Recent messages"), area);
    m_commitMessageHistoryButton->setToolTip(QStringLiteral("Recent commit messages"));
    connect(m_commitMessageHistoryButton, &QToolButton::clicked, this, &GitStatusView::showCommitHistoryMenu);
    labelRow->addWidget(m_commitMessageHistoryButton);
    labelRow->addSpacing(12);
    m_amendCheckBox = new QCheckBox(QStringLiteral("Amend Last Commit"), area);
    m_amendCheckBox->setToolTip(QStringLiteral("Replace the last commit with the staged changes and this message"));
    connect(m_amendCheckBox, &QCheckBox::toggled, this, &GitStatusView::amendToggled);
    labelRow->addWidget(m_amendCheckBox);
    labelRow->addStretch(1);
    m_successMessageLabel = new QLabel(area);
    m_successMessageLabel->setFont(pointFont(font(), 11));
    QPalette green = m_successMessageLabel->palette();
    green.setColor(QPalette::WindowText, kGreen);
    m_successMessageLabel->setPalette(green);
    m_successMessageLabel->hide();
    labelRow->addWidget(m_successMessageLabel);
    column->addLayout(labelRow);

    m_commitMessageTextView = new QPlainTextEdit(area);
    m_commitMessageTextView->setFont(pointFont(font(), 12));
    m_commitMessageTextView->setTabChangesFocus(true);
    m_commitMessageTextView->setMinimumHeight(60);
    m_commitMessageTextView->setPlaceholderText(QStringLiteral("Ctrl+Return commits and pushes"));
    connect(m_commitMessageTextView, &QPlainTextEdit::textChanged, this, &GitStatusView::updateButtons);
    m_commitMessageTextView->installEventFilter(this);
    column->addWidget(m_commitMessageTextView, 1);
    return area;
}

QWidget *GitStatusView::makeFooter()
{
    auto *footer = new QWidget(this);
    footer->setMinimumHeight(32);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_stageAllButton = footerButton(QStringLiteral("Stage All"), footer);
    connect(m_stageAllButton, &QPushButton::clicked, this, &GitStatusView::stageAllClicked);
    m_unstageAllButton = footerButton(QStringLiteral("Unstage All"), footer);
    connect(m_unstageAllButton, &QPushButton::clicked, this, &GitStatusView::unstageAllClicked);
    m_commitButton = footerButton(QStringLiteral("Commit"), footer);
    connect(m_commitButton, &QPushButton::clicked, this, &GitStatusView::commitClicked);
    m_commitAndPushButton = footerButton(commitAndPushTitle, footer);
    m_commitAndPushButton->setToolTip(QStringLiteral("Commit, then push to origin (Ctrl+Return in the message)"));
    connect(m_commitAndPushButton, &QPushButton::clicked, this, &GitStatusView::commitAndPushClicked);
    m_pushButton = footerButton(QStringLiteral("Push"), footer);
    connect(m_pushButton, &QPushButton::clicked, this, &GitStatusView::pushClicked);
    m_closeButton = footerButton(QStringLiteral("Close"), footer);
    connect(m_closeButton, &QPushButton::clicked, this, &GitStatusView::closeClicked);
    m_bulkProgressRow = new QWidget(footer);
    auto *progressRow = new QHBoxLayout(m_bulkProgressRow);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    auto *bar = new QProgressBar(m_bulkProgressRow);
    bar->setRange(0, 0); // git says nothing of how far it is
    bar->setTextVisible(false);
    bar->setFixedWidth(80);
    m_bulkProgressLabel = new QLabel(m_bulkProgressRow);
    m_bulkProgressLabel->setForegroundRole(QPalette::PlaceholderText);
    m_bulkCancelButton = footerButton(QStringLiteral("Cancel"), m_bulkProgressRow);
    connect(m_bulkCancelButton, &QPushButton::clicked, this, &GitStatusView::cancelBulkAction);
    progressRow->addWidget(bar);
    progressRow->addWidget(m_bulkProgressLabel);
    progressRow->addWidget(m_bulkCancelButton);
    m_bulkProgressRow->hide();
    row->addWidget(m_stageAllButton);
    row->addWidget(m_unstageAllButton);
    row->addWidget(m_bulkProgressRow);
    row->addSpacing(32);
    row->addStretch(1);
    row->addWidget(m_commitButton);
    row->addWidget(m_commitAndPushButton);
    row->addWidget(m_pushButton);
    row->addWidget(m_closeButton);
    return footer;
}

QWidget *GitStatusView::makeOperationBar()
{
    // Shown while the repository is in the middle of a merge, rebase, cherry-pick or revert,
    // whoever started it: the way back to finishing or abandoning it.
    m_operationBar = new QWidget(this);
    auto *row = new QHBoxLayout(m_operationBar);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(8);
    m_operationLabel = new QLabel(m_operationBar);
    m_operationLabel->setFont(pointFont(font(), 12, QFont::DemiBold));
    QPalette orange = m_operationLabel->palette();
    orange.setColor(QPalette::WindowText, kOrange);
    m_operationLabel->setPalette(orange);
    row->addWidget(m_operationLabel, 1);
    m_resolveConflictsButton = footerButton(QStringLiteral("Resolve Conflicts\u2026"), m_operationBar);
    connect(m_resolveConflictsButton, &QPushButton::clicked, this, &GitStatusView::resolveConflictsClicked);
    m_continueOperationButton = footerButton(QStringLiteral("Continue"), m_operationBar);
    connect(m_continueOperationButton, &QPushButton::clicked, this, &GitStatusView::continueOperationClicked);
    m_abortOperationButton = footerButton(QStringLiteral("Abort"), m_operationBar);
    connect(m_abortOperationButton, &QPushButton::clicked, this, &GitStatusView::abortOperationClicked);
    row->addWidget(m_resolveConflictsButton);
    row->addWidget(m_continueOperationButton);
    row->addWidget(m_abortOperationButton);
    m_operationBar->hide();
    return m_operationBar;
}

void GitStatusView::resolveConflictsClicked()
{
    if (!m_repository || !m_operationInProgress)
        return;
    QPointer<GitStatusView> self(this);
    const auto refresh = [self] {
        if (self)
            self->refreshStatus();
    };
    ConflictResolutionView::open(m_repository, *m_operationInProgress, this, refresh, refresh);
}

void GitStatusView::continueOperationClicked()
{
    if (!m_repository || !m_operationInProgress || m_operationRunning)
        return;
    const ConflictOperationType type = *m_operationInProgress;
    const GitRepositoryPtr repository = m_repository;
    m_operationRunning = true;
    m_continueOperationButton->setEnabled(false);
    m_abortOperationButton->setEnabled(false);
    m_work->run<OperationInProgress::Outcome>(
        this, [type, repository] { return OperationInProgress::continueOperation(type, repository); },
        [this, type](const OperationInProgress::Outcome &outcome) {
            m_operationRunning = false;
            m_continueOperationButton->setEnabled(true);
            m_abortOperationButton->setEnabled(true);
            using Kind = OperationInProgress::Outcome::Kind;
            const QString operation = QStringLiteral("Continue ") + ConflictResolutionView::alertWord(type);
            switch (outcome.kind) {
            case Kind::completed:
                showSuccessMessage(outcome.text);
                break;
            case Kind::failed:
                showOperationFailedAlert(operation, outcome.text);
                break;
            case Kind::conflicts: {
                QString text = outcome.text;
                if (!outcome.files.isEmpty())
                    text += QStringLiteral("\n\n") + outcome.files.mid(0, 10).join(QLatin1Char('\n'));
                AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Conflicts Remaining"),
                                                        text, window());
                break;
            }
            case Kind::paused:
                AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational,
                                                        QStringLiteral("Rebase Paused"), outcome.text, window());
                break;
            }
            refreshStatus();
        });
}

void GitStatusView::abortOperationClicked()
{
    if (!m_repository || !m_operationInProgress || m_operationRunning)
        return;
    const ConflictOperationType type = *m_operationInProgress;
    const QString word = ConflictResolutionView::alertWord(type);
    confirm(QStringLiteral("Abort Operation"),
            QStringLiteral("Are you sure you want to abort the current ") + word
                + QStringLiteral("? All conflict resolution progress will be lost."),
            QStringLiteral("Abort"), false, [this, type, word] {
                runFileAction(QStringLiteral("Abort ") + word, [type](const GitRepositoryPtr &repository) {
                    return OperationInProgress::abortOperation(type, repository);
                });
            });
}

bool GitStatusView::isBusy() const
{
    return m_work->isBusy() || m_pushRunning || m_commitAndPushRunning;
}

void GitStatusView::runFileAction(std::function<Failure(const GitRepositoryPtr &)> work,
                                  std::function<void(const Failure &)> done)
{
    const GitRepositoryPtr repository = m_repository;
    m_work->run<Failure>(this, [repository, work = std::move(work)] { return work(repository); }, std::move(done));
}

void GitStatusView::runFileAction(const QString &operation, std::function<Failure(const GitRepositoryPtr &)> work)
{
    runFileAction(std::move(work), [this, operation](const Failure &failure) {
        if (failure)
            showOperationFailedAlert(operation, *failure);
        else
            refreshStatus();
    });
}

void GitStatusView::refreshStatus()
{
    if (!m_repository)
        return;
    const quint64 generation = ++m_refreshGeneration;
    const GitRepositoryPtr repository = m_repository;
    GitStatusManager *statusManager = &m_statusManager;
    m_work->run<Scan>(
        this,
        [repository, statusManager] { return scan(*repository, *statusManager); },
        [this, generation](const Scan &result) {
            // A read asked for before a later one shows an older state.
            if (generation == m_refreshGeneration)
                applySnapshot(result.snapshot, result.indexFingerprint, result.inProgress);
        });
}

void GitStatusView::applySnapshot(const GitStatusSnapshot &snapshot, const QByteArray &indexFingerprint,
                                  const std::optional<ConflictOperationType> &inProgress)
{
    m_operationInProgress = inProgress;
    m_operationBar->setVisible(inProgress.has_value());
    if (inProgress)
        m_operationLabel->setText(OperationInProgress::title(*inProgress));
    if (snapshot.error) {
        m_branchLabel->setText(QStringLiteral("Error: ") + *snapshot.error);
        m_branchLabel->setToolTip(GitRepository::explainedFailure(*snapshot.error));
        // Nothing listed before can be vouched for now (a damaged repository): no rows, and no
        // action on them.
        m_stagedFiles.clear();
        m_unstagedFiles.clear();
        m_untrackedFiles.clear();
        m_unpushedFiles.clear();
        m_hasPendingPush = false;
        updateButtons();
        rebuildOutline();
        emit statusRefreshed();
        return;
    }
    m_branchLabel->setText(snapshot.branchLine);
    m_branchLabel->setToolTip(QString());
    m_stagedFiles = snapshot.lists.staged;
    m_unstagedFiles = snapshot.lists.unstaged;
    m_untrackedFiles = snapshot.lists.untracked;
    m_unpushedFiles = snapshot.unpushedFiles;
    m_hasPendingPush = snapshot.hasPendingPush;
    m_indexFingerprint = indexFingerprint;
    updateButtons();
    rebuildOutline();
    emit statusRefreshed();
}

void GitStatusView::rebuildOutline()
{
    const int scrolled = m_outlineView->verticalScrollBar()->value();
    m_outlineView->clear();
    GitChangeSymbol::BadgeIcons badges;
    for (const Section section : allSections) {
        QList<QTreeWidgetItem *> rows;
        const auto fileRow = [&](const QString &path, int index) {
            auto *item = new QTreeWidgetItem();
            item->setText(0, path);
            item->setToolTip(0, path);
            item->setData(0, SectionRole, int(section));
            item->setData(0, IndexRole, index);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            rows.append(item);
            return item;
        };
        if (section == Section::unpushed) {
            const QIcon icon = GitChangeSymbol::icon(GitChangeSymbol::Mark::arrowUp, kPurple, false);
            for (int i = 0; i < m_unpushedFiles.size(); ++i) {
                QTreeWidgetItem *item = fileRow(m_unpushedFiles.at(i), i);
                item->setData(0, ButtonFriendlyOutlineView::RowKindRole, int(RowKind::secondaryFile));
                item->setIcon(0, icon);
            }
        } else {
            const QList<GitFileStatusEntry> &entries = section == Section::staged     ? m_stagedFiles
                                                       : section == Section::unstaged ? m_unstagedFiles
                                                                                      : m_untrackedFiles;
            const bool staged = section == Section::staged;
            const QIcon action = staged ? GitChangeSymbol::icon(GitChangeSymbol::Mark::minus, kRed, true)
                                        : GitChangeSymbol::icon(GitChangeSymbol::Mark::plus, kGreen, true);
            for (int i = 0; i < entries.size(); ++i) {
                QTreeWidgetItem *item = fileRow(NativePath::visibleName(entries.at(i).exactPath()), i);
                item->setData(0, ButtonFriendlyOutlineView::RowKindRole, int(RowKind::file));
                item->setIcon(0, badges.icon(GitOverlayStatus::forEntry(entries.at(i))));
                item->setData(0, ButtonFriendlyOutlineView::ActionRole, int(staged ? RowAction::unstage : RowAction::stage));
                item->setData(0, ButtonFriendlyOutlineView::ActionIconRole, action);
                item->setData(0, ButtonFriendlyOutlineView::ActionTextRole,
                              staged ? QStringLiteral("Unstage") : QStringLiteral("Stage"));
            }
        }
        // A section without rows has no group row at all.
        if (rows.isEmpty())
            continue;
        auto *group = new QTreeWidgetItem(m_outlineView);
        group->setText(0, sectionTitle(section));
        group->setIcon(0, sectionIcon(section));
        group->setData(0, SectionRole, int(section));
        group->setData(0, IndexRole, -1);
        group->setData(0, ButtonFriendlyOutlineView::RowKindRole, int(RowKind::group));
        group->setData(0, ButtonFriendlyOutlineView::CountTextRole,
                       QStringLiteral("(") + QString::number(rows.size()) + QStringLiteral(")"));
        group->setFlags(Qt::ItemIsEnabled);
        group->addChildren(rows);
        group->setExpanded(true);
    }
    m_outlineView->verticalScrollBar()->setValue(scrolled);
}

QTreeWidgetItem *GitStatusView::sectionItem(Section section) const
{
    for (int i = 0; i < m_outlineView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_outlineView->topLevelItem(i);
        if (item->data(0, SectionRole).toInt() == int(section))
            return item;
    }
    return nullptr;
}

QTreeWidgetItem *GitStatusView::fileItem(Section section, const QString &path) const
{
    QTreeWidgetItem *group = sectionItem(section);
    for (int i = 0; group && i < group->childCount(); ++i) {
        if (group->child(i)->text(0) == path)
            return group->child(i);
    }
    return nullptr;
}

std::optional<GitFileStatusEntry> GitStatusView::entryForItem(QTreeWidgetItem *item) const
{
    if (!item || !item->parent())
        return std::nullopt;
    const auto section = Section(item->data(0, SectionRole).toInt());
    const int index = item->data(0, IndexRole).toInt();
    const QList<GitFileStatusEntry> *entries = section == Section::staged     ? &m_stagedFiles
                                               : section == Section::unstaged ? &m_unstagedFiles
                                               : section == Section::untracked ? &m_untrackedFiles
                                                                               : nullptr;
    if (!entries || index < 0 || index >= entries->size())
        return std::nullopt;
    return entries->at(index);
}

void GitStatusView::updateButtons()
{
    const bool hasStaged = !m_stagedFiles.isEmpty();
    // An empty message never commits; amending may change the message alone.
    const bool hasMessage = !m_commitMessageTextView->toPlainText().trimmed().isEmpty();
    const bool amend = m_amendCheckBox->isChecked();
    m_commitButton->setText(amend ? QStringLiteral("Amend") : QStringLiteral("Commit"));
    m_commitButton->setEnabled((hasStaged || amend) && hasMessage && !m_committing);
    // Pushing a rewritten commit would need a forced push: amending only commits.
    m_commitAndPushButton->setEnabled(hasStaged && hasMessage && !amend && !m_committing && !m_commitAndPushRunning);
    const bool bulkIdle = !m_bulkCancel;
    m_stageAllButton->setEnabled(bulkIdle && (!m_unstagedFiles.isEmpty() || !m_untrackedFiles.isEmpty()));
    m_unstageAllButton->setEnabled(bulkIdle && hasStaged);
    m_pushButton->setEnabled(m_hasPendingPush && !m_pushRunning);
    QPalette tint = palette();
    tint.setColor(QPalette::ButtonText,
                  m_hasPendingPush ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText));
    m_pushButton->setPalette(tint);
}

void GitStatusView::showSuccessMessage(const QString &text)
{
    m_successMessageLabel->setText(text);
    m_successMessageLabel->show();
    QTimer::singleShot(3000, this, [this] { m_successMessageLabel->hide(); });
}

void GitStatusView::showOperationFailedAlert(const QString &operation, const QString &text)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = operation + QStringLiteral(" Failed");
    alert.message = GitRepository::explainedFailure(text);
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    // A lock a killed git left behind stops every stage, commit and discard here: it can be
    // removed from the alert rather than by hand.
    IndexLockOffer::present(this, alert, text, m_repository, [this] {
        showSuccessMessage(QStringLiteral("Removed the lock file; try again."));
    });
}

void GitStatusView::confirm(const QString &title, const QString &message, const QString &button,
                            bool critical, std::function<void()> accepted)
{
    AlertPresenter::Alert alert;
    alert.style = critical ? AlertPresenter::Style::Critical : AlertPresenter::Style::Warning;
    alert.title = title;
    alert.message = message;
    alert.buttons = {button, QStringLiteral("Cancel")};
    // Return never confirms a loss.
    alert.defaultButton = 1;
    alert.parentWindow = window();
    QPointer<GitStatusView> self(this);
    AlertPresenter::shared().present(alert, [self, accepted = std::move(accepted)](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            accepted();
    });
}

// ---- File actions ----

void GitStatusView::stageAfterMarkerCheck(const QList<GitFileStatusEntry> &entries, const QString &operation,
                                          std::function<Failure(const GitRepositoryPtr &)> staging)
{
    ConflictMarkerCheck::confirmStaging(this, *m_work, m_repository, entries,
                                        [this, operation, staging = std::move(staging)] { runFileAction(operation, staging); });
}

void GitStatusView::stageAllClicked()
{
    if (!m_repository || m_bulkCancel)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    ConflictMarkerCheck::confirmStaging(this, *m_work, m_repository, m_unstagedFiles, [this, statusManager] {
        runBulkAction(QStringLiteral("Stage all"), QStringLiteral("Staging all changes\u2026"),
                      [statusManager](const GitRepositoryPtr &repository, const std::function<bool()> &isCancelled) {
                          statusManager->stageAll(repository, isCancelled);
                      });
    });
}

void GitStatusView::unstageAllClicked()
{
    if (!m_repository || m_bulkCancel)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    runBulkAction(QStringLiteral("Unstage all"), QStringLiteral("Unstaging all changes\u2026"),
                  [statusManager](const GitRepositoryPtr &repository, const std::function<bool()> &isCancelled) {
                      statusManager->unstageAll(repository, isCancelled);
                  });
}

void GitStatusView::runBulkAction(const QString &operation, const QString &progressText, BulkWork work)
{
    if (m_bulkCancel)
        return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_bulkCancel = cancel;
    m_bulkProgressLabel->setText(progressText);
    m_bulkCancelButton->setEnabled(true);
    updateButtons();
    // A quick run shows no row that flashes and goes.
    QTimer::singleShot(300, this, [this, cancel] {
        if (m_bulkCancel == cancel)
            m_bulkProgressRow->show();
    });
    // Stage All may meet a folder that is a repository of its own: asked about, then run again.
    auto nested = std::make_shared<std::optional<SubmoduleAddQuestion::Folder>>();
    runFileAction(
        [cancel, nested, work](const GitRepositoryPtr &repository) -> Failure {
            try {
                work(repository, [cancel] { return cancel->load(); });
            } catch (const GitError &error) {
                // Ended on request: git left the index as it was; nothing to report.
                if (error.kind() == GitError::Case::operationCancelled)
                    return std::nullopt;
                *nested = SubmoduleAddQuestion::folderOf(error, *repository);
                if (*nested)
                    return std::nullopt;
                return describeError(error);
            } catch (const std::exception &error) {
                return describeError(error);
            }
            return std::nullopt;
        },
        [this, operation, progressText, work, nested](const Failure &failure) {
            endBulkAction();
            if (*nested)
                SubmoduleAddQuestion::ask(this, *m_work, m_repository, **nested,
                                          [this, operation, progressText, work] { runBulkAction(operation, progressText, work); });
            else if (failure)
                showOperationFailedAlert(operation, *failure);
            else
                refreshStatus();
        });
}

void GitStatusView::cancelBulkAction()
{
    if (!m_bulkCancel)
        return;
    m_bulkCancel->store(true);
    m_bulkCancelButton->setEnabled(false);
    m_bulkProgressLabel->setText(QStringLiteral("Cancelling\u2026"));
}

void GitStatusView::endBulkAction()
{
    m_bulkCancel.reset();
    m_bulkProgressRow->hide();
    updateButtons();
}

void GitStatusView::stageFile(const GitFileStatusEntry &entry)
{
    if (!m_repository)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    ConflictMarkerCheck::confirmStaging(this, *m_work, m_repository, {entry}, [this, statusManager, entry] {
        const GitRepositoryPtr repository = m_repository;
        m_work->run<SubmoduleAddQuestion::Outcome>(
            this,
            [statusManager, entry, repository] {
                return SubmoduleAddQuestion::attempt([&] {
                    statusManager->stagePaths({GitStatusManager::nativeFilePath(*repository, entry)}, repository);
                    repository->invalidateCache();
                }, *repository);
            },
            [this, entry, repository](const SubmoduleAddQuestion::Outcome &outcome) {
                // A folder that is a repository of its own: asked first; once it is a submodule
                // it is staged already.
                if (outcome.nested)
                    SubmoduleAddQuestion::ask(this, *m_work, repository, *outcome.nested, [this] { refreshStatus(); });
                else if (outcome.failure)
                    showOperationFailedAlert(QStringLiteral("Stage file"), *outcome.failure);
                else
                    refreshStatus();
            });
    });
}

void GitStatusView::unstageFile(const GitFileStatusEntry &entry)
{
    if (!m_repository)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    runFileAction(QStringLiteral("Unstage file"),
        [statusManager, entry](const GitRepositoryPtr &repository) -> Failure {
            return failureOf([&] {
                statusManager->unstagePaths({GitStatusManager::nativeFilePath(*repository, entry)}, repository);
                repository->invalidateCache();
            });
        });
}

void GitStatusView::discardChanges(const GitFileStatusEntry &entry)
{
    if (!m_repository)
        return;
    const QString shown = NativePath::visibleName(entry.exactPath());
    confirm(QStringLiteral("Discard Changes?"),
            QStringLiteral("This will permanently discard all changes to '") + shown
                + QStringLiteral("'.\n\nThis cannot be undone."),
            QStringLiteral("Discard"), false, [this, entry] {
                GitStatusManager *statusManager = &m_statusManager;
                runFileAction(QStringLiteral("Discard changes"),
                    [statusManager, entry](const GitRepositoryPtr &repository) -> Failure {
                        return failureOf([&] {
                            statusManager->discardPaths({GitStatusManager::nativeFilePath(*repository, entry)}, repository);
                        });
                    });
            });
}

void GitStatusView::deleteFile(const GitFileStatusEntry &entry)
{
    if (!m_repository)
        return;
    // The entry's own bytes: a name that is not UTF-8 reads as the text of another real name.
    QByteArray target;
    try {
        target = GitChangesOperations::absolutePath(*m_repository, entry.exactPath());
    } catch (const std::exception &error) {
        showOperationFailedAlert(QStringLiteral("Delete file"), describeError(error));
        return;
    }
    const QString path = NativePath::visibleName(entry.exactPath());
    // An untracked folder (a nested repository shows as one row) goes with everything in it:
    // the question says so.
    const QString message = GitChangesOperations::isFolder(target)
                                ? QStringLiteral("This will permanently delete the folder '") + path
                                      + QStringLiteral("' and everything in it.\n\nThis cannot be undone.")
                                : QStringLiteral("This will permanently delete '") + path
                                      + QStringLiteral("'.\n\nThis cannot be undone.");
    confirm(QStringLiteral("Delete File?"), message, QStringLiteral("Delete"), true, [this, target] {
        runFileAction(QStringLiteral("Delete file"), [target](const GitRepositoryPtr &) { return GitChangesOperations::deleteFile(target); });
    });
}

void GitStatusView::viewDiff(const GitFileStatusEntry &entry)
{
    emit showDiffRequested(entry);
}

void GitStatusView::handleRowAction(QTreeWidgetItem *item)
{
    // The row's own entry: two names that look alike are still two rows.
    const std::optional<GitFileStatusEntry> entry = entryForItem(item);
    if (!entry)
        return;
    if (RowAction(item->data(0, ButtonFriendlyOutlineView::ActionRole).toInt()) == RowAction::stage)
        stageFile(*entry);
    else
        unstageFile(*entry);
}

QMenu *GitStatusView::contextMenu(const GitFileStatusEntry &entry, Section section)
{
    auto *menu = new QMenu(this);
    const auto add = [&](const QString &title, void (GitStatusView::*action)(const GitFileStatusEntry &)) {
        QAction *item = menu->addAction(title);
        connect(item, &QAction::triggered, this, [this, action, entry] { (this->*action)(entry); });
    };
    switch (section) {
    case Section::staged:
        add(QStringLiteral("Unstage"), &GitStatusView::unstageFile);
        break;
    case Section::unstaged:
        add(QStringLiteral("Stage"), &GitStatusView::stageFile);
        menu->addSeparator();
        add(QStringLiteral("Discard Changes"), &GitStatusView::discardChanges);
        break;
    case Section::untracked:
        add(QStringLiteral("Stage"), &GitStatusView::stageFile);
        menu->addSeparator();
        add(QStringLiteral("Delete File"), &GitStatusView::deleteFile);
        break;
    case Section::unpushed:
        break;
    }
    menu->addSeparator();
    add(QStringLiteral("View Diff"), &GitStatusView::viewDiff);
    return menu;
}

void GitStatusView::showContextMenuAt(const QPoint &position)
{
    QTreeWidgetItem *item = m_outlineView->itemAt(position);
    const std::optional<GitFileStatusEntry> entry = entryForItem(item);
    if (!entry)
        return;
    QMenu *menu = contextMenu(*entry, Section(item->data(0, SectionRole).toInt()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_outlineView->viewport()->mapToGlobal(position));
}

void GitStatusView::doubleClicked(QTreeWidgetItem *item)
{
    if (const std::optional<GitFileStatusEntry> entry = entryForItem(item))
        viewDiff(*entry);
}

// ---- Commit and push ----

void GitStatusView::commitClicked()
{
    runCommit(false);
}

void GitStatusView::commitAndPushClicked()
{
    runCommit(true);
}

void GitStatusView::runCommit(bool thenPush)
{
    if (!m_repository || m_committing || (thenPush && m_commitAndPushRunning))
        return;
    const bool amend = m_amendCheckBox->isChecked();
    // The keys reach here while the buttons are off: an empty message, or a push of an amended
    // commit, does nothing.
    const QString message = m_commitMessageTextView->toPlainText().trimmed();
    if (message.isEmpty() || (amend && thenPush))
        return;
    if (m_stagedFiles.isEmpty() && !amend) {
        showOperationFailedAlert(QStringLiteral("Commit"), QStringLiteral("No staged changes to commit"));
        return;
    }
    const int committedFiles = int(m_stagedFiles.size());
    const QByteArray expected = m_indexFingerprint;
    m_committing = true;
    if (thenPush) {
        m_commitAndPushRunning = true;
        m_commitAndPushButton->setText(QStringLiteral("Committing..."));
    }
    updateButtons();
    const GitRepositoryPtr repository = m_repository;
    GitStatusManager *statusManager = &m_statusManager;
    m_work->run<CommitRun>(
        this,
        [repository, statusManager, message, amend, expected]() -> CommitRun {
            // Commit only what the window shows as staged: a file staged or unstaged elsewhere
            // since the last read makes the window show the new list and ask again.
            QByteArray current;
            try {
                current = GitIndexFingerprint::read(*repository);
            } catch (const std::exception &error) {
                return {describeError(error), std::nullopt};
            }
            if (current != expected) {
                Scan now = scan(*repository, *statusManager);
                // A repository that cannot be read any more (its folder moved or deleted) reads as
                // an empty index: that is the failure to report, not a list changed elsewhere.
                if (now.snapshot.error)
                    return {now.snapshot.error, std::nullopt};
                return {std::nullopt, std::move(now)};
            }
            if (amend) {
                return {failureOf([&] { GitOperationsManager().commit(repository, message, std::nullopt, true); }),
                        std::nullopt};
            }
            return {GitChangesOperations().commit(repository, message), std::nullopt};
        },
        [this, thenPush, amend, committedFiles](const CommitRun &run) {
            if (run.changed) {
                m_committing = false;
                if (thenPush) {
                    m_commitAndPushRunning = false;
                    m_commitAndPushButton->setText(commitAndPushTitle);
                }
                ++m_refreshGeneration;
                applySnapshot(run.changed->snapshot, run.changed->indexFingerprint, run.changed->inProgress);
                askAfterStagedChanges(thenPush);
                return;
            }
            commitFinished(thenPush, amend, committedFiles, run.failure);
        });
}

void GitStatusView::askAfterStagedChanges(bool thenPush)
{
    if (m_stagedFiles.isEmpty() && !m_amendCheckBox->isChecked()) {
        showOperationFailedAlert(QStringLiteral("Commit"),
                                 QStringLiteral("The staged changes were unstaged outside this window: nothing is "
                                                "staged now, so nothing was committed."));
        return;
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Staged Changes Changed");
    alert.message = QStringLiteral("Files were staged or unstaged outside this window since it read the list; nothing "
                                   "was committed. The list now shows what a commit takes: ")
        + filesText(m_stagedFiles.size()) + QStringLiteral(" staged.\n\nCommit these changes?");
    alert.buttons = {thenPush ? QStringLiteral("Commit & Push")
                              : QStringLiteral("Commit"),
                     QStringLiteral("Cancel")};
    alert.defaultButton = 1;
    alert.parentWindow = window();
    QPointer<GitStatusView> self(this);
    AlertPresenter::shared().present(alert, [self, thenPush](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->runCommit(thenPush);
    });
}

void GitStatusView::commitFinished(bool thenPush, bool amend, int committedFiles,
                                   const std::optional<QString> &failure)
{
    m_committing = false;
    if (failure) {
        if (thenPush) {
            m_commitAndPushRunning = false;
            m_commitAndPushButton->setText(commitAndPushTitle);
        }
        updateButtons();
        showOperationFailedAlert(amend ? QStringLiteral("Amend") : QStringLiteral("Commit"), *failure);
        return;
    }
    if (amend) {
        const QSignalBlocker quiet(m_amendCheckBox);
        m_amendCheckBox->setChecked(false);
        m_messageBeforeAmend.clear();
        m_amendMessage.clear();
    }
    m_commitMessageTextView->clear();
    m_statusManager.invalidateCache(*m_repository);
    if (thenPush) {
        m_commitAndPushButton->setText(QStringLiteral("Pushing..."));
        updateButtons();
        startPush(true, committedFiles);
        return;
    }
    updateButtons();
    refreshStatus();
    showSuccessMessage(amend ? QStringLiteral("Amended the last commit")
                             : QStringLiteral("Committed ") + filesText(committedFiles) + QStringLiteral(" successfully"));
}

void GitStatusView::amendToggled(bool on)
{
    if (!on) {
        // The field goes back to what was typed before, unless HEAD's message was edited.
        if (m_commitMessageTextView->toPlainText() == m_amendMessage)
            m_commitMessageTextView->setPlainText(m_messageBeforeAmend);
        m_messageBeforeAmend.clear();
        m_amendMessage.clear();
        updateButtons();
        return;
    }
    updateButtons();
    if (!m_repository)
        return;
    const GitRepositoryPtr repository = m_repository;
    m_work->run<std::optional<GitCommit>>(
        this, [repository] { return GitOperationsManager().headCommit(repository); },
        [this](const std::optional<GitCommit> &head) {
            if (!m_amendCheckBox->isChecked())
                return;
            if (!head) {
                const QSignalBlocker quiet(m_amendCheckBox);
                m_amendCheckBox->setChecked(false);
                updateButtons();
                showOperationFailedAlert(QStringLiteral("Amend"), QStringLiteral("There is no commit to amend yet."));
                return;
            }
            m_messageBeforeAmend = m_commitMessageTextView->toPlainText();
            QString message = head->message;
            while (message.endsWith(QLatin1Char('\n')))
                message.chop(1);
            m_amendMessage = message;
            m_commitMessageTextView->setPlainText(message);
            m_commitMessageTextView->moveCursor(QTextCursor::End);
            updateButtons();
        });
}

void GitStatusView::pushClicked()
{
    if (!m_repository || m_pushRunning)
        return;
    m_pushRunning = true;
    m_pushButton->setText(QStringLiteral("Pushing..."));
    updateButtons();
    startPush(false, 0);
}

void GitStatusView::startPush(bool afterCommit, int committedFiles)
{
    const QFuture<PushResult> pushing = GitOperationsManager().push(QStringLiteral("origin"), std::nullopt, m_repository, false, false);
    HandBack::whenFinished(this, pushing, [this, afterCommit, committedFiles](QFuture<PushResult> finished) {
        std::optional<QString> failure;
        try {
            finished.result();
        } catch (const std::exception &error) {
            failure = describeError(error);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        if (afterCommit) {
            m_commitAndPushRunning = false;
            m_commitAndPushButton->setText(commitAndPushTitle);
        } else {
            m_pushRunning = false;
            m_pushButton->setText(QStringLiteral("Push"));
        }
        if (!failure)
            m_hasPendingPush = false;
        updateButtons();
        if (!failure) {
            refreshStatus();
            showSuccessMessage(afterCommit ? QStringLiteral("Committed ") + filesText(committedFiles)
                                                 + QStringLiteral(" and pushed")
                                           : QStringLiteral("Pushed successfully"));
        } else if (afterCommit) {
            // The commit stays; the refresh shows it among the unpushed work.
            refreshStatus();
            showOperationFailedAlert(QStringLiteral("Push"),
                                     QStringLiteral("Commit succeeded but push failed: ") + *failure);
        } else {
            showOperationFailedAlert(QStringLiteral("Push"), *failure);
        }
    });
}

bool GitStatusView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_commitMessageTextView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            commitAndPushClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GitStatusView::keyPressEvent(QKeyEvent *event)
{
    // Escape from anywhere in the window that did not take it is Close.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GitStatusView::closeClicked()
{
    close();
}

void GitStatusView::closeEvent(QCloseEvent *event)
{
    // However the window closes (Close, Escape, Ctrl+W, its title bar), the owner reloads what
    // the window may have changed.
    if (m_bulkCancel)
        cancelBulkAction();
    if (!m_closeReported) {
        m_closeReported = true;
        emit closedAfterChanges();
    }
    QWidget::closeEvent(event);
}

void GitStatusView::showCommitHistoryMenu()
{
    if (!m_repository)
        return;
    const GitRepositoryPtr repository = m_repository;
    m_work->run<GitChangesOperations::RecentMessages>(
        this,
        [repository] { return GitChangesOperations().recentMessages(*repository); },
        [this](const GitChangesOperations::RecentMessages &messages) {
            if (m_commitHistoryMenu)
                m_commitHistoryMenu->deleteLater();
            auto *menu = new QMenu(this);
            m_commitHistoryMenu = menu;
            if (messages.problem) {
                menu->addAction(*messages.problem)->setEnabled(false);
            } else {
                for (const QString &subject : messages.subjects) {
                    // "&" in a subject is text, not a keyboard mark.
                    QString title = GitChangesOperations::recentMessageTitle(subject);
                    QAction *item = menu->addAction(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
                    item->setData(subject);
                    connect(item, &QAction::triggered, this, [this, subject] { selectCommitMessage(subject); });
                }
            }
            menu->popup(m_commitMessageHistoryButton->mapToGlobal(QPoint(0, m_commitMessageHistoryButton->height())));
            emit commitHistoryMenuShown(menu);
        });
}

QMenu *GitStatusView::commitHistoryMenu() const
{
    return m_commitHistoryMenu;
}

void GitStatusView::selectCommitMessage(const QString &subject)
{
    m_commitMessageTextView->setPlainText(subject);
}
