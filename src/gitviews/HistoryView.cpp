#include "gitviews/HistoryView.h"

#include "gitviews/CommitMessageText.h"
#include "platform/VisibleName.h"

#include "gitviews/CommitDiffView.h"

#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitDiffManager.h"
#include "git/GitHistoryManager.h"
#include "git/GitOperationsManager.h"
#include "gitviews/CommitGraphDelegate.h"
#include "gitviews/CommitGraphView.h"
#include "gitviews/HistoryCommitModel.h"
#include "gitviews/HistoryPageReader.h"
#include "gitviews/RefNamePrompt.h"
#include "platform/LocaleDates.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString plural(qsizetype n, const char *word, const char *suffix = "s")
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QString::fromLatin1(word)).arg(n == 1 ? QString() : QString::fromLatin1(suffix));
}

} // namespace

HistoryView::HistoryView(QWidget *parent) : QWidget(parent)
{
    resize(1100, 700);
    m_model = new HistoryCommitModel(this);
    setupHeaderAndFooter();
    setupSplitView();
    setupCommitTable();
    setupDetailsPane();
    setupStatusLabel();
}

HistoryView::~HistoryView()
{
    stopWalkCount();
}

QList<QColor> HistoryView::branchColors()
{
    return CommitGraphView::systemPalette();
}

const QList<GitCommit> &HistoryView::filteredCommits() const
{
    return m_model->commits();
}

QMap<int, QString> HistoryView::laneBranchNames() const
{
    return m_model->laneBranchNames();
}

void HistoryView::setupHeaderAndFooter()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_headerView = new QWidget(this);
    m_headerView->setAutoFillBackground(true);
    m_headerView->setBackgroundRole(QPalette::Button);
    m_headerView->setFixedHeight(44);
    auto *header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(8);
    m_titleLabel = new QLabel(QStringLiteral("Commit History"), m_headerView);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    header->addWidget(m_titleLabel);
    m_loadingIndicator = new QProgressBar(m_headerView);
    m_loadingIndicator->setRange(0, 0); // busy
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setFixedSize(16, 16);
    m_loadingIndicator->hide();
    header->addWidget(m_loadingIndicator);
    header->addSpacing(4);
    m_searchField = new QLineEdit(m_headerView);
    m_searchField->setPlaceholderText(QStringLiteral("Search commits..."));
    m_searchField->setFixedWidth(250);
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, &HistoryView::searchCommits);
    header->addWidget(m_searchField);
    header->addStretch();
    m_refreshButton = new QToolButton(m_headerView);
    m_refreshButton->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    connect(m_refreshButton, &QToolButton::clicked, this, &HistoryView::refreshHistory);
    header->addWidget(m_refreshButton);
    root->addWidget(m_headerView);

    m_contentContainer = new QWidget(this);
    root->addWidget(m_contentContainer, 1);

    m_footerView = new QWidget(this);
    m_footerView->setAutoFillBackground(true);
    m_footerView->setBackgroundRole(QPalette::Button);
    m_footerView->setFixedHeight(24);
    root->addWidget(m_footerView);
}

void HistoryView::setupSplitView()
{
    auto *layout = new QVBoxLayout(m_contentContainer);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitView = new QSplitter(Qt::Vertical, m_contentContainer);
    m_splitView->setHandleWidth(1);
    layout->addWidget(m_splitView);
}

void HistoryView::setupCommitTable()
{
    m_commitTableView = new QTableView(m_splitView);
    m_commitTableView->setModel(m_model);
    m_commitTableView->setItemDelegateForColumn(HistoryCommitModel::GraphColumn,
                                                new CommitGraphDelegate(m_model, branchColors(), m_commitTableView));
    m_commitTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_commitTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_commitTableView->setAlternatingRowColors(true);
    m_commitTableView->setShowGrid(false);
    m_commitTableView->setFrameShape(QFrame::NoFrame);
    m_commitTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_commitTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_commitTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_commitTableView->setWordWrap(false);
    m_commitTableView->setTextElideMode(Qt::ElideRight);
    m_commitTableView->verticalHeader()->hide();
    m_commitTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_commitTableView->verticalHeader()->setDefaultSectionSize(24);
    m_commitTableView->setMouseTracking(true); // lane tooltips
    QHeaderView *columns = m_commitTableView->horizontalHeader();
    columns->setMinimumSectionSize(60);
    columns->setSectionResizeMode(HistoryCommitModel::MessageColumn, QHeaderView::Stretch);
    m_commitTableView->setColumnWidth(HistoryCommitModel::GraphColumn, 80);
    m_commitTableView->setColumnWidth(HistoryCommitModel::HashColumn, 80);
    m_commitTableView->setColumnWidth(HistoryCommitModel::AuthorColumn, 150);
    m_commitTableView->setColumnWidth(HistoryCommitModel::DateColumn, 120);

    connect(m_commitTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryView::tableSelectionDidChange);
    connect(m_commitTableView, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == HistoryCommitModel::HashColumn && index.row() < filteredCommits().size())
            hashButtonClicked(filteredCommits().at(index.row()));
    });
    connect(m_commitTableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryView::scrollViewDidScroll);
    m_commitTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_commitTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QMenu *menu = contextMenuForRow(m_commitTableView->indexAt(pos).row()))
            menu->popup(m_commitTableView->viewport()->mapToGlobal(pos));
    });
    m_splitView->addWidget(m_commitTableView);
    m_splitView->setStretchFactor(0, 1);
}

void HistoryView::setupDetailsPane()
{
    auto *detailsPane = new QWidget(m_splitView);
    auto *column = new QVBoxLayout(detailsPane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_detailsTextView = new QPlainTextEdit(detailsPane);
    m_detailsTextView->setReadOnly(true);
    m_detailsTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    m_detailsTextView->setFont(mono);
    m_detailsTextView->document()->setDocumentMargin(10);
    m_detailsTextView->setFrameShape(QFrame::NoFrame);
    m_showAllButton = new QPushButton(QStringLiteral("Show all"), detailsPane);
    m_showAllButton->setAutoDefault(false);
    m_showAllButton->hide();
    column->addWidget(m_detailsTextView, 1);
    column->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    m_splitView->addWidget(detailsPane);
    m_splitView->setStretchFactor(1, 0);
}

void HistoryView::setupStatusLabel()
{
    auto *layout = new QHBoxLayout(m_footerView);
    layout->setContentsMargins(8, 0, 8, 0);
    m_statusLabel = new QLabel(m_footerView);
    QFont small = m_statusLabel->font();
    small.setPointSize(11);
    m_statusLabel->setFont(small);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_statusLabel);
}

void HistoryView::setLoading(bool loading)
{
    m_isLoadingData = loading;
    m_loadingIndicator->setVisible(loading || m_operationRunning);
}

void HistoryView::runOperation(std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    m_operationRunning = true;
    m_loadingIndicator->setVisible(true);
    HandBack::run<void>(this, std::move(work), [this, done = std::move(done)](QFuture<void> finished) {
        m_operationRunning = false;
        m_loadingIndicator->setVisible(m_isLoadingData);
        std::exception_ptr failure;
        try {
            finished.waitForFinished();
        } catch (...) {
            failure = std::current_exception();
        }
        done(failure);
    });
}

void HistoryView::loadCommits(bool append)
{
    if (!m_repository || m_isLoadingData)
        return;
    setLoading(true);
    if (!append)
        ++m_loadGeneration;
    const quint64 generation = m_loadGeneration;
    const qsizetype loaded = append ? m_commits.size() : 0;
    if (!append || !m_reader)
        m_reader = std::make_shared<HistoryPageReader>(m_repository, m_filePath, pageSize);
    const std::shared_ptr<HistoryPageReader> reader = m_reader;
    if (!append)
        startWalkCount(generation);
    HandBack::run<QList<GitCommit>>(
        this, [reader, loaded] { return reader->page(loaded); },
        [this, generation, append](QFuture<QList<GitCommit>> finished) {
            QList<GitCommit> page;
            try {
                page = finished.result();
            } catch (const std::exception &error) {
                pageFailed(generation, describeError(error));
                return;
            }
            pageArrived(generation, append, page);
        });
}

void HistoryView::pageArrived(quint64 generation, bool append, const QList<GitCommit> &page)
{
    // A page read for a list that has since been replaced would mix two histories.
    if (generation != m_loadGeneration)
        return;
    stopWalkCount();
    if (append) {
        m_commits.append(page);
    } else {
        m_commits = page;
        buildCommitBranchMap();
    }
    m_hasMoreCommits = page.size() == pageSize;
    applySearchFilter();
    updateStatusLabel();
    setLoading(false);
    emit commitsLoaded();
}

void HistoryView::pageFailed(quint64 generation, const QString &description)
{
    if (generation != m_loadGeneration)
        return;
    stopWalkCount();
    setLoading(false);
    updateStatusLabel();
    struct Failure : DescribedError {
        QString text;
        QString localizedDescription() const override { return text; }
    } failure;
    failure.text = description;
    showError(failure, QStringLiteral("Load history"));
    emit commitsLoaded();
}

void HistoryView::startWalkCount(quint64 generation)
{
    stopWalkCount();
    if (!HistoryPageReader::firstPageWaitsForWholeWalk(*m_repository, m_filePath))
        return;
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    m_walkCountStopped = stopped;
    const GitRepositoryPtr repository = m_repository;
    const QPointer<QObject> guard(this);
    // A second walk beside git's own, in the order git finds commits, so its count grows from the
    // start; it ends with the first page (its git is ended then) or with its own walk.
    HandBack::run<void>(this, [repository, stopped, guard, generation] {
        std::unique_ptr<GitHistoryManager::LogStream> ids;
        try {
            ids = GitHistoryManager().streamCommitIds(*repository);
        } catch (const std::exception &) {
            return;
        }
        qint64 read = 0;
        QElapsedTimer sinceShown;
        // The first figure as soon as there is one, then a few a second at most.
        constexpr qint64 shownEvery = 250;
        while (!stopped->load()) {
            const qsizetype counted = ids->countRecords(1000);
            if (counted == 0)
                break;
            read += counted;
            if (sinceShown.isValid() && sinceShown.elapsed() < shownEvery)
                continue;
            sinceShown.start();
            HandBack::post(guard, [guard, generation, read] {
                if (auto *view = qobject_cast<HistoryView *>(guard.data()))
                    view->showWalkCount(generation, read);
            });
        }
    }, [](QFuture<void>) {});
}

void HistoryView::stopWalkCount()
{
    if (m_walkCountStopped)
        m_walkCountStopped->store(true);
    m_walkCountStopped.reset();
}

void HistoryView::showWalkCount(quint64 generation, qint64 commitsRead)
{
    // A count posted just before the page arrived says nothing any more.
    if (generation != m_loadGeneration || !m_walkCountStopped || !m_isLoadingData)
        return;
    m_statusLabel->setText(QStringLiteral("Reading history\u2026 ") + plural(commitsRead, "commit") + QStringLiteral(" so far"));
    emit walkProgressShown(commitsRead);
}

void HistoryView::applySearchFilter()
{
    const QString query = m_searchField->text().trimmed().toLower();
    const QList<GitCommit> &shown = m_model->commits();
    if (query.isEmpty()) {
        // A page added under an unfiltered list only adds rows: the lanes above stay as they are
        // and are not walked again.
        const qsizetype have = shown.size();
        const bool extendsShown = have > 0 && have <= m_commits.size() && shown.first().id == m_commits.first().id
                                  && shown.last().id == m_commits.at(have - 1).id;
        if (extendsShown)
            m_model->appendCommits(m_commits.mid(have));
        else
            m_model->setCommits(m_commits);
    } else {
        QList<GitCommit> filtered;
        for (const GitCommit &commit : std::as_const(m_commits)) {
            if (commit.summary().toLower().contains(query) || commit.message.toLower().contains(query)
                || commit.author.name.toLower().contains(query) || commit.author.email.toLower().contains(query)
                || commit.id.toLower().startsWith(query) || commit.shortHash.toLower() == query)
                filtered.append(commit);
        }
        m_model->setCommits(filtered);
    }
    assignLaneBranchNames();

    // A reloaded table keeps the selected commit selected when it is still shown.
    if (m_selectedCommit && m_commitTableView->selectionModel()->selectedRows().isEmpty()) {
        const qsizetype row = m_model->commits().indexOf(*m_selectedCommit);
        if (row >= 0) {
            const QSignalBlocker blocker(m_commitTableView->selectionModel());
            m_commitTableView->selectRow(int(row));
        }
    }
}

void HistoryView::buildCommitBranchMap()
{
    m_commitBranches.clear();
    if (!m_repository)
        return;
    QList<GitBranch> local;
    try {
        local = m_repository->localBranches();
    } catch (const std::exception &) {
        return; // labels are left out; nothing to report
    }
    for (const GitBranch &branch : std::as_const(local))
        m_commitBranches[branch.commitHash].append(branch.name);
    try {
        const QList<GitBranch> remote = m_repository->remoteBranches();
        for (const GitBranch &branch : remote)
            m_commitBranches[branch.commitHash].append(branch.shortName());
    } catch (const std::exception &) {
    }
}

void HistoryView::assignLaneBranchNames()
{
    // The graph's lane table follows the same rule over the shown list, so its lanes are the ones named.
    const CommitLaneTable &lanes = m_model->lanes();
    QMap<int, QString> names;
    for (int lane = 0; lane < lanes.laneCount(); ++lane) {
        const auto branches = m_commitBranches.constFind(lanes.firstHashOfLane(lane));
        if (branches != m_commitBranches.constEnd() && !branches->isEmpty())
            names.insert(lane, branches->join(QStringLiteral(", ")));
    }
    m_model->setLaneBranchNames(names);
}

void HistoryView::updateStatusLabel()
{
    const qsizetype total = m_commits.size();
    if (!m_searchField->text().isEmpty()) {
        m_statusLabel->setText(QStringLiteral("%1 of %2 matching search")
                                   .arg(filteredCommits().size())
                                   .arg(plural(total, "commit")));
        return;
    }
    QString text = plural(total, "commit");
    if (m_hasMoreCommits)
        text += QStringLiteral(" (scroll for more)");
    m_statusLabel->setText(text);
}

void HistoryView::searchCommits()
{
    applySearchFilter();
    updateStatusLabel();
}

void HistoryView::refreshHistory()
{
    m_commits.clear();
    m_hasMoreCommits = true;
    m_commitBranches.clear();
    m_model->setLaneBranchNames({});
    // A page still being read belongs to the old list; the new first page replaces it.
    setLoading(false);
    loadCommits(false);
}

void HistoryView::scrollViewDidScroll()
{
    const QScrollBar *bar = m_commitTableView->verticalScrollBar();
    if (bar->value() >= bar->maximum() - 100 && m_hasMoreCommits && !m_isLoadingData)
        loadCommits(true);
}

void HistoryView::tableSelectionDidChange()
{
    const QModelIndexList rows = m_commitTableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row >= 0 && row < filteredCommits().size())
        m_selectedCommit = filteredCommits().at(row);
    else
        m_selectedCommit.reset();
    showCommitDetails(m_selectedCommit);
}

QString HistoryView::detailsText(const GitCommit &commit, const QString &message) const
{
    const QLocale locale;
    const QString date = LocaleDates::mediumDate(commit.timestamp.date()) + QStringLiteral(" at ")
                         + locale.toString(commit.timestamp.time(), QLocale::ShortFormat);
    QString text = QStringLiteral("Commit: ") + commit.id + QStringLiteral("\n\nAuthor: ") + VisibleName::of(commit.author.name)
                   + QStringLiteral(" <") + commit.author.email + QStringLiteral(">\nDate:   ") + date
                   + QStringLiteral("\n");
    if (commit.parentHashes.size() >= 2)
        text += QStringLiteral("Parents: ") + commit.parentHashes.join(u' ') + QStringLiteral("\n");
    text += QStringLiteral("\n") + message + QStringLiteral("\n");
    return text;
}

void HistoryView::showCommitDetails(const std::optional<GitCommit> &commit)
{
    m_showAllButton->hide();
    m_showAllButton->disconnect();
    if (!commit) {
        m_detailsTextView->setPlainText(QStringLiteral("Select a commit to view details"));
        return;
    }
    m_detailsTextView->setPlainText(detailsText(*commit, CommitMessageText::forDisplay(commit->summary()).text));
    if (!m_repository)
        return;
    const GitRepositoryPtr repository = m_repository;
    const GitCommit shown = *commit;
    struct Details {
        QString message;
        QString statistics;
    };
    // A newer selection ends this one's git runs: only the shown commit's figures are worked out.
    const quint64 selection = ++*m_detailsSelection;
    const auto current = m_detailsSelection;
    HandBack::run<Details>(this, [repository, shown, selection, current] {
        Details details;
        const GitCommandRunner::CancelCheck moved = [selection, current] { return current->load() != selection; };
        if (moved())
            return details;
        try {
            details.message = GitHistoryManager().fullCommitMessage(shown.id, *repository);
        } catch (const std::exception &) {
            details.message = shown.message;
        }
        try {
            // Counted by git, without building the diff.
            if (const auto counts = GitHistoryManager().commitStatistics(shown.id, *repository, moved))
                details.statistics = QStringLiteral("\n\n---\n%1 changed, %2(+), %3(-)")
                                         .arg(plural(counts->files, "file"), plural(counts->additions, "insertion"),
                                              plural(counts->deletions, "deletion"));
        } catch (const std::exception &) {
        }
        return details;
    }, [this, shown](QFuture<Details> finished) {
        const Details details = finished.result();
        // The user may have moved on while this was read: a late answer never replaces the
        // details of another commit.
        if (m_selectedCommit && m_selectedCommit->id == shown.id) {
            // A long message shows its beginning; the rest only when asked for.
            const CommitMessageText::Shown preview = CommitMessageText::forDisplay(details.message);
            QString text = preview.text;
            if (preview.omitted > 0)
                text += CommitMessageText::omissionNote(preview.omitted);
            m_detailsTextView->setPlainText(detailsText(shown, text) + details.statistics);
            if (preview.omitted > 0) {
                m_showAllButton->show();
                connect(m_showAllButton, &QPushButton::clicked, this, [this, shown, details] {
                    m_showAllButton->hide();
                    m_showAllButton->disconnect();
                    m_detailsTextView->setPlainText(
                        detailsText(shown, CommitMessageText::forDisplay(details.message, -1).text) + details.statistics);
                });
            }
        }
        emit detailsLoaded();
    });
}

void HistoryView::hashButtonClicked(const GitCommit &commit)
{
    if (!m_repository)
        return;
    CommitDiffView::openWindow(commit, m_repository, CommitDiffView::WindowKind::history, this);
    emit commitDiffRequested(commit, m_repository);
}

QMenu *HistoryView::contextMenuForRow(int row)
{
    if (row < 0 || row >= filteredCommits().size())
        return nullptr;
    m_commitTableView->selectRow(row);
    m_selectedCommit = filteredCommits().at(row);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copy Commit Hash"), this, &HistoryView::copyCommitHash);
    menu->addAction(QStringLiteral("Copy Short Hash"), this, &HistoryView::copyShortHash);
    menu->addSeparator();
    // The actions that change the repository wait for the one under way.
    const QList<QAction *> changes{
        menu->addAction(QStringLiteral("Cherry-pick..."), this, &HistoryView::cherryPickCommit),
        menu->addAction(QStringLiteral("Revert..."), this, &HistoryView::revertCommit),
        menu->addSeparator(),
        menu->addAction(QStringLiteral("Create Branch..."), this, &HistoryView::createBranchFromCommit),
        menu->addAction(QStringLiteral("Create Tag..."), this, &HistoryView::createTagFromCommit)};
    for (QAction *action : changes)
        action->setEnabled(!m_operationRunning);
    return menu;
}

void HistoryView::copyCommitHash()
{
    if (m_selectedCommit)
        QApplication::clipboard()->setText(m_selectedCommit->id);
}

void HistoryView::copyShortHash()
{
    if (m_selectedCommit)
        QApplication::clipboard()->setText(m_selectedCommit->shortHash);
}

void HistoryView::createBranchFromCommit()
{
    createRefFromCommit(true);
}

void HistoryView::createTagFromCommit()
{
    createRefFromCommit(false);
}

void HistoryView::cherryPickCommit()
{
    if (!m_repository || !m_selectedCommit || m_operationRunning)
        return;
    const GitCommit commit = *m_selectedCommit;
    const GitRepositoryPtr repository = m_repository;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Cherry-pick Commit?");
    alert.message = QStringLiteral("Apply commit ") + commit.shortHash + QStringLiteral(" to the current branch?");
    alert.buttons = {QStringLiteral("Cherry-pick"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<HistoryView> self(this);
    AlertPresenter::shared().present(alert, [self, commit, repository](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0 || self->m_operationRunning)
            return;
        auto result = std::make_shared<CherryPickResult>();
        self->runOperation([commit, repository, result] {
            *result = GitOperationsManager().cherryPick(commit.id, repository, false);
        }, [self, result](std::exception_ptr failure) {
            if (failure) {
                self->showError(failure, QStringLiteral("Cherry-pick"));
                return;
            }
            if (result->kind == CherryPickResult::Kind::success)
                self->showSuccess(QStringLiteral("Cherry-pick successful"));
            else
                self->showUnfinished(*result, QStringLiteral("Cherry-pick"));
        });
    });
}

void HistoryView::revertCommit()
{
    if (!m_repository || !m_selectedCommit || m_operationRunning)
        return;
    const GitCommit commit = *m_selectedCommit;
    const GitRepositoryPtr repository = m_repository;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Revert Commit?");
    alert.message = QStringLiteral("Create a new commit that undoes the changes from ") + commit.shortHash + u'?';
    alert.buttons = {QStringLiteral("Revert"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<HistoryView> self(this);
    AlertPresenter::shared().present(alert, [self, commit, repository](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0 || self->m_operationRunning)
            return;
        auto result = std::make_shared<RevertResult>();
        self->runOperation([commit, repository, result] {
            *result = GitOperationsManager().revert(commit.id, repository, false);
        }, [self, result](std::exception_ptr failure) {
            if (failure) {
                self->showError(failure, QStringLiteral("Revert"));
                return;
            }
            // The new commit (or the branch as it is) goes on top of a fresh first page.
            self->refreshHistory();
            if (result->kind == CherryPickResult::Kind::success)
                self->showSuccess(QStringLiteral("Revert successful"));
            else
                self->showUnfinished(*result, QStringLiteral("Revert"));
        });
    });
}

void HistoryView::showUnfinished(const CherryPickResult &result, const QString &operation)
{
    AlertPresenter::Alert alert;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    if (result.kind == CherryPickResult::Kind::conflicts) {
        alert.style = AlertPresenter::Style::Warning;
        alert.title = operation + QStringLiteral(" Stopped with Conflicts");
        alert.message = QStringLiteral("No commit was made. Resolve the conflicts in these files, then continue or "
                                       "abort:\n")
                        + result.files.join(u'\n');
    } else {
        alert.title = operation + QStringLiteral(" Made No Changes");
        alert.message = QStringLiteral("No commit was made: the current branch already has these changes.");
    }
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void HistoryView::createRefFromCommit(bool branch)
{
    if (!m_repository || !m_selectedCommit || m_operationRunning)
        return;
    const GitCommit commit = *m_selectedCommit;
    const GitRepositoryPtr repository = m_repository;
    const QString kind = branch ? QStringLiteral("Branch") : QStringLiteral("Tag");
    auto *prompt = new RefNamePrompt(
        QStringLiteral("Create ") + kind,
        (branch ? QStringLiteral("Create a new branch at commit ") : QStringLiteral("Create a tag at commit "))
            + commit.shortHash + u':',
        branch ? QStringLiteral("branch-name") : QStringLiteral("v1.0.0"), kind, this);
    prompt->setWindowFlag(Qt::Sheet);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<HistoryView> self(this);
    connect(prompt, &QDialog::accepted, this, [self, prompt, commit, repository, branch, kind] {
        const QString name = prompt->name();
        if (name.isEmpty() || !self || self->m_operationRunning)
            return;
        self->runOperation([branch, name, commit, repository] {
            if (branch)
                GitOperationsManager().createBranch(name, commit.id, false, repository);
            else
                GitOperationsManager().createTag(name, commit.id, std::nullopt, repository); // lightweight
        }, [self, branch, kind, name](std::exception_ptr failure) {
            if (!failure) {
                self->showSuccess(kind + QStringLiteral(" '") + name + QStringLiteral("' created"));
                return;
            }
            AlertPresenter::Alert alert;
            alert.style = AlertPresenter::Style::Warning;
            alert.title = QStringLiteral("Create ") + kind + QStringLiteral(" Failed");
            alert.message = describeFailure(failure) + QStringLiteral("\n\nWould you like to try again?");
            alert.buttons = {QStringLiteral("Try Again"), QStringLiteral("Cancel")};
            alert.parentWindow = self->window();
            AlertPresenter::shared().present(alert, [self, branch](const AlertPresenter::Response &response) {
                if (self && response.buttonIndex == 0)
                    self->createRefFromCommit(branch);
            });
        });
    });
    prompt->open();
}

void HistoryView::showError(std::exception_ptr failure, const QString &operation)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, operation + QStringLiteral(" Failed"),
                                            GitRepository::explainedFailure(describeFailure(failure)), window());
}

QString HistoryView::describeFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return describeError(error);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void HistoryView::showError(const std::exception &error, const QString &operation)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, operation + QStringLiteral(" Failed"),
                                            GitRepository::explainedFailure(describeError(error)), window());
}

void HistoryView::showSuccess(const QString &message)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational, QStringLiteral("Success"), message, window());
}
