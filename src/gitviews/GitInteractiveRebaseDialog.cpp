#include "gitviews/GitInteractiveRebaseDialog.h"

#include "git/DescribedError.h"
#include "git/GitAsync.h"
#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "gitviews/ConflictResolutionView.h"
#include "gitviews/RebasePlanModel.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/IconTheme.h"
#include "platform/ui/ToolWindow.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

const QColor kRed(255, 59, 48), kOrange(255, 149, 0);

const QString loadWord = QStringLiteral("get commits for rebase");

struct LoadedPlan {
    QString shortBase;
    QList<GitCommit> commits;
};

// The commits after `base`, oldest first, refused when the plan could not name all of them:
// a plan of only the newest would make git drop the older ones, and a merge would be flattened.
LoadedPlan readPlan(const GitRepositoryPtr &repository, const QString &base)
{
    const GitOperationsManager operations;
    const QString fullBase = operations.resolveRef(base, repository);
    const int limit = GitInteractiveRebaseDialog::maximumCommits;
    const QList<GitCommit> commits = operations.commitsForRebase(base, repository, limit + 1);
    if (commits.size() > limit)
        throw GitError::operationFailed(
            loadWord, QStringLiteral("More than %1 commits follow %2; choose a base closer to HEAD").arg(limit).arg(base));
    const QList<GitCommit> withParents =
        GitHistoryManager().commitHistory(*repository, base + QStringLiteral("..HEAD"), limit);
    for (const GitCommit &commit : withParents) {
        if (commit.parentHashes.size() > 1)
            throw GitError::operationFailed(
                loadWord, QStringLiteral("Commit %1 after %2 is a merge commit, which an interactive rebase would "
                                         "flatten; choose a base after the last merge")
                              .arg(commit.shortHash.isEmpty() ? commit.id.left(7) : commit.shortHash, base));
    }
    return {fullBase.left(7), commits};
}

QString commitCountText(qsizetype count)
{
    return QStringLiteral("%1 commit(s)").arg(count);
}

QColor secondaryColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QFont sizedFont(const QFont &base, int pointSize)
{
    QFont font = base;
    font.setPointSize(pointSize);
    return font;
}

} // namespace

GitInteractiveRebaseDialog::GitInteractiveRebaseDialog(QWidget *parent) : ToolDialog(parent)
{
    m_model = new RebasePlanModel(this);
}

GitInteractiveRebaseDialog *GitInteractiveRebaseDialog::present(const GitRepositoryPtr &repository,
                                                                                 const QString &baseCommit,
                                                                                 QWidget *parentWindow,
                                                                                 CompletionHandler completion)
{
    auto *editor = new GitInteractiveRebaseDialog;
    editor->setRepository(repository);
    editor->setBaseCommit(baseCommit);
    editor->setCompletionHandler(std::move(completion));
    if (parentWindow) {
        editor->presentAsSheet(parentWindow);
    } else {
        presentToolWindow(editor, nullptr);
    }
    editor->loadCommits();
    return editor;
}

const QList<RebaseCommitEntry> &GitInteractiveRebaseDialog::entries() const
{
    return m_model->entries();
}

void GitInteractiveRebaseDialog::setupContent()
{
    setupTableView();
    setupInfoLabels();
    setupFooterButtons();
}

void GitInteractiveRebaseDialog::setupTableView()
{
    m_tableView = new QTableView(contentContainer());
    m_tableView->setModel(m_model);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    m_tableView->setTextElideMode(Qt::ElideRight);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(32);
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(24);
    header->resizeSection(RebasePlanModel::DragColumn, 24);
    header->setSectionResizeMode(RebasePlanModel::DragColumn, QHeaderView::Fixed);
    header->resizeSection(RebasePlanModel::ActionColumn, 90);
    header->resizeSection(RebasePlanModel::HashColumn, 70);
    header->resizeSection(RebasePlanModel::MessageColumn, 350);
    header->resizeSection(RebasePlanModel::AuthorColumn, 120);

    // Rows move only within this table; the model refuses drops onto a row.
    m_tableView->setDragEnabled(true);
    m_tableView->setAcceptDrops(true);
    m_tableView->setDropIndicatorShown(true);
    m_tableView->setDragDropOverwriteMode(false);
    m_tableView->setDragDropMode(QAbstractItemView::InternalMove);
    m_tableView->setDefaultDropAction(Qt::MoveAction);

    // The pop-ups are widgets over their cells: a reset of the plan (load, Reset, a move)
    // makes them anew for the rows as they now stand.
    connect(m_model, &QAbstractItemModel::modelReset, this, &GitInteractiveRebaseDialog::rebuildActionPopups);
    connect(m_model, &RebasePlanModel::entryMoved, this, &GitInteractiveRebaseDialog::updateSummary);
}

void GitInteractiveRebaseDialog::setupInfoLabels()
{
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    auto *baseRow = new QHBoxLayout;
    baseRow->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Rebasing commits after:"), contentContainer());
    title->setFont(sizedFont(title->font(), 10));
    title->setForegroundRole(QPalette::PlaceholderText);
    m_baseCommitLabel = new QLabel(contentContainer());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    mono.setWeight(QFont::Medium);
    m_baseCommitLabel->setFont(mono);
    m_baseCommitLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    baseRow->addWidget(title);
    baseRow->addWidget(m_baseCommitLabel);
    baseRow->addStretch(1);

    auto *hint = new QLabel(QStringLiteral("Drag to reorder commits. Select action for each commit. First commit is oldest."),
                            contentContainer());
    hint->setWordWrap(true);
    hint->setFont(sizedFont(hint->font(), 9));
    QPalette hintPalette = hint->palette();
    QColor tertiary = secondaryColor(hint);
    tertiary.setAlphaF(0.7f);
    hintPalette.setColor(QPalette::WindowText, tertiary);
    hint->setPalette(hintPalette);

    layout->addLayout(baseRow);
    layout->addSpacing(8);
    layout->addWidget(hint);
    layout->addSpacing(12);
    layout->addWidget(m_tableView, 1);
}

void GitInteractiveRebaseDialog::setupFooterButtons()
{
    if (!footerView())
        return;
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    m_progressIndicator = ToolDialog::makeSpinner(footerView());
    m_statusLabel = new QLabel(footerView());
    m_statusLabel->setFont(sizedFont(m_statusLabel->font(), 9));
    // A long error (git names the commit and the reason) wraps inside the footer instead of
    // widening the sheet past its parent and pushing the buttons out of sight.
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setStatus(QString(), secondaryColor(this));
    m_resetButton = new QPushButton(QStringLiteral("Reset"), footerView());
    m_resetButton->setToolTip(QStringLiteral("Reset to original commit order and actions"));
    m_resetButton->setAutoDefault(false);
    m_cancelActionButton = new QPushButton(QStringLiteral("Cancel"), footerView());
    m_cancelActionButton->setAutoDefault(false);
    m_rebaseButton = new QPushButton(QStringLiteral("Start Rebase"), footerView());
    m_rebaseButton->setDefault(true);
    footer->addWidget(m_progressIndicator, 0, Qt::AlignVCenter);
    footer->addWidget(m_statusLabel, 1, Qt::AlignVCenter);
    footer->addSpacing(4);
    footer->addWidget(m_resetButton, 0, Qt::AlignVCenter);
    footer->addSpacing(4);
    footer->addWidget(m_cancelActionButton, 0, Qt::AlignVCenter);
    footer->addWidget(m_rebaseButton, 0, Qt::AlignVCenter);
    connect(m_resetButton, &QPushButton::clicked, this, &GitInteractiveRebaseDialog::resetEntries);
    connect(m_cancelActionButton, &QPushButton::clicked, this, &GitInteractiveRebaseDialog::cancelRebase);
    connect(m_rebaseButton, &QPushButton::clicked, this, &GitInteractiveRebaseDialog::performRebase);
}

QComboBox *GitInteractiveRebaseDialog::makeActionPopup(RebaseAction action)
{
    auto *popup = new QComboBox;
    popup->setFont(sizedFont(popup->font(), 9));
    for (const RebaseAction each : allRebaseActions()) {
        const QString title = RebasePlanModel::title(each);
        const QIcon icon = IconTheme::preferSymbolic(RebasePlanModel::iconName(each));
        popup->addItem(icon, title);
        popup->setItemData(popup->count() - 1, RebasePlanModel::toolTip(each), Qt::ToolTipRole);
        popup->setItemData(popup->count() - 1, title, Qt::AccessibleDescriptionRole);
    }
    popup->setCurrentIndex(popup->findText(RebasePlanModel::title(action)));
    connect(popup, &QComboBox::currentIndexChanged, this, [this, popup] { actionChanged(popup); });
    return popup;
}

void GitInteractiveRebaseDialog::rebuildActionPopups()
{
    if (!m_tableView)
        return;
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_tableView->setIndexWidget(m_model->index(row, RebasePlanModel::ActionColumn),
                                    makeActionPopup(m_model->entries()[row].action));
}

QComboBox *GitInteractiveRebaseDialog::actionPopup(int row) const
{
    if (!m_tableView || row < 0 || row >= m_model->rowCount())
        return nullptr;
    return qobject_cast<QComboBox *>(m_tableView->indexWidget(m_model->index(row, RebasePlanModel::ActionColumn)));
}

void GitInteractiveRebaseDialog::setStatus(const QString &text, const QColor &color)
{
    if (!m_statusLabel)
        return;
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_statusLabel->setPalette(palette);
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
}

void GitInteractiveRebaseDialog::loadCommits()
{
    loadViewIfNeeded();
    if (!m_repository) {
        setStatus(QStringLiteral("No repository"), secondaryColor(this));
        return;
    }
    setLoading(true);
    setStatus(QStringLiteral("Loading commits..."), secondaryColor(this));
    const GitRepositoryPtr repository = m_repository;
    const QString base = m_baseCommit;
    const QFuture<LoadedPlan> loading = runGitInBackground<LoadedPlan>([repository, base](QPromise<LoadedPlan> &) {
        return readPlan(repository, base);
    });
    HandBack::whenFinished(this, loading, [this](QFuture<LoadedPlan> finished) {
        setLoading(false);
        try {
            const LoadedPlan plan = finished.result();
            QList<RebaseCommitEntry> loaded;
            for (const GitCommit &commit : plan.commits) {
                RebaseCommitEntry entry;
                entry.commit = commit;
                loaded.append(entry);
            }
            m_originalEntries = loaded;
            m_model->setEntries(loaded);
            m_baseCommitLabel->setText(plan.shortBase);
            if (loaded.isEmpty()) {
                setStatus(QStringLiteral("No commits to rebase"), secondaryColor(this));
                m_rebaseButton->setEnabled(false);
            } else {
                setStatus(commitCountText(loaded.size()), secondaryColor(this));
                m_rebaseButton->setEnabled(true);
            }
        } catch (const std::exception &error) {
            setStatus(QStringLiteral("Error: ") + describeError(error), kRed);
            m_rebaseButton->setEnabled(false);
        }
        emit commitsLoaded();
    });
}

void GitInteractiveRebaseDialog::resetEntries()
{
    m_model->setEntries(m_originalEntries);
    setStatus(commitCountText(m_originalEntries.size()), secondaryColor(this));
}

void GitInteractiveRebaseDialog::actionChanged(QComboBox *sender)
{
    int row = -1;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (actionPopup(i) == sender)
            row = i;
    }
    if (row < 0)
        return;
    const std::optional<RebaseAction> chosen = RebasePlanModel::actionForTitle(sender->currentText());
    if (!chosen)
        return;
    m_model->setAction(row, *chosen);
    if (*chosen == RebaseAction::reword)
        promptForRewordMessage(row);
    updateSummary();
}

void GitInteractiveRebaseDialog::updateSummary()
{
    qsizetype picks = 0, squashes = 0, drops = 0, rewords = 0, edits = 0;
    for (const RebaseCommitEntry &entry : entries()) {
        switch (entry.action) {
        case RebaseAction::pick: ++picks; break;
        case RebaseAction::squash:
        case RebaseAction::fixup: ++squashes; break;
        case RebaseAction::drop: ++drops; break;
        case RebaseAction::reword: ++rewords; break;
        case RebaseAction::edit: ++edits; break;
        }
    }
    QStringList parts;
    const auto part = [&parts](qsizetype count, const char *word) {
        if (count > 0)
            parts.append(QStringLiteral("%1 %2").arg(count).arg(QLatin1String(word)));
    };
    part(picks, "pick");
    part(squashes, "squash");
    part(drops, "drop");
    part(rewords, "reword");
    part(edits, "edit");
    setStatus(parts.isEmpty() ? commitCountText(entries().size()) : parts.join(QStringLiteral(", ")),
              secondaryColor(this));
}

void GitInteractiveRebaseDialog::promptForRewordMessage(int row)
{
    if (row < 0 || row >= entries().size())
        return;
    const RebaseCommitEntry &entry = entries()[row];
    const QUuid id = entry.id;
    if (entry.newMessage || !m_repository) {
        presentRewordPrompt(id, entry.newMessage.value_or(entry.commit.summary()));
        return;
    }
    // The plan holds subjects only: the whole message, body and all, is read for the prompt.
    const GitRepositoryPtr repository = m_repository;
    const QString hash = entry.commit.id;
    const QString summary = entry.commit.summary();
    HandBack::run<QString>(
        this, [repository, hash] { return GitHistoryManager().fullCommitMessage(hash, *repository); },
        [this, id, summary](QFuture<QString> finished) {
            QString message = summary;
            try {
                message = finished.result();
            } catch (const std::exception &) {
                // The subject is still worth editing.
            }
            presentRewordPrompt(id, message.isEmpty() ? summary : message);
        });
}

void GitInteractiveRebaseDialog::presentRewordPrompt(const QUuid &id, const QString &offered)
{
    int row = -1;
    for (int i = 0; i < entries().size(); ++i) {
        if (entries()[i].id == id)
            row = i;
    }
    if (row < 0)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Edit Commit Message");
    alert.message = QStringLiteral("Enter the new message for commit ") + entries()[row].commit.shortHash + QLatin1Char(':');
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel")};
    alert.textField = offered;
    alert.multilineTextField = true;
    alert.parentWindow = isVisible() ? this : nullptr;
    QPointer<GitInteractiveRebaseDialog> self(this);
    AlertPresenter::shared().present(alert, [self, id](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        int target = -1;
        for (int i = 0; i < self->entries().size(); ++i) {
            if (self->entries()[i].id == id)
                target = i;
        }
        if (target < 0)
            return;
        // git would keep the old message for an empty one without a word; say so instead.
        if (response.text.trimmed().isEmpty()) {
            AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Empty Commit Message"),
                                                    QStringLiteral("A commit message cannot be empty."),
                                                    self->isVisible() ? self.data() : nullptr);
            return;
        }
        self->m_model->setNewMessage(target, response.text);
    });
}

void GitInteractiveRebaseDialog::setControlsEnabled(bool enabled)
{
    if (m_tableView)
        m_tableView->setEnabled(enabled);
    for (QPushButton *button : {m_rebaseButton, m_cancelActionButton, m_resetButton}) {
        if (button)
            button->setEnabled(enabled);
    }
}

void GitInteractiveRebaseDialog::performRebase()
{
    if (!m_repository || m_running)
        return;
    const QList<RebaseCommitEntry> plan = entries();
    if (plan.isEmpty()) {
        showError(QStringLiteral("No commits to rebase"));
        return;
    }
    const RebaseAction first = plan.first().action;
    if (first == RebaseAction::squash || first == RebaseAction::fixup) {
        showError(QStringLiteral("Cannot ") + RebasePlanModel::title(first).toLower()
                  + QStringLiteral(" the first commit - there is no previous commit to meld into."));
        return;
    }
    m_running = true;
    setControlsEnabled(false);
    m_progressIndicator->show();
    setStatus(QStringLiteral("Starting interactive rebase..."), secondaryColor(this));
    const GitRepositoryPtr repository = m_repository;
    const QString base = m_baseCommit;
    HandBack::whenFinished(this, runGitInBackground<RebaseResult>([plan, base, repository](QPromise<RebaseResult> &) {
        return GitOperationsManager().interactiveRebase(plan, base, repository);
    }), [this](QFuture<RebaseResult> finished) {
        m_running = false;
        m_progressIndicator->hide();
        try {
            handleResult(finished.result());
        } catch (const std::exception &error) {
            setControlsEnabled(true);
            showError(describeError(error));
        }
    });
}

void GitInteractiveRebaseDialog::handleResult(const RebaseResult &result)
{
    switch (result.kind) {
    case RebaseResult::Kind::success:
        showSuccess(QStringLiteral("Interactive rebase completed successfully"));
        return;
    case RebaseResult::Kind::alreadyUpToDate:
        showSuccess(QStringLiteral("Already up to date"));
        return;
    case RebaseResult::Kind::conflicts:
        handleConflicts(result.files, result.stopReason);
        return;
    case RebaseResult::Kind::paused:
        handlePause();
        return;
    }
}

void GitInteractiveRebaseDialog::showSuccess(const QString &text)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Rebase Complete");
    alert.message = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = isVisible() ? this : nullptr;
    QPointer<GitInteractiveRebaseDialog> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &) {
        if (self)
            self->finish(true);
    });
}

void GitInteractiveRebaseDialog::handleConflicts(const QStringList &files, const QString &reason)
{
    setControlsEnabled(true);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    if (files.isEmpty()) {
        // Still in progress without a conflicted file: git was stopped (killed) or could not go on.
        setStatus(QStringLiteral("Rebase stopped before it finished"), kOrange);
        alert.title = QStringLiteral("Rebase Stopped");
        alert.message = QStringLiteral("The rebase stopped before it finished, and no file is in conflict: git was "
                                       "stopped or could not go on.\n\nContinue or abort it in the conflict window.");
        if (!reason.isEmpty())
            alert.message += QStringLiteral("\n\ngit said: ") + reason;
    } else {
        setStatus(QStringLiteral("Conflicts detected in %1 file(s)").arg(files.size()), kOrange);
        QString text = QStringLiteral("The rebase has stopped due to conflicts in:\n\n") + files.mid(0, 5).join(QLatin1Char('\n'));
        if (files.size() > 5)
            text += QStringLiteral("\n... and %1 more").arg(files.size() - 5);
        text += QStringLiteral("\n\nResolve conflicts and continue the rebase.");
        alert.title = QStringLiteral("Rebase Conflicts");
        alert.message = text;
    }
    alert.buttons = {QStringLiteral("Open Conflict Resolver"), QStringLiteral("Abort Rebase"), QStringLiteral("Close")};
    alert.parentWindow = isVisible() ? this : nullptr;
    QPointer<GitInteractiveRebaseDialog> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (!self || !self->m_repository)
            return;
        switch (response.buttonIndex) {
        case 0: {
            // The conflict window reports to the opener from now on.
            self->m_finished = true;
            const GitRepositoryPtr repository = self->m_repository;
            self->closeEditor();
            self->openConflictResolver(repository);
            return;
        }
        case 1:
            self->abortStoppedRebase();
            return;
        default:
            self->finish(false);
            return;
        }
    });
}

// A stop at an "edit" entry is no failure: the commit waits to be amended, and the rebase
// goes on from the command line or the conflict window, or is aborted here.
void GitInteractiveRebaseDialog::handlePause()
{
    setControlsEnabled(true);
    setStatus(QStringLiteral("Rebase paused for editing"), kOrange);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Rebase Paused");
    alert.message = QStringLiteral("The rebase stopped at a commit marked \"edit\" so that you can amend it. "
                                   "Continue the rebase when you are done, or abort it.");
    alert.buttons = {QStringLiteral("Close"), QStringLiteral("Abort Rebase")};
    alert.parentWindow = isVisible() ? this : nullptr;
    QPointer<GitInteractiveRebaseDialog> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (!self)
            return;
        if (response.buttonIndex == 1)
            self->abortStoppedRebase();
        else
            self->finish(true);
    });
}

void GitInteractiveRebaseDialog::openConflictResolver(const GitRepositoryPtr &repository)
{
    if (!repository)
        return;
    // The editor is closed by now and may be gone before the conflict window reports, so the
    // window reports straight to the opener's handler, once.
    auto handler = std::make_shared<CompletionHandler>(m_completionHandler);
    std::function<void(bool)> outcome = [handler](bool resolved) {
        const CompletionHandler once = std::exchange(*handler, {});
        if (once)
            once(resolved);
    };
    QWidget *nearWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (m_conflictResolverOpener) {
        m_conflictResolverOpener(repository, nearWindow, std::move(outcome));
        return;
    }
    ConflictResolutionView::open(
        repository, ConflictOperationType::rebase, nearWindow, [outcome] { outcome(true); },
        [outcome] { outcome(false); });
}

void GitInteractiveRebaseDialog::abortStoppedRebase()
{
    if (!m_repository || m_running)
        return;
    // Like the rebase itself: on a worker, the editor off and its spinner on meanwhile.
    m_running = true;
    setControlsEnabled(false);
    m_progressIndicator->show();
    setStatus(QStringLiteral("Aborting rebase..."), secondaryColor(this));
    const GitRepositoryPtr repository = m_repository;
    HandBack::run<void>(
        this, [repository] { GitOperationsManager().abortRebase(repository); },
        [this](QFuture<void> finished) {
            m_running = false;
            m_progressIndicator->hide();
            try {
                finished.waitForFinished();
            } catch (const std::exception &error) {
                setControlsEnabled(true);
                showError(QStringLiteral("Failed to abort rebase: ") + describeError(error));
                return;
            }
            setStatus(QStringLiteral("Rebase aborted"), secondaryColor(this));
            QTimer::singleShot(500, this, [this] { finish(false); });
        });
}

void GitInteractiveRebaseDialog::showError(const QString &text)
{
    setStatus(QStringLiteral("Error: ") + text, kRed);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Interactive Rebase Error");
    alert.message = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = isVisible() ? this : nullptr;
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void GitInteractiveRebaseDialog::cancelRebase()
{
    if (m_running)
        return;
    finish(false);
}

void GitInteractiveRebaseDialog::cancelDialog(QObject *)
{
    cancelRebase();
}

void GitInteractiveRebaseDialog::closeEditor()
{
    dismissDialog();
}

void GitInteractiveRebaseDialog::finish(bool changed)
{
    if (m_finished)
        return;
    m_finished = true;
    const CompletionHandler handler = m_completionHandler;
    closeEditor();
    if (handler)
        handler(changed);
}
