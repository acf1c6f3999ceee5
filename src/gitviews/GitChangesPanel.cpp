#include "gitviews/GitChangesPanel.h"

#include "git/GitRepository.h"
#include "git/DescribedError.h"
#include "git/GitOverlayStatus.h"
#include "git/GitError.h"
#include "git/GitStatusManager.h"
#include "gitviews/ButtonFriendlyOutlineView.h"
#include "gitviews/ConflictMarkerCheck.h"
#include "gitviews/GitChangeLists.h"
#include "gitviews/GitChangeSymbol.h"
#include "gitviews/GitChangesOperations.h"
#include "platform/NativePath.h"
#include "gitviews/GitViewWorkQueue.h"
#include "gitviews/SubmoduleAddQuestion.h"
#include "platform/AlertPresenter.h"
#include "platform/IconTheme.h"
#include "platform/ui/ToolWindow.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using RowKind = ButtonFriendlyOutlineView::RowKind;
using RowAction = ButtonFriendlyOutlineView::RowAction;

const QColor kGreen(52, 199, 89);
const QString kStaged = QStringLiteral("Staged"), kChanges = QStringLiteral("Changes"),
              kUntracked = QStringLiteral("Untracked");

QFont pointFont(const QFont &base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QToolButton *headerButton(const QString &iconName, const QString &fallbackText, const QString &accessibleName,
                          QWidget *parent)
{
    auto *button = new QToolButton(parent);
    const QIcon icon = IconTheme::preferSymbolic(iconName);
    if (icon.isNull())
        button->setText(fallbackText);
    else
        button->setIcon(icon);
    button->setAutoRaise(true);
    button->setAccessibleName(accessibleName);
    button->setFixedSize(20, 20);
    return button;
}

// A push button no wider than its title: the panel may be only 300 wide, and the summary
// beside the two buttons must still read whole.
QPushButton *smallButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    button->setFont(pointFont(button->font(), button->font().pointSizeF() * 0.9));
    const int width = button->fontMetrics().horizontalAdvance(title) + 20;
    button->setMinimumWidth(width);
    button->setMaximumWidth(width);
    return button;
}

} // namespace

GitChangesPanel::GitChangesPanel(QWidget *parent)
    : QWidget(parent), m_statusManager(GitStatusManager::shared()),
      m_work(std::make_unique<GitViewWorkQueue>(QStringLiteral("com.velmora.git.changes-panel")))
{
    resize(400, 200);
    setupUI();
    updateSummary();
}

GitChangesPanel::~GitChangesPanel()
{
    // A window of no owner's own would outlive the panel it was made for.
    if (m_panelWindow && !m_panelWindow->parent())
        m_panelWindow->deleteLater();
}

void GitChangesPanel::setupUI()
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedHeight(1);
    separator->setForegroundRole(QPalette::Mid);
    root->addWidget(separator);

    m_headerView = new QWidget(this);
    m_headerView->setAutoFillBackground(true);
    m_headerView->setBackgroundRole(QPalette::Window);
    m_headerView->setMinimumHeight(28);
    auto *header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(8, 2, 4, 2);
    header->setSpacing(4);
    m_titleLabel = new QLabel(QStringLiteral("Git Changes"), m_headerView);
    m_titleLabel->setFont(pointFont(font(), 12, QFont::DemiBold));
    header->addWidget(m_titleLabel, 1);
    m_refreshButton = headerButton(QStringLiteral("view-refresh"), QStringLiteral("\u21bb"), QStringLiteral("Refresh"),
                                   m_headerView);
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    connect(m_refreshButton, &QToolButton::clicked, this, &GitChangesPanel::refreshStatus);
    header->addWidget(m_refreshButton);
    m_fullStatusButton = headerButton(QStringLiteral("view-fullscreen"), QStringLiteral("\u2922"),
                                      QStringLiteral("Show Full Status"), m_headerView);
    m_fullStatusButton->setToolTip(QStringLiteral("Open full status dialog"));
    connect(m_fullStatusButton, &QToolButton::clicked, this, &GitChangesPanel::showFullStatus);
    header->addWidget(m_fullStatusButton);
    root->addWidget(m_headerView);

    m_tableView = new ButtonFriendlyOutlineView(this);
    ButtonFriendlyOutlineView::Metrics metrics;
    metrics.fileRowHeight = 22;
    metrics.actionSize = 18;
    metrics.pathGapToAction = 4;
    metrics.iconToText = 4;
    metrics.pathPointSize = 11;
    m_tableView->setMetrics(metrics);
    m_tableView->setRootIsDecorated(false);
    m_tableView->setIndentation(0);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_tableView, &ButtonFriendlyOutlineView::rowActionClicked, this, &GitChangesPanel::rowActionClicked);
    connect(m_tableView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        const std::optional<Row> row = entryForRow(m_tableView->indexOfTopLevelItem(item));
        if (row)
            emit viewDiffRequested(row->entry);
    });
    root->addWidget(m_tableView, 1);

    m_buttonBar = new QWidget(this);
    m_buttonBar->setMinimumHeight(32);
    auto *bar = new QHBoxLayout(m_buttonBar);
    bar->setContentsMargins(8, 2, 8, 2);
    bar->setSpacing(8);
    m_statusLabel = new QLabel(m_buttonBar);
    m_statusLabel->setFont(pointFont(font(), 10));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(m_statusLabel, 1);
    m_stageAllButton = smallButton(QStringLiteral("Stage All"), m_buttonBar);
    connect(m_stageAllButton, &QPushButton::clicked, this, &GitChangesPanel::stageAllClicked);
    bar->addWidget(m_stageAllButton);
    m_commitButton = smallButton(QStringLiteral("Commit"), m_buttonBar);
    connect(m_commitButton, &QPushButton::clicked, this, &GitChangesPanel::commitClicked);
    bar->addWidget(m_commitButton);
    root->addWidget(m_buttonBar);
}

bool GitChangesPanel::isBusy() const
{
    return m_work->isBusy();
}

void GitChangesPanel::showPanelWindow(QWidget *over)
{
    if (!m_panelWindow) {
        auto *window = new QWidget(over ? over->window() : nullptr, Qt::Tool);
        window->resize(400, 200);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(this);
        window->installEventFilter(this);
        m_panelWindow = window;
    }
    show();
    ToolWindowFrame frame;
    frame.title = QStringLiteral("Git Changes");
    frame.minimum = QSize(300, 150);
    frame.floating = true;
    frame.keptWhenClosed = true;
    presentToolWindow(m_panelWindow, over, frame);
}

void GitChangesPanel::closePanelWindow()
{
    if (m_panelWindow && m_panelWindow->isVisible())
        m_panelWindow->close();
}

bool GitChangesPanel::isPanelWindowVisible() const
{
    return m_panelWindow && m_panelWindow->isVisible();
}

bool GitChangesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panelWindow && event->type() == QEvent::Close)
        emit closing();
    return QWidget::eventFilter(watched, event);
}

int GitChangesPanel::rowCount() const
{
    return int(m_stagedFiles.size() + m_unstagedFiles.size() + m_untrackedFiles.size());
}

std::optional<GitChangesPanel::Row> GitChangesPanel::entryForRow(int row) const
{
    if (row < 0)
        return std::nullopt;
    for (const auto &[list, section] : {std::pair{&m_stagedFiles, kStaged}, std::pair{&m_unstagedFiles, kChanges},
                                        std::pair{&m_untrackedFiles, kUntracked}}) {
        if (row < list->size())
            return Row{list->at(row), section};
        row -= int(list->size());
    }
    return std::nullopt;
}

void GitChangesPanel::refreshStatus()
{
    const quint64 generation = ++m_refreshGeneration;
    if (!m_repository) {
        setLists({});
        return;
    }
    const GitRepositoryPtr repository = m_repository;
    GitStatusManager *statusManager = &m_statusManager;
    m_work->run<QList<GitFileStatusEntry>>(
        this,
        [repository, statusManager]() -> QList<GitFileStatusEntry> {
            try {
                return statusManager->statusEntries(*repository);
            } catch (const std::exception &) {
                // An unreadable status shows as no changes; the panel has no place for the error.
                return {};
            }
        },
        [this, generation](const QList<GitFileStatusEntry> &entries) {
            if (generation == m_refreshGeneration)
                setLists(entries);
        });
}

void GitChangesPanel::setLists(const QList<GitFileStatusEntry> &entries)
{
    const GitChangeLists lists = GitChangeLists::split(entries);
    m_stagedFiles = lists.staged;
    m_unstagedFiles = lists.unstaged;
    m_untrackedFiles = lists.untracked;
    reloadTable();
    updateSummary();
    emit statusRefreshed();
}

void GitChangesPanel::reloadTable()
{
    m_tableView->clear();
    const QColor plain = palette().color(QPalette::Text);
    const QIcon stageIcon = GitChangeSymbol::icon(GitChangeSymbol::Mark::plus, plain, false);
    const QIcon unstageIcon = GitChangeSymbol::icon(GitChangeSymbol::Mark::minus, plain, false);
    GitChangeSymbol::BadgeIcons badges;
    QList<QTreeWidgetItem *> items;
    items.reserve(rowCount());
    for (int r = 0; r < rowCount(); ++r) {
        const Row row = *entryForRow(r);
        const bool staged = row.section == kStaged;
        const GitOverlayStatus kind = GitOverlayStatus::forEntry(row.entry);
        auto *item = new QTreeWidgetItem();
        item->setText(0, NativePath::visibleName(row.entry.exactPath()));
        item->setToolTip(0, NativePath::visibleName(row.entry.exactPath()) + QStringLiteral(" \u2014 ") + kind.tooltip());
        item->setIcon(0, badges.icon(kind));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(0, ButtonFriendlyOutlineView::RowKindRole, int(RowKind::file));
        item->setData(0, ButtonFriendlyOutlineView::LetterRole, row.section.left(1));
        if (staged)
            item->setData(0, ButtonFriendlyOutlineView::LetterColorRole, kGreen);
        item->setData(0, ButtonFriendlyOutlineView::ActionRole, int(staged ? RowAction::unstage : RowAction::stage));
        item->setData(0, ButtonFriendlyOutlineView::ActionIconRole, staged ? unstageIcon : stageIcon);
        item->setData(0, ButtonFriendlyOutlineView::ActionTextRole,
                      staged ? QStringLiteral("Unstage") : QStringLiteral("Stage"));
        items.append(item);
    }
    m_tableView->addTopLevelItems(items);
}

void GitChangesPanel::updateSummary()
{
    const qsizetype staged = m_stagedFiles.size();
    const qsizetype unstaged = m_unstagedFiles.size() + m_untrackedFiles.size();
    if (staged + unstaged > 0) {
        m_statusLabel->setText(QString::number(staged) + QStringLiteral(" staged, ") + QString::number(unstaged)
                               + QStringLiteral(" unstaged"));
        m_titleLabel->setText(QStringLiteral("Git Changes (") + QString::number(staged + unstaged) + QLatin1Char(')'));
    } else {
        m_statusLabel->setText(QStringLiteral("No changes"));
        m_titleLabel->setText(QStringLiteral("Git Changes"));
    }
    m_stageAllButton->setEnabled(unstaged > 0);
    m_commitButton->setEnabled(staged > 0);
}

void GitChangesPanel::showFullStatus()
{
    emit showFullStatusRequested();
}

void GitChangesPanel::commitClicked()
{
    emit commitRequested();
}

void GitChangesPanel::rowActionClicked(QTreeWidgetItem *item)
{
    const std::optional<Row> row = entryForRow(m_tableView->indexOfTopLevelItem(item));
    if (!row)
        return;
    if (row->section == kStaged)
        unstageEntry(row->entry);
    else
        stageEntry(row->entry);
}

void GitChangesPanel::runStaging(const QString &operation, std::function<void(const GitRepositoryPtr &)> staging)
{
    using Outcome = SubmoduleAddQuestion::Outcome;
    const GitRepositoryPtr repository = m_repository;
    m_work->run<Outcome>(
        this,
        [repository, staging]() {
            return SubmoduleAddQuestion::attempt([&] { staging(repository); }, *repository);
        },
        [this, operation, staging, repository](const Outcome &outcome) {
            // Staging met a folder that is a repository of its own: the user is asked before
            // anything else happens.
            if (outcome.nested) {
                // Once it is a submodule, the rest of what was asked (the other files of a Stage
                // All) is staged; the submodule itself is in the index already.
                SubmoduleAddQuestion::ask(this, *m_work, repository, *outcome.nested,
                                          [this, operation, staging] { runStaging(operation, staging); });
                return;
            }
            // A failure is said, not swallowed; the rows stay as they were.
            if (outcome.failure)
                AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning,
                                                        operation + QStringLiteral(" Failed"),
                                                        GitRepository::explainedFailure(*outcome.failure), window());
            else
                refreshStatus();
        });
}

void GitChangesPanel::stageAfterMarkerCheck(const QList<GitFileStatusEntry> &entries, const QString &operation,
                                            std::function<void(const GitRepositoryPtr &)> staging)
{
    ConflictMarkerCheck::confirmStaging(this, *m_work, m_repository, entries,
                                        [this, operation, staging = std::move(staging)] { runStaging(operation, staging); });
}

void GitChangesPanel::stageFile(const QString &path)
{
    if (!m_repository)
        return;
    for (const QList<GitFileStatusEntry> *list : {&m_unstagedFiles, &m_untrackedFiles}) {
        for (const GitFileStatusEntry &entry : *list) {
            if (entry.path == path)
                return stageEntry(entry);
        }
    }
}

void GitChangesPanel::unstageFile(const QString &path)
{
    if (!m_repository)
        return;
    for (const GitFileStatusEntry &entry : std::as_const(m_stagedFiles)) {
        if (entry.path == path)
            return unstageEntry(entry);
    }
}

void GitChangesPanel::stageEntry(const GitFileStatusEntry &entry)
{
    if (!m_repository)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    stageAfterMarkerCheck({entry}, QStringLiteral("Stage file"), [statusManager, entry](const GitRepositoryPtr &repository) {
        statusManager->stagePaths({GitStatusManager::nativeFilePath(*repository, entry)}, repository);
    });
}

void GitChangesPanel::unstageEntry(const GitFileStatusEntry &entry)
{
    if (!m_repository)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    runStaging(QStringLiteral("Unstage file"), [statusManager, entry](const GitRepositoryPtr &repository) {
        statusManager->unstagePaths({GitStatusManager::nativeFilePath(*repository, entry)}, repository);
    });
}

void GitChangesPanel::stageAllClicked()
{
    if (!m_repository)
        return;
    GitStatusManager *statusManager = &m_statusManager;
    stageAfterMarkerCheck(m_unstagedFiles, QStringLiteral("Stage all"),
                          [statusManager](const GitRepositoryPtr &repository) { statusManager->stageAll(repository); });
}
