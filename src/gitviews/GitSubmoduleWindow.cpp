/*
 * Shows a repository's submodules in a table with a detail area beside it, and lets the user
 * initialize, update, sync, add and remove them. Git calls go through GitSubmoduleManager in the
 * background, working on copies of what they need, while m_submodules and the widgets change only
 * in the callbacks that follow. Table row n stands for m_submodules[n], and the detail area and
 * the per-submodule actions rely on that. An operation passes from runOperation to a success or
 * error handler; the usual success handler loads the list again, and so do the manager's
 * notifications. Button states follow from isBusy() together with the loaded list.
 */
#include "gitviews/GitSubmoduleWindow.h"

#include "git/GitRepository.h"
#include "git/GitSubmoduleManager.h"
#include "gitviews/AccessoryAlert.h"
#include "gitviews/ToolWindowSupport.h"
#include "platform/AlertPresenter.h"
#include "platform/BlankTrimming.h"
#include "platform/NotificationHub.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ToolWindowSupport;

namespace {

// The order has to match the header labels and the column count of 3 given in setupSplitView,
// because these values index the cells directly.
enum Column { NameColumn, PathColumn, StatusColumn };

// How one state is shown: listText goes into the table and the longer detailText into the detail
// area, icon is a theme icon name tinted with color, and description is what assistive technology
// gets, since the tint alone tells it nothing.
struct StateLook {
    QString listText, detailText, icon, description;
    QColor color;
};

// The table and the detail area both take their look from here, so the two agree about a
// submodule. The switch has no default, which lets a compiler that checks enum switches point at a
// newly added State; upToDate leaves the switch so that every path ends in a return.
StateLook lookOf(GitSubmoduleWindow::State state)
{
    switch (state) {
    case GitSubmoduleWindow::State::notInitialized:
        return {QStringLiteral("Uninit"), QStringLiteral("Not initialized"), QStringLiteral("media-record"),
                QStringLiteral("Not initialized"), systemGray};
    case GitSubmoduleWindow::State::changed:
        return {QStringLiteral("Changed"), QStringLiteral("Has local changes"), QStringLiteral("dialog-warning"),
                QStringLiteral("Has changes"), systemOrange};
    case GitSubmoduleWindow::State::upToDate:
        break;
    }
    return {QStringLiteral("OK"), QStringLiteral("Up to date"), QStringLiteral("emblem-ok"),
            QStringLiteral("Up to date"), systemGreen};
}

} // namespace

GitSubmoduleWindow::GitSubmoduleWindow(QWidget *parent) : RepositoryToolWindow(parent) {}

// The repository is set before the window is presented because loadSubmodules returns at once
// without one, which would leave the table empty. The caller gets the new window back, and
// onDismiss is called from dismissDialog.
GitSubmoduleWindow *GitSubmoduleWindow::showWindow(const GitRepositoryPtr &repository,
                                                   QWidget *parentWindow, DismissHandler onDismiss)
{
    auto *controller = new GitSubmoduleWindow;
    controller->setRepository(repository);
    controller->setParentWindow(parentWindow);
    controller->setOnDismiss(std::move(onDismiss));
    presentToolWindow(controller, parentWindow, QStringLiteral("Submodule Manager"));
    return controller;
}

// Not being initialized outranks local changes: a submodule with isInitialized false is
// notInitialized whatever hasLocalChanges says.
GitSubmoduleWindow::State GitSubmoduleWindow::state(const GitSubmodule &submodule)
{
    if (!submodule.isInitialized)
        return State::notInitialized;
    return submodule.hasLocalChanges ? State::changed : State::upToDate;
}

// Gives the path relative to the working directory. Without a repository, or when working out the
// relative path throws, it falls back to the last path component, so "/work/app/libs/zlib" is
// shown as "zlib". The exception is swallowed because this text is only for display; the
// operations get the submodule itself.
QString GitSubmoduleWindow::displayedPath(const GitSubmodule &submodule) const
{
    try {
        if (m_repository)
            return relativePath(submodule.path, m_repository->workingDirectory());
    } catch (const std::exception &) {
    }
    return QFileInfo(submodule.path).fileName();
}

// Creates the five header buttons together, so updateHeaderButtons can take a set m_addButton as
// the sign that all of them exist.
QList<QWidget *> GitSubmoduleWindow::makeHeaderControls()
{
    m_addButton = makeHeaderButton(QStringLiteral("list-add"), QStringLiteral("Add"));
    m_initAllButton = makeHeaderButton(QStringLiteral("go-down"), QStringLiteral("Init All"));
    m_updateAllButton = makeHeaderButton(QStringLiteral("view-refresh"), QStringLiteral("Update All"));
    m_syncButton = makeHeaderButton(QStringLiteral("emblem-synchronizing"), QStringLiteral("Sync"));
    m_refreshButton = makeHeaderButton(QStringLiteral("view-refresh"), QStringLiteral("Refresh"));
    connect(m_addButton, &QToolButton::clicked, this, &GitSubmoduleWindow::addSubmodule);
    connect(m_initAllButton, &QToolButton::clicked, this, &GitSubmoduleWindow::initializeAllSubmodules);
    connect(m_updateAllButton, &QToolButton::clicked, this, &GitSubmoduleWindow::updateAllSubmodules);
    connect(m_syncButton, &QToolButton::clicked, this, &GitSubmoduleWindow::syncSubmodules);
    connect(m_refreshButton, &QToolButton::clicked, this, &GitSubmoduleWindow::refresh);
    return {m_addButton, m_initAllButton, m_updateAllButton, m_syncButton, m_refreshButton};
}

// The table has to exist before loadSubmodules, which does nothing without it, and the footer
// comes first as well because loading writes to the status label.
void GitSubmoduleWindow::setupContent()
{
    setupSplitView();
    setupStatusFooter();
    loadSubmodules();
    // Changes announced by the manager also reload the list. A reload from here may overlap the
    // one handleOperationSuccess starts; the generation counter in loadSubmodules sorts that out.
    for (const QString &name : {GitSubmoduleManager::submoduleInitializedNotification,
                                GitSubmoduleManager::submoduleUpdatedNotification,
                                GitSubmoduleManager::submoduleAddedNotification,
                                GitSubmoduleManager::submoduleRemovedNotification})
        // Delivered on the GUI thread; the reload waits for the event loop, so a notice posted
        // in the middle of other work here does not interrupt it.
        NotificationHub::shared().observe(name, this, [this](const NotificationHub::Notification &) {
            QMetaObject::invokeMethod(this, &GitSubmoduleWindow::loadSubmodules, Qt::QueuedConnection);
        });
}

void GitSubmoduleWindow::setupSplitView()
{
    QSplitter *split = makeContentSplitView();

    m_submoduleTableView = new QTableWidget(0, 3, split);
    m_submoduleTableView->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Path"), QStringLiteral("Status")});
    styleListTable(m_submoduleTableView, 36);
    m_submoduleTableView->setColumnWidth(NameColumn, 150);
    m_submoduleTableView->setColumnWidth(PathColumn, 150);
    m_submoduleTableView->horizontalHeader()->setStretchLastSection(true);
    // A selection made by the user reaches the detail area through this signal. The detail labels
    // do not exist yet at this point, which updateDetailView allows for by checking m_nameLabel.
    connect(m_submoduleTableView, &QTableWidget::itemSelectionChanged, this,
            &GitSubmoduleWindow::updateDetailView);
    split->addWidget(m_submoduleTableView);

    m_detailContainer = makeDetailArea(split);
    split->addWidget(m_detailContainer);
    setLeadingPaneWidth(split, 400, 1);
}

// Builds the caption and value rows, the status row and the buttons for the selected submodule.
// The texts stay empty and the buttons disabled until updateDetailView fills them in.
QWidget *GitSubmoduleWindow::makeDetailArea(QWidget *parent)
{
    auto *area = new QWidget(parent);
    auto *stack = new QVBoxLayout(area);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    // Puts a bold caption and its value label on one line and hands the label back, so that
    // creating it and keeping its pointer fit into one statement.
    const auto row = [&](const QString &caption, QLabel *value) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(makeLabel(caption, 12, true, QPalette::WindowText, area));
        line->addWidget(value, 1);
        stack->addLayout(line);
        return value;
    };
    const auto value = [&] {
        QLabel *label = makeLabel(QString(), 12, false, QPalette::WindowText, area);
        // Lets the user select and copy the name, path, URL or commit with the mouse.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_nameLabel = row(QStringLiteral("Name:"), value());
    m_pathLabel = row(QStringLiteral("Path:"), value());
    m_urlLabel = row(QStringLiteral("URL:"), value());
    m_commitLabel = row(QStringLiteral("Commit:"), value());
    m_commitLabel->setFont(monospacedFont(12));

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    status->addWidget(makeLabel(QStringLiteral("Status:"), 12, true, QPalette::WindowText, area));
    m_statusIndicator = new QLabel(area);
    m_statusIndicator->setFixedSize(16, 16);
    status->addWidget(m_statusIndicator);
    m_statusTextLabel = makeLabel(QString(), 12, false, QPalette::WindowText, area);
    status->addWidget(m_statusTextLabel, 1);
    stack->addLayout(status);
    stack->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_initializeButton = new QPushButton(QStringLiteral("Initialize"), area);
    m_updateButton = new QPushButton(QStringLiteral("Update"), area);
    m_removeButton = new QPushButton(QStringLiteral("Remove"), area);
    QPalette red = m_removeButton->palette();
    // Only the Active and Inactive groups turn red. The Disabled group keeps its own colour, so a
    // disabled Remove button still looks disabled.
    red.setColor(QPalette::Active, QPalette::ButtonText, systemRed);
    red.setColor(QPalette::Inactive, QPalette::ButtonText, systemRed);
    m_removeButton->setPalette(red);
    for (QPushButton *button : {m_initializeButton, m_updateButton, m_removeButton}) {
        button->setEnabled(false);
        // In a QDialog a push button is auto-default unless told otherwise, and Return could then
        // press one of these, Remove included.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);
    connect(m_initializeButton, &QPushButton::clicked, this, &GitSubmoduleWindow::initializeSelectedSubmodule);
    connect(m_updateButton, &QPushButton::clicked, this, &GitSubmoduleWindow::updateSelectedSubmodule);
    connect(m_removeButton, &QPushButton::clicked, this, &GitSubmoduleWindow::removeSelectedSubmodule);
    return area;
}

// Each call needs a matching stopProgress. loadSubmodules makes it on all three ways out of its
// callback; runOperation leaves it to handleOperationError, to handleOperationSuccess or to the
// caller's own onSuccess.
void GitSubmoduleWindow::showProgress(const QString &text)
{
    // A failure's colour does not stay on the progress text.
    setLabelColor(statusLabel());
    beginWork(text);
}

void GitSubmoduleWindow::stopProgress()
{
    endWork();
}

// Both the header buttons and the detail buttons depend on isBusy(), so both are worked out again
// here.
void GitSubmoduleWindow::workChanged()
{
    updateHeaderButtons();
    updateDetailView();
}

// Reads the list in the background and replaces m_submodules only if the read succeeds and no
// later load has been started. On failure the previous rows stay in the table and the error
// appears in red in the status label; no alert is shown, unlike after a failed operation.
void GitSubmoduleWindow::loadSubmodules()
{
    if (!m_repository || !m_submoduleTableView)
        return;
    showProgress(QStringLiteral("Loading submodules..."));
    // Of loads that overlap (an action's and a notification's), the one asked for last is shown.
    const quint64 generation = ++m_loadGeneration;
    // The work captures its own copy of the pointer, so it does not read the member m_repository
    // from the background.
    const GitRepositoryPtr repository = m_repository;
    runInBackground<QList<GitSubmodule>>(
        this, [repository] { return GitSubmoduleManager().submodules(*repository); },
        [this, generation](QFuture<QList<GitSubmodule>> finished) {
            QList<GitSubmodule> submodules;
            QString error;
            const bool ok = outcome(finished, submodules, error);
            // With two loads under way m_loadGeneration is 2, so the result of load 1 is dropped
            // whichever finishes first, even if it is an error. Its progress still has to be
            // ended, because it began its own.
            if (generation != m_loadGeneration) {
                stopProgress();
                return;
            }
            if (!ok) {
                stopProgress();
                statusLabel()->setText(QStringLiteral("Error: ") + error);
                setLabelColor(statusLabel(), systemRed);
                return;
            }
            // The new list is stored first because the table, the status text and the button
            // states are all derived from it.
            m_submodules = submodules;
            reloadTable();
            updateStatusLabel();
            stopProgress();
        });
}

// Fills the table anew from m_submodules, using the same index for row and entry. Sorting the
// table on its own would break this, since selectedRow uses the row as an index into the list.
void GitSubmoduleWindow::reloadTable()
{
    // The detail area follows the user's selection; a reload announces none.
    const QSignalBlocker quiet(m_submoduleTableView);
    const int selected = m_submoduleTableView->currentRow();
    m_submoduleTableView->clearContents();
    m_submoduleTableView->setRowCount(int(m_submodules.size()));
    const QIcon box = themeIcon(QStringLiteral("package-x-generic"));
    for (int row = 0; row < m_submodules.size(); ++row) {
        const GitSubmodule &submodule = m_submodules[row];
        auto *name = new QTableWidgetItem(box, submodule.name);
        name->setData(Qt::AccessibleDescriptionRole, QStringLiteral("Submodule"));
        m_submoduleTableView->setItem(row, NameColumn, name);
        m_submoduleTableView->setItem(row, PathColumn, new QTableWidgetItem(displayedPath(submodule)));
        const StateLook look = lookOf(state(submodule));
        auto *status = new QTableWidgetItem(QIcon(tintedPixmap(themeIcon(look.icon), look.color, 16)), look.listText);
        status->setForeground(look.color);
        status->setData(Qt::AccessibleDescriptionRole, look.description);
        m_submoduleTableView->setItem(row, StatusColumn, status);
    }
    // The selection is restored by row number, not by submodule. If row 1 of three is removed, row
    // 1 then selects the former third entry; if row 2 was the one removed, 2 is no longer below
    // the new size 2 and the selection is cleared.
    if (selected >= 0 && selected < m_submodules.size())
        m_submoduleTableView->selectRow(selected);
    else
        m_submoduleTableView->clearSelection();
}

// Builds a text such as "3 submodules • 1 not initialized • 1 with changes", leaving out parts
// whose count is zero. The two counts test separate flags, so a submodule with both conditions
// would be in both. The colour is reset too, in case an earlier failure left it red.
void GitSubmoduleWindow::updateStatusLabel()
{
    const qsizetype count = m_submodules.size();
    QStringList parts{QString::number(count) + (count == 1 ? QStringLiteral(" submodule") : QStringLiteral(" submodules"))};
    const auto notInitialized = std::count_if(m_submodules.begin(), m_submodules.end(),
                                              [](const GitSubmodule &s) { return !s.isInitialized; });
    const auto changed = std::count_if(m_submodules.begin(), m_submodules.end(),
                                       [](const GitSubmodule &s) { return s.hasLocalChanges; });
    if (notInitialized > 0)
        parts.append(QString::number(notInitialized) + QStringLiteral(" not initialized"));
    if (changed > 0)
        parts.append(QString::number(changed) + QStringLiteral(" with changes"));
    statusLabel()->setText(parts.join(QStringLiteral(" \u2022 ")));
    setLabelColor(statusLabel());
}

// While work runs all five buttons are disabled. When idle, Add and Refresh are available even
// with an empty list, Init All needs at least one uninitialized submodule, and Update All and Sync
// need at least one submodule.
void GitSubmoduleWindow::updateHeaderButtons()
{
    if (!m_addButton)
        return;
    const bool idle = !isBusy();
    const bool any = !m_submodules.isEmpty();
    const bool uninitialised = std::any_of(m_submodules.begin(), m_submodules.end(),
                                           [](const GitSubmodule &s) { return !s.isInitialized; });
    m_addButton->setEnabled(idle);
    m_refreshButton->setEnabled(idle);
    m_initAllButton->setEnabled(idle && uninitialised);
    m_updateAllButton->setEnabled(idle && any);
    m_syncButton->setEnabled(idle && any);
}

// Returns the top row of the first selected range, or -1 when there is no table, no selection, or
// a row outside m_submodules. Callers may index the list with any result that is not negative.
int GitSubmoduleWindow::selectedRow() const
{
    if (!m_submoduleTableView)
        return -1;
    const QList<QTableWidgetSelectionRange> ranges = m_submoduleTableView->selectedRanges();
    const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
    return row >= 0 && row < m_submodules.size() ? row : -1;
}

void GitSubmoduleWindow::clearDetailView()
{
    for (QLabel *label : {m_nameLabel, m_pathLabel, m_urlLabel, m_commitLabel, m_statusTextLabel})
        label->clear();
    m_statusIndicator->clear();
    m_statusIndicator->setAccessibleName(QString());
    m_initializeButton->setEnabled(false);
    m_updateButton->setEnabled(false);
    m_removeButton->setEnabled(false);
}

// Shows the selected submodule, or clears the area when none is selected. It can be called before
// the detail area is built and then does nothing.
void GitSubmoduleWindow::updateDetailView()
{
    if (!m_nameLabel)
        return;
    const int row = selectedRow();
    if (row < 0) {
        clearDetailView();
        return;
    }
    const GitSubmodule &submodule = m_submodules[row];
    m_nameLabel->setText(submodule.name);
    m_pathLabel->setText(displayedPath(submodule));
    m_urlLabel->setText(submodule.url);
    // An empty hash is shown as "(not initialized)"; otherwise the first 12 characters are enough
    // to recognise the commit, so a 40-character hash is cut to 12.
    m_commitLabel->setText(submodule.commitHash.isEmpty() ? QStringLiteral("(not initialized)")
                                                          : submodule.commitHash.left(12));
    const StateLook look = lookOf(state(submodule));
    m_statusIndicator->setPixmap(tintedPixmap(themeIcon(look.icon), look.color, 16));
    m_statusIndicator->setAccessibleName(look.description);
    m_statusTextLabel->setText(look.detailText);
    setLabelColor(m_statusTextLabel, look.color);
    const bool idle = !isBusy();
    // Initialize and Update exclude each other: the first needs an uninitialized submodule, the
    // second an initialized one. Remove works for either state.
    m_initializeButton->setEnabled(idle && !submodule.isInitialized);
    m_updateButton->setEnabled(idle && submodule.isInitialized);
    m_removeButton->setEnabled(idle);
}

// Runs `work` in the background and reports back through the callback, so `work` must not touch
// widgets or members of the window. A given onSuccess replaces handleOperationSuccess entirely and
// has to call stopProgress itself, or the progress begun here is never ended.
void GitSubmoduleWindow::runOperation(const QString &progress, std::function<void(const GitRepository &)> work,
                                      std::function<void()> onSuccess)
{
    if (!m_repository)
        return;
    showProgress(progress);
    const GitRepositoryPtr repository = m_repository;
    runInBackground<void>(
        this, [repository, work = std::move(work)] { work(*repository); },
        [this, onSuccess = std::move(onSuccess)](QFuture<void> finished) {
            QString error;
            if (!outcome(finished, error)) {
                handleOperationError(error);
                return;
            }
            if (onSuccess)
                onSuccess();
            else
                handleOperationSuccess();
        });
}

void GitSubmoduleWindow::handleOperationSuccess()
{
    stopProgress();
    loadSubmodules();
}

// Progress ends before the alert appears, so the window does not stay busy behind it. The list is
// not loaded again from here.
void GitSubmoduleWindow::handleOperationError(const QString &description)
{
    stopProgress();
    showSubmoduleError(description);
}

void GitSubmoduleWindow::initializeAllSubmodules()
{
    if (isBusy())
        return;
    runOperation(QStringLiteral("Initializing all submodules..."),
                 [](const GitRepository &repository) { GitSubmoduleManager().initAllSubmodules(repository); });
}

void GitSubmoduleWindow::updateAllSubmodules()
{
    if (isBusy())
        return;
    runOperation(QStringLiteral("Updating all submodules..."), [](const GitRepository &repository) {
        GitSubmoduleManager().updateAllSubmodules(repository, true, true, false);
    });
}

// Uses its own success step instead of the usual reload, because loadSubmodules would replace
// "Submodules synced" with its loading text and then with the counts.
void GitSubmoduleWindow::syncSubmodules()
{
    if (isBusy())
        return;
    runOperation(
        QStringLiteral("Syncing submodules..."),
        [](const GitRepository &repository) { GitSubmoduleManager().syncSubmodules(repository); },
        [this] {
            stopProgress();
            statusLabel()->setText(QStringLiteral("Submodules synced"));
            setLabelColor(statusLabel());
        });
}

void GitSubmoduleWindow::initializeSelectedSubmodule()
{
    const int row = selectedRow();
    if (row < 0 || isBusy())
        return;
    // Copied, not referenced: a reload may replace m_submodules while the work is still using the
    // entry.
    const GitSubmodule submodule = m_submodules[row];
    runOperation(QStringLiteral("Initializing ") + submodule.name + QStringLiteral("..."),
                 [submodule](const GitRepository &repository) {
                     GitSubmoduleManager().initSubmodule(submodule, repository);
                 });
}

void GitSubmoduleWindow::updateSelectedSubmodule()
{
    const int row = selectedRow();
    if (row < 0 || isBusy())
        return;
    const GitSubmodule submodule = m_submodules[row];
    runOperation(QStringLiteral("Updating ") + submodule.name + QStringLiteral("..."),
                 [submodule](const GitRepository &repository) {
                     GitSubmoduleManager().updateSubmodule(submodule, repository, true, false);
                 });
}

// Asks for the details in a form and starts the operation from the form's callback. URL and path
// are required; an empty name or branch is passed on as no value rather than as an empty string.
void GitSubmoduleWindow::addSubmodule()
{
    if (!m_repository || isBusy())
        return;
    auto *form = new AccessoryAlert(QStringLiteral("Add Submodule"),
                                    QStringLiteral("Enter the repository URL and local path for the new submodule."),
                                    {QStringLiteral("Add"), QStringLiteral("Cancel")}, this);
    form->setObjectName(QStringLiteral("addSubmoduleForm"));
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    const auto field = [&](const QString &label, const QString &name, const QString &placeholder) {
        auto *edit = new QLineEdit(form->accessoryView());
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        edit->setMinimumWidth(290);
        fields->addRow(label, edit);
        return edit;
    };
    QLineEdit *url = field(QStringLiteral("Repository URL:"), QStringLiteral("url"),
                           QStringLiteral("https://example.com/team/library.git"));
    QLineEdit *path = field(QStringLiteral("Local Path:"), QStringLiteral("path"), QStringLiteral("libs/submodule-name"));
    QLineEdit *name = field(QStringLiteral("Name (optional):"), QStringLiteral("name"), QStringLiteral("Leave blank to use path"));
    QLineEdit *branch = field(QStringLiteral("Branch (optional):"), QStringLiteral("branch"),
                              QStringLiteral("Leave blank for default"));
    form->accessoryLayout()->addLayout(fields);
    // The window may be gone by the time the form is answered; the QPointer is then null and the
    // callback returns without touching it.
    QPointer<GitSubmoduleWindow> self(this);
    form->present([self, url, path, name, branch](int button) {
        // Button 0 is Add, following the order of the titles given to the form; any other answer
        // changes nothing.
        if (!self || button != 0)
            return;
        // Trimming comes before the check for empty fields, so a URL or path made up only of
        // spaces and tabs counts as missing.
        const QString urlText = trimSpacesAndTabs(url->text()), pathText = trimSpacesAndTabs(path->text());
        const QString nameText = trimSpacesAndTabs(name->text()), branchText = trimSpacesAndTabs(branch->text());
        if (urlText.isEmpty() || pathText.isEmpty()) {
            self->showSubmoduleError(QStringLiteral("URL and path are required"));
            return;
        }
        const std::optional<QString> optionalName = nameText.isEmpty() ? std::nullopt : std::optional<QString>(nameText);
        const std::optional<QString> optionalBranch =
            branchText.isEmpty() ? std::nullopt : std::optional<QString>(branchText);
        self->runOperation(QStringLiteral("Adding submodule..."),
                           [urlText, pathText, optionalName, optionalBranch](const GitRepository &repository) {
                               GitSubmoduleManager().addSubmodule(urlText, pathText, repository, optionalName,
                                                                  optionalBranch);
                           });
    });
}

void GitSubmoduleWindow::removeSelectedSubmodule()
{
    const int row = selectedRow();
    if (row < 0 || isBusy())
        return;
    // The copy is taken before the question is asked, so the submodule named in the alert is the
    // one removed, even if a reload meanwhile moves the rows or changes the selection.
    const GitSubmodule submodule = m_submodules[row];
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Remove Submodule");
    alert.message = QStringLiteral("Are you sure you want to remove the submodule '") + submodule.name
                    + QStringLiteral("'?\n\nThis will remove the submodule from the repository configuration and "
                                     "delete its working directory.");
    alert.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<GitSubmoduleWindow> self(this);
    AlertPresenter::shared().present(alert, [self, submodule](const AlertPresenter::Response &response) {
        // Only button 0, Remove, goes ahead. The window may also have been closed while the
        // question was open, in which case there is nothing left to run the operation on.
        if (!self || response.buttonIndex != 0)
            return;
        self->runOperation(QStringLiteral("Removing ") + submodule.name + QStringLiteral("..."),
                           [submodule](const GitRepository &repository) {
                               GitSubmoduleManager().removeSubmodule(submodule, repository);
                           });
    });
}

// Serves both failed operations and missing form input. A window that is not visible is not used
// as the alert's parent; the alert is then presented without one.
void GitSubmoduleWindow::showSubmoduleError(const QString &message)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Submodule Error"),
                                            GitRepository::explainedFailure(message),
                                            isVisible() ? window() : nullptr);
}

// The base class dismisses the dialog first, so the handler passed to showWindow runs after that
// step; without a handler nothing more happens.
void GitSubmoduleWindow::dismissDialog()
{
    ToolDialog::dismissDialog();
    if (m_onDismiss)
        m_onDismiss();
}
