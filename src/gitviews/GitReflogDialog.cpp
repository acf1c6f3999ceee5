#include "gitviews/GitReflogDialog.h"

#include "platform/VisibleName.h"

#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitAsync.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "gitviews/CheckoutRestoreOffer.h"
#include "gitviews/GitResetWindow.h"
#include "gitviews/HistoryCommitModel.h"
#include "gitviews/HistoryView.h"
#include "platform/LocaleDates.h"
#include "platform/AlertPresenter.h"
#include "platform/BlankTrimming.h"
#include "platform/HandBack.h"
#include "platform/ui/ToolWindow.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kGreen(52, 199, 89), kOrange(255, 149, 0), kRed(255, 59, 48), kPurple(175, 82, 222),
    kTeal(48, 176, 199), kBlue(0, 122, 255);

enum Column { SelectorColumn, ActionColumn, SubjectColumn, DateColumn, ColumnCount };

struct CommitDetails {
    GitCommit commit;
    QString message;
};

std::optional<QColor> actionColor(GitReflogEntry::ActionType type)
{
    using Type = GitReflogEntry::ActionType;
    switch (type) {
    case Type::commit: return kGreen;
    case Type::checkout: return kOrange;
    case Type::reset: return kRed;
    case Type::rebase:
    case Type::merge: return kPurple;
    case Type::cherryPick:
    case Type::revert: return kTeal;
    default: return std::nullopt;
    }
}

QString formattedDate(const QDateTime &time)
{
    const QLocale locale;
    return LocaleDates::mediumDate(time.date()) + QStringLiteral(" at ")
           + locale.toString(time.time(), QLocale::ShortFormat);
}

QString detailsText(const GitReflogEntry &entry, const CommitDetails &details)
{
    const GitCommit &commit = details.commit;
    QString text = QStringLiteral("Reflog Entry: ") + entry.selector + QStringLiteral("\nAction: ") + entry.action
                   + QStringLiteral("\n\n") + QString(31, QChar(0x2500)) + QStringLiteral("\n\nCommit: ") + commit.id
                   + QStringLiteral("\nAuthor: ") + commit.author.name + QStringLiteral(" <") + commit.author.email
                   + QStringLiteral(">\nDate:   ") + formattedDate(commit.timestamp) + QStringLiteral("\n\n")
                   + details.message;
    if (!commit.parentHashes.isEmpty())
        text += QStringLiteral("\n\nParent(s): ") + commit.parentHashes.join(QStringLiteral(", "));
    return text;
}

} // namespace

GitReflogDialog::GitReflogDialog(QWidget *parent) : ToolDialog(parent) {}

GitReflogDialog *GitReflogDialog::showWindow(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                             DismissHandler onDismiss)
{
    auto *browser = new GitReflogDialog;
    browser->setRepository(repository);
    browser->setParentWindow(parentWindow);
    browser->setOnDismiss(std::move(onDismiss));
    presentToolWindow(browser, parentWindow);
    return browser;
}

QList<QWidget *> GitReflogDialog::makeHeaderControls()
{
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(QStringLiteral("Search reflog..."));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(180);
    connect(m_searchField, &QLineEdit::textChanged, this, &GitReflogDialog::searchChanged);

    m_filterPopup = new QComboBox;
    m_filterPopup->addItem(QStringLiteral("All Actions"));
    m_filterPopup->insertSeparator(1);
    for (const GitReflogEntry::ActionType type : GitReflogEntry::allActionTypes())
        m_filterPopup->addItem(GitReflogEntry::rawValue(type));
    m_filterPopup->setCurrentIndex(0);
    connect(m_filterPopup, &QComboBox::currentIndexChanged, this, &GitReflogDialog::filterChanged);

    const auto button = [this](const QString &title, void (GitReflogDialog::*action)()) {
        auto *made = new QPushButton(title);
        made->setAutoDefault(false);
        made->setEnabled(false);
        connect(made, &QPushButton::clicked, this, action);
        return made;
    };
    m_checkoutButton = button(QStringLiteral("Checkout"), &GitReflogDialog::checkoutEntry);
    m_resetButton = button(QStringLiteral("Reset to..."), &GitReflogDialog::resetToEntry);
    m_createBranchButton = button(QStringLiteral("Create Branch"), &GitReflogDialog::createBranchFromEntry);
    return {m_searchField, m_filterPopup, m_checkoutButton, m_resetButton, m_createBranchButton};
}

void GitReflogDialog::setupContent()
{
    setupSplitView();
    setupFooter();
    loadEntries();
}

void GitReflogDialog::setupSplitView()
{
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitView = new QSplitter(Qt::Horizontal, contentContainer());
    m_splitView->setHandleWidth(1);
    m_splitView->addWidget(makeTablePane());
    m_splitView->addWidget(makeDetailsPane());
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    layout->addWidget(m_splitView);
    // The splitter knows its width once laid out.
    QTimer::singleShot(0, this, [this] {
        const int width = m_splitView->width();
        m_splitView->setSizes({450, qMax(0, width - 450)});
    });
}

QWidget *GitReflogDialog::makeTablePane()
{
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(8, 8, 4, 8);
    m_reflogTableView = new QTableWidget(0, ColumnCount, pane);
    m_reflogTableView->setHorizontalHeaderLabels(
        {QStringLiteral("Ref"), QStringLiteral("Action"), QStringLiteral("Description"), QStringLiteral("Date")});
    m_reflogTableView->setAlternatingRowColors(true);
    m_reflogTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_reflogTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_reflogTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_reflogTableView->setShowGrid(false);
    m_reflogTableView->setWordWrap(false);
    m_reflogTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_reflogTableView->verticalHeader()->hide();
    m_reflogTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_reflogTableView->verticalHeader()->setDefaultSectionSize(48);
    QHeaderView *header = m_reflogTableView->horizontalHeader();
    header->setMinimumSectionSize(60);
    header->resizeSection(SelectorColumn, 80);
    header->resizeSection(ActionColumn, 120);
    header->resizeSection(SubjectColumn, 300);
    header->resizeSection(DateColumn, 100);
    // The description takes what the pane leaves, so the date stays in sight without a
    // horizontal scroller.
    header->setSectionResizeMode(SubjectColumn, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    connect(m_reflogTableView, &QTableWidget::itemSelectionChanged, this, &GitReflogDialog::selectionChanged);
    connect(m_reflogTableView, &QTableWidget::cellDoubleClicked, this, [this] { doubleClickedEntry(); });
    layout->addWidget(m_reflogTableView);
    return pane;
}

QWidget *GitReflogDialog::makeDetailsPane()
{
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(4, 8, 8, 8);
    layout->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Commit Details"), pane);
    QFont titleFont = title->font();
    titleFont.setPointSize(10);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setContentsMargins(8, 0, 0, 0);
    m_detailsTextView = new QPlainTextEdit(pane);
    m_detailsTextView->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(9);
    m_detailsTextView->setFont(mono);
    m_detailsTextView->document()->setDocumentMargin(8);
    layout->addWidget(title);
    layout->addWidget(m_detailsTextView, 1);
    return pane;
}

void GitReflogDialog::setupFooter()
{
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    m_statusLabel = new QLabel(footerView());
    QFont small = m_statusLabel->font();
    small.setPointSize(9);
    m_statusLabel->setFont(small);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_progressIndicator = ToolDialog::makeSpinner(footerView());
    auto *closeButton = new QPushButton(QStringLiteral("Close"), footerView());
    closeButton->setMinimumWidth(80);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, [this] { cancelDialog(nullptr); });
    footer->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
    footer->addWidget(m_progressIndicator, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addWidget(closeButton, 0, Qt::AlignVCenter);
}

void GitReflogDialog::cancelDialog(QObject *)
{
    if (m_onDismiss)
        m_onDismiss();
    dismissDialog();
}

void GitReflogDialog::loadEntries()
{
    if (!m_statusLabel)
        return;
    if (!m_repository) {
        m_statusLabel->setText(QStringLiteral("No repository"));
        return;
    }
    setLoading(true);
    m_statusLabel->setText(QStringLiteral("Loading reflog..."));
    const GitRepositoryPtr repository = m_repository;
    HandBack::whenFinished(this, runGitInBackground<QList<GitReflogEntry>>([repository](QPromise<QList<GitReflogEntry>> &) {
        return GitHistoryManager().loadReflog(*repository, entryLimit);
    }), [this](QFuture<QList<GitReflogEntry>> finished) {
        try {
            m_entries = finished.result();
            applyFilters();
            setLoading(false);
            updateStatusLabel();
        } catch (const std::exception &error) {
            setLoading(false);
            updateStatusLabel();
            showError(QStringLiteral("Load reflog"), error);
        }
        emit entriesLoaded();
    });
}

QList<GitReflogEntry> GitReflogDialog::filtered(const QList<GitReflogEntry> &entries,
                                                const std::optional<GitReflogEntry::ActionType> &filter,
                                                const QString &search)
{
    const QString text = search.toLower();
    QList<GitReflogEntry> result;
    for (const GitReflogEntry &entry : entries) {
        if (filter && entry.actionType() != *filter)
            continue;
        if (!text.isEmpty() && !entry.action.toLower().contains(text) && !entry.subject.toLower().contains(text)
            && !entry.shortId.toLower().startsWith(text) && !entry.selector.toLower().contains(text))
            continue;
        result.append(entry);
    }
    return result;
}

void GitReflogDialog::applyFilters()
{
    // The selected row stays selected; when it now shows another entry (or none), the details
    // and buttons follow.
    const std::optional<GitReflogEntry> before = selectedEntry();
    m_filteredEntries = filtered(m_entries, m_currentFilter, m_searchField ? m_searchField->text() : QString());
    fillTable();
    updateStatusLabel();
    if (selectedEntry() != before)
        selectionChanged();
}

void GitReflogDialog::fillTable()
{
    if (!m_reflogTableView)
        return;
    const QModelIndexList selected = m_reflogTableView->selectionModel()->selectedRows();
    const int selectedRow = selected.isEmpty() ? -1 : selected.first().row();
    {
        const QSignalBlocker quiet(m_reflogTableView);
        const QSignalBlocker quietSelection(m_reflogTableView->selectionModel());
        m_reflogTableView->clearContents();
        m_reflogTableView->setRowCount(int(m_filteredEntries.size()));
        const QDateTime now = QDateTime::currentDateTime();
        QFont selectorFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        selectorFont.setPointSize(9);
        selectorFont.setWeight(QFont::Medium);
        QFont actionFont = m_reflogTableView->font();
        actionFont.setPointSize(9);
        actionFont.setWeight(QFont::Medium);
        QFont subjectFont = m_reflogTableView->font();
        subjectFont.setPointSize(9);
        QFont dateFont = m_reflogTableView->font();
        dateFont.setPointSize(8);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        for (int row = 0; row < m_filteredEntries.size(); ++row) {
            const GitReflogEntry &entry = m_filteredEntries[row];
            const auto cell = [&](int column, const QString &text, const QFont &font, const std::optional<QColor> &color) {
                auto *item = new QTableWidgetItem(text);
                item->setFont(font);
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                if (color)
                    item->setForeground(*color);
                m_reflogTableView->setItem(row, column, item);
                return item;
            };
            cell(SelectorColumn, entry.selector, selectorFont, kBlue);
            cell(ActionColumn, entry.actionDescription(), actionFont, actionColor(entry.actionType()));
            cell(SubjectColumn, VisibleName::of(entry.subject), subjectFont, std::nullopt)->setToolTip(VisibleName::of(entry.subject));
            cell(DateColumn, HistoryCommitModel::relativeDate(entry.timestamp, now), dateFont, secondary);
        }
        if (selectedRow >= 0 && selectedRow < m_filteredEntries.size())
            m_reflogTableView->selectRow(selectedRow);
        else
            m_reflogTableView->clearSelection();
    }
}

void GitReflogDialog::updateStatusLabel()
{
    if (!m_statusLabel)
        return;
    if (m_filteredEntries.size() == m_entries.size())
        m_statusLabel->setText(QStringLiteral("%1 entries").arg(m_entries.size()));
    else
        m_statusLabel->setText(
            QStringLiteral("Showing %1 of %2 entries").arg(m_filteredEntries.size()).arg(m_entries.size()));
}

std::optional<GitReflogEntry> GitReflogDialog::selectedEntry() const
{
    if (!m_reflogTableView)
        return std::nullopt;
    const QModelIndexList rows = m_reflogTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_filteredEntries.size())
        return std::nullopt;
    return m_filteredEntries[rows.first().row()];
}

void GitReflogDialog::updateButtons()
{
    const bool selected = selectedEntry().has_value();
    if (m_checkoutButton)
        m_checkoutButton->setEnabled(selected);
    if (m_resetButton)
        m_resetButton->setEnabled(selected);
    if (m_createBranchButton)
        m_createBranchButton->setEnabled(selected);
}

void GitReflogDialog::selectionChanged()
{
    updateButtons();
    const std::optional<GitReflogEntry> entry = selectedEntry();
    if (!entry) {
        ++m_detailsGeneration;
        m_detailsTextView->clear();
        return;
    }
    loadEntryDetails(*entry);
}

void GitReflogDialog::loadEntryDetails(const GitReflogEntry &entry)
{
    if (!m_repository)
        return;
    const quint64 generation = ++m_detailsGeneration;
    const GitRepositoryPtr repository = m_repository;
    const QString hash = entry.id;
    HandBack::whenFinished(this, runGitInBackground<CommitDetails>([repository, hash](QPromise<CommitDetails> &) {
        const GitHistoryManager history;
        CommitDetails details;
        details.commit = history.commitDetails(hash, *repository);
        details.message = history.fullCommitMessage(hash, *repository);
        return details;
    }), [this, entry, generation](QFuture<CommitDetails> finished) {
        // A newer selection has asked for its own details.
        if (generation != m_detailsGeneration)
            return;
        try {
            m_detailsTextView->setPlainText(detailsText(entry, finished.result()));
        } catch (const std::exception &) {
            m_detailsTextView->setPlainText(shortDetailsText(entry));
        }
        emit detailsLoaded();
    });
}

QString GitReflogDialog::shortDetailsText(const GitReflogEntry &entry)
{
    return QStringLiteral("Reflog Entry: ") + entry.selector + QStringLiteral("\nAction: ") + entry.action
           + QStringLiteral("\n\nCommit: ") + entry.id + QStringLiteral("\nSubject: ") + entry.subject
           + QStringLiteral("\n\n(Unable to load full commit details)");
}

void GitReflogDialog::showError(const QString &operation, const std::exception &error)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Error"),
                                            GitRepository::explainedFailure(operation + QStringLiteral(": ") + describeError(error)),
                                            isVisible() ? window() : nullptr);
}

void GitReflogDialog::searchChanged()
{
    applyFilters();
}

void GitReflogDialog::filterChanged(int index)
{
    const QList<GitReflogEntry::ActionType> types = GitReflogEntry::allActionTypes();
    if (index >= 2 && index - 2 < types.size())
        m_currentFilter = types[index - 2];
    else
        m_currentFilter.reset();
    applyFilters();
}

void GitReflogDialog::doubleClickedEntry()
{
    const std::optional<GitReflogEntry> entry = selectedEntry();
    if (!entry || !m_repository)
        return;
    auto *history = new HistoryView;
    history->setRepository(m_repository);
    history->setFilePath(std::nullopt);
    ToolWindowFrame frame;
    frame.title = QStringLiteral("Commit: ") + entry->shortId;
    frame.size = QSize(1100, 700);
    presentToolWindow(history, this, frame);
    history->loadCommits();
}

void GitReflogDialog::beginAction(const QString &text)
{
    m_progressIndicator->show();
    m_statusLabel->setText(text);
}

void GitReflogDialog::endAction()
{
    m_progressIndicator->hide();
    updateStatusLabel();
}

void GitReflogDialog::checkoutEntry()
{
    const std::optional<GitReflogEntry> entry = selectedEntry();
    if (!entry)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Checkout Reflog Entry");
    alert.message = QStringLiteral("This will put you in 'detached HEAD' state at commit ") + entry->shortId
                    + QStringLiteral(".\n\nYou can create a new branch from this state to save any changes you make.");
    alert.buttons = {QStringLiteral("Checkout"), QStringLiteral("Cancel")};
    alert.parentWindow = isVisible() ? window() : nullptr;
    QPointer<GitReflogDialog> self(this);
    AlertPresenter::shared().present(alert, [self, entry](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->performCheckout(*entry);
    });
}

void GitReflogDialog::performCheckout(const GitReflogEntry &entry)
{
    if (!m_repository)
        return;
    beginAction(QStringLiteral("Checking out..."));
    const GitRepositoryPtr repository = m_repository;
    // The full hash: a commit only the reflog still reaches is found by it directly.
    const QString hash = entry.id;
    HandBack::whenFinished(this, runGitInBackground<void>([repository, hash](QPromise<void> &) {
        GitOperationsManager().checkoutCommit(hash, repository);
    }), [this, entry](QFuture<void> finished) {
        endAction();
        try {
            finished.waitForFinished();
        } catch (const std::exception &error) {
            if (const QList<QByteArray> written = CheckoutRestoreOffer::writtenPaths(error); !written.isEmpty()) {
                QPointer<GitReflogDialog> self(this);
                CheckoutRestoreOffer::present(this, QStringLiteral("Checkout Failed"), describeError(error), written,
                                              m_repository, [self] {
                                                  if (self)
                                                      emit self->entryActionFinished();
                                              });
                return;
            }
            showError(QStringLiteral("Checkout"), error);
            emit entryActionFinished();
            return;
        }
        QPointer<GitReflogDialog> self(this);
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Informational;
        alert.title = QStringLiteral("Checkout Successful");
        alert.message = QStringLiteral("You are now at commit ") + entry.shortId + QStringLiteral(" in detached HEAD state.");
        alert.buttons = {QStringLiteral("OK")};
        alert.parentWindow = isVisible() ? window() : nullptr;
        AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &) {
            if (self && self->m_onDismiss)
                self->m_onDismiss();
        });
        emit entryActionFinished();
    });
}

void GitReflogDialog::resetToEntry()
{
    const std::optional<GitReflogEntry> entry = selectedEntry();
    if (!entry || !m_repository)
        return;
    QPointer<GitReflogDialog> self(this);
    const auto reload = [self](bool reset) {
        if (reset && self)
            self->loadEntries();
    };
    // The dialog lives on its own; it may outlive the browser, whose reload then is dropped.
    if (m_resetDialogOpener)
        m_resetDialogOpener(m_repository, entry->id, isVisible() ? window() : nullptr, reload);
    else
        GitResetWindow::present(m_repository, entry->id, isVisible() ? window() : nullptr, reload);
}

void GitReflogDialog::createBranchFromEntry()
{
    const std::optional<GitReflogEntry> entry = selectedEntry();
    if (!entry)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Create Branch from Reflog Entry");
    alert.message = QStringLiteral("Enter a name for the new branch:");
    alert.buttons = {QStringLiteral("Create Branch"), QStringLiteral("Cancel")};
    alert.textField = QString();
    alert.placeholder = QStringLiteral("branch-name");
    alert.parentWindow = isVisible() ? window() : nullptr;
    QPointer<GitReflogDialog> self(this);
    AlertPresenter::shared().present(alert, [self, entry](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        const QString name = trimSpacesAndTabs(response.text);
        if (name.isEmpty())
            return;
        self->performCreateBranch(name, *entry);
    });
}

void GitReflogDialog::performCreateBranch(const QString &name, const GitReflogEntry &entry)
{
    if (!m_repository)
        return;
    beginAction(QStringLiteral("Creating branch..."));
    const GitRepositoryPtr repository = m_repository;
    // The full hash as start point, so that a commit no branch reaches any more is found.
    const QString hash = entry.id;
    HandBack::whenFinished(this, runGitInBackground<void>([repository, name, hash](QPromise<void> &) {
        GitOperationsManager().createBranch(name, hash, false, repository);
    }), [this, name, entry](QFuture<void> finished) {
        endAction();
        try {
            finished.waitForFinished();
        } catch (const std::exception &error) {
            showError(QStringLiteral("Create branch"), error);
            emit entryActionFinished();
            return;
        }
        AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, QStringLiteral("Branch Created"),
                                                QStringLiteral("Created branch '") + name + QStringLiteral("' at commit ")
                                                    + entry.shortId + QLatin1Char('.'),
                                                isVisible() ? window() : nullptr);
        emit entryActionFinished();
    });
}
