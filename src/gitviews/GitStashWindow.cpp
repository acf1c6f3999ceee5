#include "gitviews/GitStashWindow.h"

#include "platform/VisibleName.h"

#include "git/GitRepository.h"
#include "git/GitOperationsManager.h"
#include "gitviews/AccessoryAlert.h"
#include "gitviews/ToolWindowSupport.h"
#include "platform/AlertPresenter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ToolWindowSupport;

namespace {

QString plural(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" stash") + (count == 1 ? QString() : QStringLiteral("es"));
}

} // namespace

GitStashWindow::GitStashWindow(QWidget *parent) : RepositoryToolWindow(parent)
{
    connect(this, &QDialog::finished, this, [this] {
        if (m_changedWorkingTree && m_onDismiss)
            m_onDismiss();
        m_changedWorkingTree = false;
    });
}

GitStashWindow *GitStashWindow::showWindow(const GitRepositoryPtr &repository,
                                           QWidget *parentWindow, DismissHandler onDismiss)
{
    auto *controller = new GitStashWindow;
    controller->setRepository(repository);
    controller->setParentWindow(parentWindow);
    controller->setOnDismiss(std::move(onDismiss));
    presentToolWindow(controller, parentWindow, QStringLiteral("Stash Manager"));
    return controller;
}

QList<QWidget *> GitStashWindow::makeHeaderControls()
{
    m_createButton = makeHeaderButton(QStringLiteral("list-add"), QStringLiteral("Create"));
    m_applyButton = makeHeaderButton(QStringLiteral("document-open"), QStringLiteral("Apply"));
    m_popButton = makeHeaderButton(QStringLiteral("edit-paste"), QStringLiteral("Pop"));
    m_dropButton = makeHeaderButton(QStringLiteral("edit-delete"), QStringLiteral("Drop"));
    m_clearAllButton = makeHeaderButton(QStringLiteral("edit-clear-all"), QStringLiteral("Clear All"));
    m_applyButton->setEnabled(false);
    m_popButton->setEnabled(false);
    m_dropButton->setEnabled(false);
    connect(m_createButton, &QToolButton::clicked, this, &GitStashWindow::createStash);
    connect(m_applyButton, &QToolButton::clicked, this, &GitStashWindow::applySelectedStash);
    connect(m_popButton, &QToolButton::clicked, this, &GitStashWindow::popSelectedStash);
    connect(m_dropButton, &QToolButton::clicked, this, &GitStashWindow::dropSelectedStash);
    connect(m_clearAllButton, &QToolButton::clicked, this, &GitStashWindow::clearAllStashes);
    return {m_createButton, m_applyButton, m_popButton, m_dropButton, m_clearAllButton};
}

void GitStashWindow::setupContent()
{
    setupSplitView();
    setupStatusFooter();
    loadStashes();
}

void GitStashWindow::setupSplitView()
{
    QSplitter *split = makeContentSplitView();

    m_stashTableView = new QTableWidget(0, 1, split);
    m_stashTableView->setObjectName(QStringLiteral("stash"));
    m_stashTableView->horizontalHeader()->hide();
    m_stashTableView->horizontalHeader()->setStretchLastSection(true);
    styleListTable(m_stashTableView, 48);
    m_stashTableView->setHorizontalHeaderLabels({QStringLiteral("Stashes")});
    connect(m_stashTableView, &QTableWidget::itemSelectionChanged, this, &GitStashWindow::selectionChanged);
    split->addWidget(m_stashTableView);

    auto *previewPane = new QWidget(split);
    auto *pane = new QVBoxLayout(previewPane);
    pane->setContentsMargins(8, 8, 8, 8);
    pane->setSpacing(4);
    auto *heading = new QLabel(QStringLiteral("Stash Contents"), previewPane);
    QFont bold = heading->font();
    bold.setPointSize(12);
    bold.setBold(true);
    heading->setFont(bold);
    heading->setContentsMargins(4, 0, 0, 0);
    pane->addWidget(heading);
    m_previewTextView = new QTextEdit(previewPane);
    m_previewTextView->setReadOnly(true);
    m_previewTextView->setAcceptRichText(false);
    m_previewTextView->setLineWrapMode(QTextEdit::NoWrap);
    m_previewTextView->setFont(monospacedFont(11));
    m_previewTextView->document()->setDocumentMargin(8);
    pane->addWidget(m_previewTextView, 1);
    split->addWidget(previewPane);
    setLeadingPaneWidth(split, 280, 0);
}

void GitStashWindow::loadStashes(std::function<void()> then)
{
    if (!m_repository || !m_stashTableView)
        return;
    beginWork(QString());
    const GitRepositoryPtr repository = m_repository;
    runInBackground<QList<GitStash>>(
        this, [repository] { return GitOperationsManager().listStashes(repository); },
        [this, then = std::move(then)](QFuture<QList<GitStash>> finished) {
            endWork();
            QList<GitStash> stashes;
            QString error;
            if (!outcome(finished, stashes, error)) {
                showStashError(QStringLiteral("Load stashes"), error);
                return;
            }
            m_stashes = stashes;
            reloadTable();
            updateButtonStates();
            updateStatusLabel();
            if (then)
                then();
        });
}

void GitStashWindow::reloadTable()
{
    // The selected row stays selected without a selection change being announced: the preview
    // follows the user's choices, not the reloads.
    const QSignalBlocker quiet(m_stashTableView);
    const int selected = m_stashTableView->currentRow();
    m_stashTableView->clearContents();
    m_stashTableView->setRowCount(int(m_stashes.size()));
    for (int row = 0; row < m_stashes.size(); ++row) {
        const GitStash &stash = m_stashes[row];
        auto *cell = new QWidget;
        auto *stack = new QVBoxLayout(cell);
        stack->setContentsMargins(8, 2, 8, 2);
        stack->setSpacing(2);
        stack->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        stack->addWidget(makeLabel(stashName(stash), 12, true, QPalette::WindowText, cell));
        auto *message = makeLabel(VisibleName::of(stash.message), 11, false, QPalette::PlaceholderText, cell);
        message->setToolTip(VisibleName::of(stash.message));
        stack->addWidget(message);
        auto *date = makeLabel(mediumDateTime(stash.timestamp), 10, false, QPalette::PlaceholderText, cell);
        stack->addWidget(date);
        m_stashTableView->setItem(row, 0, new QTableWidgetItem);
        m_stashTableView->setCellWidget(row, 0, cell);
        // Three lines of text need more than the default row where fonts are large.
        m_stashTableView->setRowHeight(row, std::max(48, cell->sizeHint().height()));
    }
    if (selected >= 0 && selected < m_stashes.size())
        m_stashTableView->selectRow(selected);
    else
        m_stashTableView->clearSelection();
}

std::optional<GitStash> GitStashWindow::selectedStash() const
{
    if (!m_stashTableView)
        return std::nullopt;
    const QList<QTableWidgetSelectionRange> ranges = m_stashTableView->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    const int row = ranges.first().topRow();
    if (row < 0 || row >= m_stashes.size())
        return std::nullopt;
    return m_stashes[row];
}

void GitStashWindow::updateButtonStates()
{
    if (!m_applyButton)
        return;
    const bool idle = !isBusy();
    const bool selected = selectedStash().has_value();
    m_createButton->setEnabled(idle);
    m_applyButton->setEnabled(idle && selected);
    m_popButton->setEnabled(idle && selected);
    m_dropButton->setEnabled(idle && selected);
    m_clearAllButton->setEnabled(idle && !m_stashes.isEmpty());
}

void GitStashWindow::updateStatusLabel()
{
    statusLabel()->setText(m_stashes.isEmpty() ? QStringLiteral("No stashes") : plural(m_stashes.size()));
}

void GitStashWindow::selectionChanged()
{
    updateButtonStates();
    const std::optional<GitStash> stash = selectedStash();
    if (!stash) {
        ++m_previewGeneration;
        m_previewTextView->clear();
        return;
    }
    loadStashPreview(*stash);
}

void GitStashWindow::loadStashPreview(const GitStash &stash)
{
    // Only the newest request fills the preview: an older answer that arrives late is dropped.
    const quint64 generation = ++m_previewGeneration;
    ++m_previewLoads;
    updateProgressIndicator();
    const GitRepositoryPtr repository = m_repository;
    runInBackground<QString>(
        this, [repository, stash] { return GitOperationsManager().showStash(stash, repository); },
        [this, generation](QFuture<QString> finished) {
            --m_previewLoads;
            updateProgressIndicator();
            if (generation != m_previewGeneration)
                return;
            QString patch, error;
            if (outcome(finished, patch, error)) {
                m_previewTextView->setPlainText(patch);
                highlightDiff(m_previewTextView);
            } else {
                m_previewTextView->setPlainText(QStringLiteral("Failed to load stash contents: ") + error);
            }
        });
}

void GitStashWindow::highlightDiff(QTextEdit *view)
{
    QTextDocument *document = view->document();
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setFont(monospacedFont(11));
    base.setForeground(view->palette().color(QPalette::Text));
    all.setCharFormat(base);

    const QColor secondary = view->palette().color(QPalette::PlaceholderText);
    QColor added = systemGreen, removed = systemRed;
    added.setAlphaF(0.15f);
    removed.setAlphaF(0.15f);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        QTextCharFormat format;
        if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("+++")))
            format.setBackground(added);
        else if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QLatin1String("---")))
            format.setBackground(removed);
        else if (line.startsWith(QLatin1String("@@")))
            format.setForeground(systemCyan);
        else if (line.startsWith(QLatin1String("diff ")) || line.startsWith(QLatin1String("index "))
                 || line.startsWith(QLatin1String("---")) || line.startsWith(QLatin1String("+++")))
            format.setForeground(secondary);
        else
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

QString GitStashWindow::stashName(const GitStash &stash)
{
    return QStringLiteral("stash@{%1}").arg(stash.index);
}

QString GitStashWindow::conflictsText(const QStringList &files)
{
    QString text = QStringLiteral("The stash was applied but caused conflicts in %1 file(s):\n\n").arg(files.size())
                   + files.mid(0, 5).join(QLatin1Char('\n'));
    if (files.size() > 5)
        text += QStringLiteral("\n... and %1 more").arg(files.size() - 5);
    return text;
}

void GitStashWindow::createStash()
{
    if (!m_repository || isBusy())
        return;
    auto *form = new AccessoryAlert(QStringLiteral("Create Stash"),
                                    QStringLiteral("Enter a message for this stash (optional):"),
                                    {QStringLiteral("Create Stash"), QStringLiteral("Cancel")}, this);
    form->setObjectName(QStringLiteral("createStashForm"));
    auto *message = new QLineEdit(form->accessoryView());
    message->setObjectName(QStringLiteral("message"));
    message->setPlaceholderText(QStringLiteral("Stash message (optional)"));
    message->setMinimumWidth(300);
    auto *untracked = new QCheckBox(QStringLiteral("Include untracked files"), form->accessoryView());
    untracked->setObjectName(QStringLiteral("includeUntracked"));
    auto *keepStaged = new QCheckBox(QStringLiteral("Keep staged changes"), form->accessoryView());
    keepStaged->setObjectName(QStringLiteral("keepStaged"));
    form->accessoryLayout()->addWidget(message);
    form->accessoryLayout()->addWidget(untracked);
    form->accessoryLayout()->addWidget(keepStaged);
    QPointer<GitStashWindow> self(this);
    form->present([self, message, untracked, keepStaged](int button) {
        if (!self || button != 0)
            return;
        const QString text = message->text();
        self->performCreateStash(text.isEmpty() ? std::nullopt : std::optional<QString>(text),
                                 untracked->isChecked(), keepStaged->isChecked());
    });
}

void GitStashWindow::performCreateStash(const std::optional<QString> &message, bool includeUntracked,
                                        bool keepIndex)
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Creating stash..."));
    const GitRepositoryPtr repository = m_repository;
    runInBackground<GitStash>(
        this,
        [repository, message, includeUntracked, keepIndex] {
            return GitOperationsManager().createStash(repository, message, includeUntracked, keepIndex);
        },
        [this](QFuture<GitStash> finished) {
            endWork();
            GitStash stash;
            QString error;
            if (!outcome(finished, stash, error)) {
                updateStatusLabel();
                showStashError(QStringLiteral("Create stash"), error);
                return;
            }
            m_changedWorkingTree = true;
            loadStashes([this, stash] {
                showMessage(QStringLiteral("Stash Created"),
                            QStringLiteral("Created stash: ") + stashName(stash) + QLatin1Char('\n') + stash.message,
                            false);
            });
        });
}

void GitStashWindow::applySelectedStash()
{
    confirmApplyOrPop(false);
}

void GitStashWindow::popSelectedStash()
{
    confirmApplyOrPop(true);
}

void GitStashWindow::confirmApplyOrPop(bool pop)
{
    const std::optional<GitStash> stash = selectedStash();
    if (!stash || isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.title = pop ? QStringLiteral("Pop Stash") : QStringLiteral("Apply Stash");
    alert.message = QStringLiteral("Apply ") + stashName(*stash)
                    + (pop ? QStringLiteral(" and remove it from the stash list?")
                           : QStringLiteral(" without removing it from the stash list?"));
    alert.buttons = {pop ? QStringLiteral("Pop") : QStringLiteral("Apply"), QStringLiteral("Cancel")};
    QPointer<GitStashWindow> self(this);
    AlertPresenter::shared().present(alert, [self, stash, pop](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->performApplyOrPop(*stash, pop);
    });
}

void GitStashWindow::performApplyOrPop(const GitStash &stash, bool pop)
{
    if (!m_repository)
        return;
    beginWork(pop ? QStringLiteral("Popping stash...") : QStringLiteral("Applying stash..."));
    const GitRepositoryPtr repository = m_repository;
    runInBackground<StashApplyResult>(
        this,
        [repository, stash, pop] {
            const GitOperationsManager operations;
            return pop ? operations.popStash(stash, repository) : operations.applyStash(stash, repository);
        },
        [this, pop](QFuture<StashApplyResult> finished) {
            endWork();
            StashApplyResult result;
            QString error;
            if (!outcome(finished, result, error)) {
                updateStatusLabel();
                showStashError(pop ? QStringLiteral("Pop stash") : QStringLiteral("Apply stash"), error);
                return;
            }
            m_changedWorkingTree = true;
            loadStashes([this, result, pop] {
                if (result.kind == StashApplyResult::Kind::conflicts)
                    showMessage(QStringLiteral("Conflicts Detected"), conflictsText(result.files), true);
                else
                    showMessage(pop ? QStringLiteral("Stash Popped") : QStringLiteral("Stash Applied"),
                                QStringLiteral("Changes have been applied to your working directory."), false);
            });
        });
}

void GitStashWindow::dropSelectedStash()
{
    const std::optional<GitStash> stash = selectedStash();
    if (!stash || isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Drop Stash");
    alert.message = QStringLiteral("Are you sure you want to delete ") + stashName(*stash) + QStringLiteral("?\n\n")
                    + stash->message + QStringLiteral("\n\nThis action cannot be undone.");
    alert.buttons = {QStringLiteral("Drop"), QStringLiteral("Cancel")};
    // Return never confirms a loss.
    alert.defaultButton = 1;
    alert.parentWindow = window();
    QPointer<GitStashWindow> self(this);
    AlertPresenter::shared().present(alert, [self, stash](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->performDropStash(*stash);
    });
}

void GitStashWindow::performDropStash(const GitStash &stash)
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Dropping stash..."));
    const GitRepositoryPtr repository = m_repository;
    runInBackground<void>(
        this, [repository, stash] { GitOperationsManager().dropStash(stash, repository); },
        [this](QFuture<void> finished) {
            endWork();
            QString error;
            if (!outcome(finished, error)) {
                updateStatusLabel();
                showStashError(QStringLiteral("Drop stash"), error);
                return;
            }
            loadStashes([this] {
                ++m_previewGeneration;
                m_previewTextView->clear();
            });
        });
}

void GitStashWindow::clearAllStashes()
{
    if (!m_repository || isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.title = QStringLiteral("Clear All Stashes");
    alert.message = QStringLiteral("Are you sure you want to delete all ") + plural(m_stashes.size())
                    + QStringLiteral("?\n\nThis action cannot be undone.");
    alert.buttons = {QStringLiteral("Clear All"), QStringLiteral("Cancel")};
    QPointer<GitStashWindow> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->performClearStashes();
    });
}

void GitStashWindow::performClearStashes()
{
    if (!m_repository)
        return;
    beginWork(QStringLiteral("Clearing all stashes..."));
    const GitRepositoryPtr repository = m_repository;
    runInBackground<void>(
        this, [repository] { GitOperationsManager().clearStashes(repository); },
        [this](QFuture<void> finished) {
            endWork();
            QString error;
            if (!outcome(finished, error)) {
                updateStatusLabel();
                showStashError(QStringLiteral("Clear stashes"), error);
                return;
            }
            loadStashes([this] {
                ++m_previewGeneration;
                m_previewTextView->clear();
            });
        });
}

void GitStashWindow::showStashError(const QString &operation, const QString &description)
{
    showMessage(QStringLiteral("Error"), operation + QStringLiteral(": ") + description, true);
}

void GitStashWindow::showMessage(const QString &title, const QString &text, bool warning)
{
    AlertPresenter::shared().presentMessage(warning ? AlertPresenter::Style::Warning
                                                    : AlertPresenter::Style::Informational,
                                            title, GitRepository::explainedFailure(text), isVisible() ? window() : nullptr);
}
