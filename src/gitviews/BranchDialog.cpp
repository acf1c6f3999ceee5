/*
 * Lists a repository's local and remote branches in a tree, shows details of the selected one, and
 * creates, renames, deletes and checks out branches. Git work goes through m_work, and its results
 * come back to callbacks that update the widgets. Reads are numbered by m_loadGeneration so that
 * an outdated list is dropped, while m_actionRunning lets one change run at a time. A change that
 * succeeds ends in loadBranches(), which rebuilds the tree and the details; branch notifications
 * lead to the same reload. Prompts and alerts do not block, so their answers arrive in callbacks
 * too.
 */
#include "gitviews/BranchDialog.h"

#include "gitviews/BranchListModel.h"
#include "gitviews/CheckoutRestoreOffer.h"
#include "git/GitRefNameText.h"

#include "git/GitError.h"
#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"
#include "gitviews/GitViewWorkQueue.h"
#include "gitviews/RefNamePrompt.h"
#include "platform/AlertPresenter.h"
#include "platform/IconTheme.h"
#include "platform/NotificationHub.h"

#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QColor kGreen(52, 199, 89), kPurple(175, 82, 222), kCyan(50, 173, 230), kYellow(255, 204, 0),
    kOrange(255, 149, 0), kRed(255, 59, 48), kGrey(142, 142, 147);

// The theme's icon, its symbolic form where only that exists (Adwaita ships most actions so);
// a branch has no freedesktop name, so it falls back to the program's own drawing.
QIcon themeIcon(const QString &name)
{
    const QIcon icon = IconTheme::preferSymbolic(name);
    if (!icon.isNull())
        return icon;
    const QString bundled = QStringLiteral(":/icons/arrow.triangle.branch.svg");
    if (name == QLatin1String("vcs-branch") && QFile::exists(bundled))
        return QIcon(bundled);
    return QIcon::fromTheme(name);
}

// Without a colour the label takes its parent's text colour again, which removes one set for the
// branch shown before. The label must therefore have a parent.
void setLine(QLabel *label, const QString &text, const std::optional<QColor> &color)
{
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     color ? *color : label->parentWidget()->palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

} // namespace

BranchDialog::BranchDialog(QWidget *parent)
    : ToolDialog(parent), m_work(std::make_unique<GitViewWorkQueue>(QStringLiteral("com.velmora.git.branches")))
{
}

QToolButton *BranchDialog::makeHeaderButton(const QString &icon, const QString &title)
{
    auto *button = new QToolButton;
    button->setIcon(themeIcon(icon));
    button->setIconSize(QSize(18, 18));
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setPointSize(10);
    button->setFont(font);
    return button;
}

QList<QWidget *> BranchDialog::makeHeaderControls()
{
    m_createButton = makeHeaderButton(QStringLiteral("list-add"), QStringLiteral("New"));
    m_checkoutButton = makeHeaderButton(QStringLiteral("vcs-branch"), QStringLiteral("Checkout"));
    m_renameButton = makeHeaderButton(QStringLiteral("document-edit"), QStringLiteral("Rename"));
    m_deleteButton = makeHeaderButton(QStringLiteral("edit-delete"), QStringLiteral("Delete"));
    m_refreshButton = makeHeaderButton(QStringLiteral("view-refresh"), QStringLiteral("Refresh"));
    connect(m_createButton, &QToolButton::clicked, this, &BranchDialog::createBranch);
    connect(m_checkoutButton, &QToolButton::clicked, this, &BranchDialog::checkoutBranch);
    connect(m_renameButton, &QToolButton::clicked, this, &BranchDialog::renameBranch);
    connect(m_deleteButton, &QToolButton::clicked, this, &BranchDialog::deleteBranch);
    connect(m_refreshButton, &QToolButton::clicked, this, &BranchDialog::loadBranches);
    return {m_createButton, m_checkoutButton, m_renameButton, m_deleteButton, m_refreshButton};
}

// The splitter comes first because the list and the details pane are created inside it, and the
// list goes in before the details because the stretch factors address them by position. Loading
// comes last, as loadBranches() does nothing until the tree exists.
void BranchDialog::setupContent()
{
    setupSplitView();
    setupBranchList();
    setupDetailsPane();
    loadBranches();
    // These also cover branch changes made outside this dialog. When an action here is announced
    // as well, two reloads may follow, and the generation check shows just the later one.
    for (const QString &name :
         {GitOperationsManager::branchCreatedNotification, GitOperationsManager::branchDeletedNotification,
          GitOperationsManager::branchSwitchedNotification, GitOperationsManager::branchRenamedNotification})
        NotificationHub::shared().observe(name, this, [this](const NotificationHub::Notification &) {
            scheduleReload();
        });
}

void BranchDialog::setupSplitView()
{
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitView = new QSplitter(Qt::Horizontal, contentContainer());
    m_splitView->setHandleWidth(1);
    layout->addWidget(m_splitView);
}

void BranchDialog::setupBranchList()
{
    m_branchOutlineView = new QTreeView(m_splitView);
    m_branchOutlineView->setHeaderHidden(true);
    m_branchOutlineView->setIndentation(16);
    m_branchOutlineView->setFrameShape(QFrame::NoFrame);
    m_branchOutlineView->setMinimumWidth(180);
    m_branchOutlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_branchOutlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One height for every row: the view then never measures the rows it does not show.
    m_branchOutlineView->setUniformRowHeights(true);
    m_branchListModel = new BranchListModel(
        {themeIcon(QStringLiteral("drive-harddisk")), themeIcon(QStringLiteral("network-server")),
         themeIcon(QStringLiteral("emblem-default")), themeIcon(QStringLiteral("vcs-branch")),
         themeIcon(QStringLiteral("network-server"))},
        kGreen, m_branchOutlineView);
    m_branchOutlineView->setModel(m_branchListModel);
    // Connected after setModel(), which gives the view a new selection model; a connection made
    // earlier would belong to the replaced one.
    connect(m_branchOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateDetails(selectedBranch()); });
    connect(m_branchOutlineView, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        // Group rows hold no branch, so a double click on them just folds or unfolds.
        // checkoutBranch() works from the selection, which the first press has already moved to
        // this row.
        if (m_branchListModel->branchAt(index))
            checkoutBranch();
    });
    m_splitView->addWidget(m_branchOutlineView);
}

void BranchDialog::setupDetailsPane()
{
    m_detailsView = new QWidget(m_splitView);
    m_detailsView->setMinimumWidth(250);
    auto *stack = new QVBoxLayout(m_detailsView);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Branch Details"), m_detailsView);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(14);
    title->setFont(bold);
    stack->addWidget(title);
    // Makes one line of the details and adds it to the layout, so the order of the calls below is
    // the order on screen.
    const auto detailLabel = [this, stack](const QString &text) {
        auto *label = new QLabel(text, m_detailsView);
        QFont font = label->font();
        font.setPointSize(12);
        label->setFont(font);
        stack->addWidget(label);
        return label;
    };
    m_branchNameLabel = detailLabel(QStringLiteral("Name: -"));
    m_trackingLabel = detailLabel(QStringLiteral("Tracks: -"));
    m_aheadBehindLabel = detailLabel(QStringLiteral("Status: -"));
    m_commitHashLabel = detailLabel(QStringLiteral("Commit: -"));
    stack->addStretch();
    m_splitView->addWidget(m_detailsView);
    // When the window grows, the extra width goes to the branch list and the details keep theirs.
    m_splitView->setStretchFactor(0, 1);
    m_splitView->setStretchFactor(1, 0);
    // The splitter has no final width until it has been laid out, so the split waits for the event
    // loop. A width of 700 gives 280 for the list and 420 for the details; taking the second as
    // the remainder loses no pixel to rounding.
    QTimer::singleShot(0, this, [this] {
        const int width = m_splitView->width();
        m_splitView->setSizes({width * 2 / 5, width - width * 2 / 5});
    });
}

namespace {

// The branches read in one go away from the GUI thread; `error` alone on failure.
struct BranchListing {
    std::optional<QString> error;
    QList<GitBranch> local;
    QList<GitBranch> remote;
    std::optional<QString> current;
};

} // namespace

// Defined here, where GitViewWorkQueue is a complete type, as the unique_ptr needs in order to
// delete it.
BranchDialog::~BranchDialog() = default;

// True during a mere reload as well as during an action, since both go through m_work;
// m_actionRunning covers actions alone.
bool BranchDialog::isBusy() const
{
    return m_work->isBusy();
}

void BranchDialog::loadBranches()
{
    if (!m_repository || !m_branchOutlineView)
        return;
    // Each call outdates those before it. If load 3 reports after load 4 has begun, 3 no longer
    // equals m_loadGeneration and its result is dropped, its error included.
    const quint64 generation = ++m_loadGeneration;
    // The work gets its own copy of the pointer, so it does not read the member from another
    // thread and keeps to the repository it was started for.
    const GitRepositoryPtr repository = m_repository;
    m_work->run<BranchListing>(
        this,
        [repository] {
            BranchListing listing;
            // Both lists are read under one check: when the remote one fails after the local one
            // was read, the whole listing counts as failed and the tree stays as it was.
            listing.error = failureOf([&] {
                const GitOperationsManager operations;
                listing.local = operations.listLocalBranches(repository);
                listing.remote = operations.listRemoteBranches(repository);
            });
            if (!listing.error) {
                // An unknown current branch is no reason to withhold the lists; they are then
                // shown with no branch marked as current.
                try {
                    listing.current = repository->currentBranch();
                } catch (const std::exception &) {
                    listing.current.reset();
                }
            }
            return listing;
        },
        [this, generation](const BranchListing &listing) {
            // A list read before a later one shows an older state.
            if (generation != m_loadGeneration)
                return;
            if (listing.error) {
                showError(*listing.error, QStringLiteral("Load branches"));
                return;
            }
            showBranches(listing.local, listing.remote, listing.current);
        });
}

void BranchDialog::showBranches(const QList<GitBranch> &local, const QList<GitBranch> &remote,
                                const std::optional<QString> &current)
{
    m_localBranches = local;
    m_remoteBranches = remote;
    m_currentBranchName = current;

    {
        // Filling the model and moving the selection would otherwise call updateDetails() at
        // intermediate states. The details are brought up to date once, after the blocker has gone
        // out of scope.
        const QSignalBlocker blocker(m_branchOutlineView->selectionModel());
        m_branchListModel->setBranches(local, remote, current);
        m_branchOutlineView->expand(m_branchListModel->index(BranchListModel::localGroup, 0));
        m_branchOutlineView->expand(m_branchListModel->index(BranchListModel::remoteGroup, 0));
        // A reload puts the selection on the current branch, not on the one selected before it.
        // Callers that want another row use selectBranch() once the list is shown.
        if (const QModelIndex currentRow = m_branchListModel->currentIndex(); currentRow.isValid())
            m_branchOutlineView->setCurrentIndex(currentRow);
    }
    updateDetails(selectedBranch());
}

// Returns a copy, so callers can keep it while an alert is open or a reload replaces the model's
// rows. It is empty before the tree exists, without a selection, and on a group row.
std::optional<GitBranch> BranchDialog::selectedBranch() const
{
    if (!m_branchOutlineView)
        return std::nullopt;
    const QModelIndexList rows = m_branchOutlineView->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return m_branchListModel->branchAt(rows.first());
}

// Needs setupContent() to have run, as the model is used unchecked. The details follow through the
// selection signal; an unknown name changes nothing and gives false.
bool BranchDialog::selectBranch(const QString &fullName)
{
    const QModelIndex row = m_branchListModel->indexOf(fullName);
    if (!row.isValid())
        return false;
    m_branchOutlineView->setCurrentIndex(row);
    return true;
}

void BranchDialog::updateDetails(const std::optional<GitBranch> &branch)
{
    // The selection handler is connected before the details pane is built, so the labels may not
    // exist yet.
    if (!m_branchNameLabel)
        return;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (!branch) {
        setLine(m_branchNameLabel, QStringLiteral("Name: -"), secondary);
        setLine(m_trackingLabel, QStringLiteral("Tracks: -"), secondary);
        setLine(m_aheadBehindLabel, QStringLiteral("Status: -"), secondary);
        setLine(m_commitHashLabel, QStringLiteral("Commit: -"), secondary);
        return;
    }
    // When the current branch is unknown, the comparison with the empty optional is false and no
    // branch is called current.
    const bool current = branch->name == m_currentBranchName;
    setLine(m_branchNameLabel,
            QStringLiteral("Name: ") + GitRefNameText::visible(branch->shortName()) + (current ? QStringLiteral(" (current)") : QString()),
            current ? std::optional<QColor>(kGreen) : branch->isRemote ? std::optional<QColor>(kPurple) : std::nullopt);
    if (branch->upstreamName) {
        setLine(m_trackingLabel, QStringLiteral("Tracks: ") + GitRefNameText::visible(*branch->upstreamName), kCyan);
        // Counts of zero are left out. Ahead 2 and behind 0 gives "2 ahead" in yellow, ahead 0 and
        // behind 3 gives "3 behind" in orange, and both together give "2 ahead, 3 behind" in red.
        // No parts at all means up to date.
        QStringList parts;
        if (branch->aheadCount >= 1)
            parts.append(QStringLiteral("%1 ahead").arg(branch->aheadCount));
        if (branch->behindCount >= 1)
            parts.append(QStringLiteral("%1 behind").arg(branch->behindCount));
        if (parts.isEmpty())
            setLine(m_aheadBehindLabel, QStringLiteral("Status: Up to date"), kGreen);
        else
            setLine(m_aheadBehindLabel, QStringLiteral("Status: ") + parts.join(QStringLiteral(", ")),
                    branch->behindCount == 0 ? kYellow : branch->aheadCount == 0 ? kOrange : kRed);
    } else {
        QColor tertiary = secondary;
        tertiary.setAlphaF(0.6f);
        setLine(m_trackingLabel, QStringLiteral("Tracks: No upstream"), tertiary);
        setLine(m_aheadBehindLabel, QStringLiteral("Status: Local only"), tertiary);
    }
    setLine(m_commitHashLabel, QStringLiteral("Commit: ") + branch->commitHash.left(7), kGrey);
}

// The prompt opens without blocking, and the branch is created from its accepted signal. Success
// reloads the list; failure offers another try, which comes back here.
void BranchDialog::createBranch()
{
    if (!m_repository)
        return;
    auto *prompt = new RefNamePrompt(QStringLiteral("Create New Branch"),
                                     QStringLiteral("New branch will be created from '")
                                         + m_currentBranchName.value_or(QStringLiteral("HEAD")) + QStringLiteral("'."),
                                     QStringLiteral("feature/my-branch"), QStringLiteral("Branch"), this);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &QDialog::accepted, this, [this, prompt] {
        // Copied out here, on the GUI thread: the prompt deletes itself on closing, so the work
        // must not reach into it.
        const QString name = prompt->name();
        if (name.isEmpty())
            return;
        runAction([name](const GitRepositoryPtr &repository) {
                      return failureOf([&] { GitOperationsManager().createBranch(name, std::nullopt, false, repository); });
                  },
                  [this](const std::optional<QString> &failure) {
                      if (failure)
                          showCreateBranchError(*failure);
                      else
                          loadBranches();
                  });
    });
    prompt->open();
}

// Runs `work` off the GUI thread and hands its failure, or nothing on success, to `done`, which
// may touch the widgets. `work` must therefore keep to its captured values and the repository it
// is passed. When there is no repository or another action is running, the call is dropped and
// `done` does not run.
void BranchDialog::runAction(std::function<std::optional<QString>(const GitRepositoryPtr &)> work,
                             std::function<void(const std::optional<QString> &)> done)
{
    if (!m_repository || m_actionRunning)
        return;
    // Set before the work is queued, so a second request arriving meanwhile is already refused
    // above.
    m_actionRunning = true;
    updateActionButtons();
    const GitRepositoryPtr repository = m_repository;
    m_work->run<std::optional<QString>>(
        this, [repository, work = std::move(work)] { return work(repository); },
        [this, done = std::move(done)](const std::optional<QString> &failure) {
            // Cleared before `done` runs, so that `done` may itself start the next action.
            m_actionRunning = false;
            updateActionButtons();
            done(failure);
        });
}

void BranchDialog::updateActionButtons()
{
    // While git changes a branch nothing else can be started.
    for (QToolButton *button : {m_createButton, m_checkoutButton, m_renameButton, m_deleteButton, m_refreshButton}) {
        // The buttons come from makeHeaderControls() and are null until it has been called.
        if (button)
            button->setEnabled(!m_actionRunning);
    }
    if (m_actionRunning)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void BranchDialog::showCreateBranchError(const QString &description)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Create Branch Failed");
    alert.message = description + QStringLiteral("\n\nWould you like to try again?");
    alert.buttons = {QStringLiteral("Try Again"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    // The alert's answer may come after the dialog is gone; the QPointer is null then and the
    // answer is ignored.
    QPointer<BranchDialog> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->createBranch();
    });
}

// Asks first and deletes from the alert's callback. Remote branches are passed over without a
// message, while the current branch gets an explanation instead of the question.
void BranchDialog::deleteBranch()
{
    const std::optional<GitBranch> branch = selectedBranch();
    if (!m_repository || !branch || branch->isRemote)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.parentWindow = window();
    // Compared with the name from the last load, so this refuses before git is asked at all.
    if (branch->name == m_currentBranchName) {
        alert.title = QStringLiteral("Cannot Delete Current Branch");
        alert.message = QStringLiteral(
            "You cannot delete the branch you are currently on. Please checkout a different branch first.");
        alert.buttons = {QStringLiteral("OK")};
        AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
        return;
    }
    alert.title = QStringLiteral("Delete Branch?");
    alert.message = QStringLiteral("Are you sure you want to delete the branch '") + GitRefNameText::visible(branch->name)
                    + QStringLiteral("'? This cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Return never confirms a loss.
    alert.defaultButton = 1;
    QPointer<BranchDialog> self(this);
    // The name is taken by value: the branch confirmed is the one named in the question, even if a
    // reload moves the selection while the alert is open.
    AlertPresenter::shared().present(alert, [self, name = branch->name](const AlertPresenter::Response &r) {
        if (!self || r.buttonIndex != 0)
            return;
        self->runAction(
            [name](const GitRepositoryPtr &repository) {
                return failureOf([&] { GitOperationsManager().deleteBranch(name, false, repository); });
            },
            [self](const std::optional<QString> &failure) {
                if (failure)
                    self->showError(*failure, QStringLiteral("Delete branch"));
                else
                    self->loadBranches();
            });
    });
}

// Offers the old name for editing and renames from the prompt's accepted signal. Remote branches
// are passed over, as in deleteBranch().
void BranchDialog::renameBranch()
{
    const std::optional<GitBranch> branch = selectedBranch();
    if (!m_repository || !branch || branch->isRemote)
        return;
    auto *prompt = new RefNamePrompt(QStringLiteral("Rename Branch"),
                                     QStringLiteral("Enter a new name for branch '") + GitRefNameText::visible(branch->name) + QStringLiteral("'."),
                                     QString(), QStringLiteral("Branch"), this);
    prompt->createButton()->setText(QStringLiteral("Rename"));
    // The field gets the name as it is, not the form made for display, because its content becomes
    // the new name; the display form would rename the branch even when nothing was edited.
    prompt->nameField()->setText(branch->name);
    prompt->nameField()->selectAll();
    prompt->createButton()->setEnabled(true);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &QDialog::accepted, this, [this, prompt, oldName = branch->name] {
        const QString name = prompt->name();
        // Accepting the unchanged name is no error; git is simply not called.
        if (name.isEmpty() || name == oldName)
            return;
        runAction(
            [oldName, name](const GitRepositoryPtr &repository) {
                return failureOf([&] { GitOperationsManager().renameBranch(oldName, name, repository); });
            },
            [this](const std::optional<QString> &failure) {
                if (failure)
                    showError(*failure, QStringLiteral("Rename branch"));
                else
                    loadBranches();
            });
    });
    prompt->open();
}

// Works in steps: the status is read off the GUI thread, a question follows if there are
// uncommitted changes, and checkout() does the switch. Between these steps the dialog stays
// usable.
void BranchDialog::checkoutBranch()
{
    const std::optional<GitBranch> branch = selectedBranch();
    // Double clicks in the tree arrive here even while the header buttons are disabled, so the
    // running flag is tested here as well.
    if (!m_repository || !branch || m_actionRunning)
        return;
    struct Changes {
        std::optional<QString> error;
        bool uncommitted = false;
    };
    const GitRepositoryPtr repository = m_repository;
    // The status check bypasses runAction() because it returns more than a failure, so it sets and
    // clears the flag by itself.
    m_actionRunning = true;
    updateActionButtons();
    m_work->run<Changes>(
        this,
        [repository] {
            Changes changes;
            changes.error = failureOf([&] {
                const GitRepositoryStatus status = GitStatusManager::shared().freshStatus(*repository);
                // Staged or modified files alone raise the question; one of either is enough.
                changes.uncommitted = status.stagedCount > 0 || status.modifiedCount > 0;
            });
            return changes;
        },
        [this, branch](const Changes &changes) {
            // Must be cleared before checkout() is called below: that goes through runAction(),
            // which drops the request while the flag is set.
            m_actionRunning = false;
            updateActionButtons();
            if (changes.error) {
                showError(*changes.error, QStringLiteral("Check status"));
                return;
            }
            if (!changes.uncommitted) {
                checkout(*branch);
                return;
            }
            AlertPresenter::Alert alert;
            alert.style = AlertPresenter::Style::Warning;
            alert.title = QStringLiteral("Uncommitted Changes");
            alert.message = QStringLiteral("You have uncommitted changes. Checking out a different branch may overwrite "
                                           "your changes. Do you want to proceed?");
            alert.buttons = {QStringLiteral("Checkout Anyway"), QStringLiteral("Cancel")};
            // Cancel is the default, so pressing Return does not start a checkout over uncommitted
            // changes.
            alert.defaultButton = 1;
            alert.parentWindow = window();
            QPointer<BranchDialog> self(this);
            // The branch is held by value, so the answer applies to the one that was asked about.
            // Confirming passes true for keepChanges, which selects the switch that carries the
            // changes along.
            AlertPresenter::shared().present(alert, [self, branch](const AlertPresenter::Response &response) {
                if (self && response.buttonIndex == 0)
                    self->checkout(*branch, true);
            });
        });
}

void BranchDialog::checkout(const GitBranch &branch, bool keepChanges)
{
    // A remote-tracking branch goes to the core under its own name: the core checks out the local
    // branch of that name, making it to track the remote one when there is none yet. Stripping
    // the remote's prefix here would ask for a local branch that may not exist.
    auto target = std::make_shared<QString>(branch.name);
    // The files a checkout that stopped half way had written, to offer putting them back.
    auto written = std::make_shared<QList<QByteArray>>();
    // `target` and `written` are shared by the two callbacks. The first fills them during the work
    // and the second reads them after it has finished, so they need no lock.
    runAction(
        [name = branch.name, target, written, keepChanges](const GitRepositoryPtr &repository) {
            // Confirmed over uncommitted changes: git's own switch carries them along, or says
            // why it cannot.
            const std::optional<QString> failure = failureOf([&] {
                // The paths have to be taken here, while the error is still a GitError;
                // failureOf() passes on nothing but text. Throwing it again keeps the checkout
                // counted as failed.
                try {
                    if (keepChanges)
                        GitOperationsManager().switchBranchKeepingChanges(name, repository);
                    else
                        GitOperationsManager().checkoutBranch(name, repository);
                } catch (const GitError &error) {
                    if (error.kind() == GitError::Case::checkoutIncomplete)
                        *written = error.nativePaths();
                    throw;
                }
            });
            if (!failure) {
                // Choosing a remote branch such as "origin/topic" leaves the local "topic" checked
                // out, and the success message should name that one. Without a current branch the
                // chosen name stays.
                try {
                    *target = repository->currentBranch().value_or(*target);
                } catch (const std::exception &) {
                    // The switch happened; the text then names the branch that was chosen.
                }
            }
            return failure;
        },
        [this, target, written](const std::optional<QString> &failure) {
            // Files already written mean the working tree is part way between two branches, so an
            // offer to restore them replaces the plain error. The list is reloaded through the
            // callback given to that offer.
            if (failure && !written->isEmpty()) {
                QPointer<BranchDialog> self(this);
                CheckoutRestoreOffer::present(this, QStringLiteral("Checkout branch Failed"), *failure, *written, m_repository,
                                              [self] {
                                                  if (self)
                                                      self->loadBranches();
                                              });
                return;
            }
            if (failure) {
                showError(*failure, QStringLiteral("Checkout branch"));
                return;
            }
            loadBranches();
            showSuccess(QStringLiteral("Switched to '") + GitRefNameText::visible(*target) + u'\'');
        });
}

void BranchDialog::scheduleReload()
{
    // Waits for the event loop, so the code that sent the notification finishes before the reload
    // starts. Several notifications in a row start several reads, of which the generation check
    // shows the last.
    QTimer::singleShot(0, this, &BranchDialog::loadBranches);
}

// `operation` becomes the title, so "Rename branch" is shown as "Rename branch Failed".
void BranchDialog::showError(const QString &description, const QString &operation)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, operation + QStringLiteral(" Failed"),
                                            GitRepository::explainedFailure(description), window());
}

// The title is fixed to a branch switch, so this suits checkout() and not the other actions.
void BranchDialog::showSuccess(const QString &text)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, QStringLiteral("Branch Switched"), text, window());
}
