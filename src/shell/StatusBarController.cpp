#include "shell/StatusBarController.h"

#include "git/GitRefNameText.h"
#include "git/GitRepository.h"

#include "filesystem/ByteCountFormatter.h"
#include "panes/HoverPathControl.h"
#include "panes/PaneCellText.h"
#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "shell/ToolbarItem.h"
#include "platform/ui/BusyIndicator.h"
#include "platform/ui/SymbolIcons.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace {

// A text too long for its place ends in an ellipsis, the whole of it in the tool tip.
ElidedLabel *makeLabel(QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new ElidedLabel(Qt::ElideRight, parent);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The selection and folder summaries are short and always worth reading whole: they keep
// the width of their text (up to their maximum) and the path control gives up space instead.
void setSummaryText(ElidedLabel *label, const QString &text)
{
    // Asked again with the same figures at each listing of a folder: measured once. A cleared
    // label keeps the width of its last text, so an empty one is always set.
    if (!text.isEmpty() && label->text() == text)
        return;
    label->setFullText(text);
    label->setMinimumWidth(std::min(label->maximumWidth(), label->fontMetrics().horizontalAdvance(text) + 4));
}

QToolButton *makeGitButton(QWidget *parent, const QString &toolTip, const char *symbol = nullptr,
                           const QString &accessibleName = {})
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    if (symbol) {
        const QIcon icon = SymbolIcons::icon(QString::fromLatin1(symbol));
        if (icon.isNull())
            button->setText(accessibleName);
        else
            button->setIcon(icon);
        button->setIconSize(QSize(14, 14));
        button->setAccessibleName(accessibleName);
    }
    button->hide();
    return button;
}

} // namespace

StatusBarController::StatusBarController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    setAccessibleName(QStringLiteral("Status bar showing file selection and directory information"));
    setFixedHeight(Height);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    m_selectionInfoLabel = makeLabel(this, Qt::AlignLeft);
    m_selectionInfoLabel->setMaximumWidth(250);
    m_directoryInfoLabel = makeLabel(this, Qt::AlignRight);
    m_directoryInfoLabel->setMaximumWidth(250);
    m_progressIndicator = new BusyIndicator(this);
    m_progressIndicator->setFixedSize(16, 16);
    m_progressIndicator->hide();
    m_statusMessageLabel = makeLabel(this, Qt::AlignHCenter);
    m_statusMessageLabel->setMaximumWidth(300);
    m_statusMessageLabel->hide();
    m_itemPathControl = new HoverPathControl(this);
    m_itemPathControl->setObjectName(QStringLiteral("itemPathControl"));
    // A long path gives up its middle folders to an ellipsis beyond this width.
    m_itemPathControl->setMaximumWidth(500);
    m_itemPathControl->setFixedHeight(22);
    m_itemPathControl->hide();
    connect(m_itemPathControl, &HoverPathControl::componentClicked, this, [this](const QUrl &folder) {
        if (folder.isValid())
            emit pathClicked(folder);
    });

    m_gitConflictIndicator = new QLabel(this);
    m_gitConflictIndicator->setFixedSize(14, 14);
    m_gitConflictIndicator->setAccessibleName(QStringLiteral("Conflicts"));
    const QIcon warning = SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"));
    if (!warning.isNull())
        m_gitConflictIndicator->setPixmap(warning.pixmap(14, 14));
    else
        m_gitConflictIndicator->setText(QStringLiteral("\u26A0"));
    // Hidden, it keeps its place so that the branch always starts at the same spot.
    QSizePolicy keepsPlace = m_gitConflictIndicator->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    m_gitConflictIndicator->setSizePolicy(keepsPlace);
    m_gitConflictIndicator->hide();
    m_gitBranchButton = makeGitButton(this, QStringLiteral("Switch branch"));
    QFont branchFont = m_gitBranchButton->font();
    branchFont.setWeight(QFont::Medium);
    m_gitBranchButton->setFont(branchFont);
    m_gitStatusButton = makeGitButton(this, QStringLiteral("View changes"));
    m_gitSyncButton = makeGitButton(this, QStringLiteral("Sync (Pull & Push)"), "arrow.triangle.2.circlepath",
                                    QStringLiteral("Sync"));
    m_gitHistoryButton = makeGitButton(this, QStringLiteral("Recent commits"), "clock.arrow.circlepath",
                                       QStringLiteral("Recent Commits"));
    connect(m_gitBranchButton, &QToolButton::clicked, this, &StatusBarController::branchButtonClicked);
    connect(m_gitStatusButton, &QToolButton::clicked, this, &StatusBarController::changesClicked);
    connect(m_gitSyncButton, &QToolButton::clicked, this, &StatusBarController::syncClicked);
    connect(m_gitHistoryButton, &QToolButton::clicked, this, [this] {
        const auto popup = [this] {
            QMenu *menu = makeHistoryMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_gitHistoryButton->mapToGlobal(QPoint(0, m_gitHistoryButton->height())));
        };
        if (!loadRecentCommits) {
            popup();
            return;
        }
        // Read now, not on every navigation: the list is wanted only here.
        QPointer<StatusBarController> guard(this);
        loadRecentCommits([guard, popup](const QList<GitCommit> &, const std::optional<QString> &failure) {
            if (!guard)
                return;
            guard->m_recentCommitsFailure = failure;
            popup();
        });
    });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(0);
    layout->addWidget(m_selectionInfoLabel, 1);
    layout->addSpacing(16);
    layout->addWidget(m_gitConflictIndicator);
    layout->addSpacing(4);
    layout->addWidget(m_gitBranchButton);
    layout->addSpacing(6);
    layout->addWidget(m_gitStatusButton);
    layout->addSpacing(8);
    layout->addWidget(m_gitSyncButton);
    layout->addSpacing(8);
    layout->addWidget(m_gitHistoryButton);
    layout->addStretch(1);
    layout->addWidget(m_progressIndicator);
    layout->addSpacing(6);
    layout->addWidget(m_statusMessageLabel, 2);
    layout->addWidget(m_itemPathControl, 2);
    layout->addStretch(1);
    layout->addWidget(m_directoryInfoLabel, 1);
}

QString StatusBarController::sizeText(qint64 bytes)
{
    // Unlike the list's size column, the bar counts single bytes.
    return ByteCountFormatter::withBytes(bytes);
}

QString StatusBarController::selectionText(const SelectionStats &stats)
{
    const QString size = sizeText(stats.totalSize);
    if (stats.count == 0)
        return {};
    if (stats.count == 1) {
        return stats.fileCount == 1 ? QStringLiteral("1 file selected (%1)").arg(size)
                                    : QStringLiteral("1 folder selected");
    }
    QStringList parts;
    if (stats.fileCount >= 1)
        parts.append(QStringLiteral("%1 file%2").arg(stats.fileCount).arg(stats.fileCount == 1 ? "" : "s"));
    if (stats.folderCount > 0)
        parts.append(QStringLiteral("%1 folder%2").arg(stats.folderCount).arg(stats.folderCount == 1 ? "" : "s"));
    parts.append(size);
    return QStringLiteral("%1 items selected (%2)").arg(stats.count).arg(parts.join(QStringLiteral(", ")));
}

QString StatusBarController::directoryText(int itemCount, qint64 totalSize, int hiddenCount)
{
    if (itemCount == 0 && hiddenCount == 1)
        return QStringLiteral("1 item hidden by the filter");
    if (itemCount == 0 && hiddenCount > 1)
        return QStringLiteral("%1 items hidden by the filter").arg(hiddenCount);
    if (itemCount == 0)
        return QStringLiteral("Empty folder");
    if (itemCount == 1)
        return QStringLiteral("1 item");
    return QStringLiteral("%1 items (%2)").arg(itemCount).arg(sizeText(totalSize));
}

void StatusBarController::updateSelectionInfo(const SelectionStats &stats)
{
    setSummaryText(m_selectionInfoLabel, selectionText(stats));
}

void StatusBarController::updateDirectoryInfo(int itemCount, qint64 totalSize, int hiddenCount)
{
    setSummaryText(m_directoryInfoLabel, directoryText(itemCount, totalSize, hiddenCount));
}

void StatusBarController::clearDirectoryInfo()
{
    setSummaryText(m_directoryInfoLabel, {});
}

void StatusBarController::showRemoteFolderInfo()
{
    m_selectionInfoLabel->setFullText({});
    setSummaryText(m_directoryInfoLabel, QStringLiteral("Empty folder"));
}

void StatusBarController::showStatusMessage(const QString &message)
{
    MainThread::post([this, message] {
        m_statusMessageLabel->setFullText(message);
        m_statusMessageLabel->show();
        m_progressIndicator->show();
    }, this);
}

void StatusBarController::hideStatusMessage()
{
    MainThread::post([this] {
        m_statusMessageLabel->hide();
        m_statusMessageLabel->setFullText({});
        m_progressIndicator->hide();
    }, this);
}

QList<QUrl> StatusBarController::pathFolders(const QUrl &item)
{
    // The item's own bytes: a folder whose name is not UTF-8 is not the one its text names.
    const QByteArray path = NativePath::fromUrl(item);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0 || !path.startsWith('/'))
        return {};
    const QByteArray folder = path.left(slash);
    QList<QUrl> folders{QUrl::fromLocalFile(QStringLiteral("/"))};
    QByteArray prefix;
    for (const QByteArray &part : folder.split('/')) {
        if (part.isEmpty())
            continue;
        prefix += '/' + part;
        folders.append(NativePath::toUrl(prefix));
    }
    return folders;
}

void StatusBarController::showItemPath(const QUrl &item)
{
    MainThread::post([this, item] {
        const QList<QUrl> folders = pathFolders(item);
        // The folder itself is the root: a path without components.
        m_itemPathControl->setUrl(folders.isEmpty() ? std::nullopt : std::optional<QUrl>(folders.last()));
        // The path takes the message's place.
        m_statusMessageLabel->hide();
        m_progressIndicator->hide();
        m_itemPathControl->show();
        m_itemPathControl->raise();
    }, this);
}

void StatusBarController::hideItemPath()
{
    MainThread::post([this] {
        m_itemPathControl->hide();
        m_itemPathControl->setUrl(std::nullopt);
    }, this);
}

int StatusBarController::changeCount(const GitRepositoryStatus &status)
{
    // "N modified": files changed in the working tree, each once; staged and untracked files
    // are other figures.
    return int(status.modifiedCount);
}

QString StatusBarController::gitStatusText(const GitRepositoryStatus &status)
{
    QStringList parts;
    if (status.aheadCount >= 1)
        parts.append(QStringLiteral("\u2191%1").arg(status.aheadCount));
    if (status.behindCount > 0)
        parts.append(QStringLiteral("\u2193%1").arg(status.behindCount));
    const int changes = changeCount(status);
    const QString changeText = changes < 1 ? QString() : QStringLiteral("\u2022 %1 modified").arg(changes);
    QString title = parts.join(QLatin1Char(' '));
    if (!title.isEmpty() && !changeText.isEmpty())
        title += QLatin1Char(' ');
    return title + changeText;
}

void StatusBarController::updateGitStatus(const std::optional<GitRepositoryStatus> &status)
{
    if (!status) {
        hideGitInfo();
        return;
    }
    MainThread::post([this, status = *status] { applyGitStatus(status); }, this);
}

void StatusBarController::hideGitInfo()
{
    MainThread::post([this] { applyHideGitInfo(); }, this);
}

void StatusBarController::applyGitStatus(const GitRepositoryStatus &status)
{
    m_currentBranchName = status.currentBranch;
    // Before the early return: a rebase in progress leaves HEAD detached.
    m_repositoryState = status.state;
    if (!status.currentBranch) {
        applyHideGitInfo();
        return;
    }
    m_gitBranchButton->setText(QLatin1Char(' ') + GitRefNameText::visible(*status.currentBranch));
    m_gitBranchButton->show();

    const QString title = gitStatusText(status);
    QPalette palette = m_gitStatusButton->palette();
    palette.setColor(QPalette::ButtonText, changeCount(status) < 1 ? palette.color(QPalette::PlaceholderText)
                                                                   : QColor(0xFF, 0x95, 0x00));
    m_gitStatusButton->setPalette(palette);
    m_gitStatusButton->setText(title);
    m_gitStatusButton->setToolTip(QStringLiteral("View changes"));
    m_gitStatusButton->setVisible(!title.isEmpty());

    const bool diverged = status.aheadCount >= 1 || status.behindCount >= 1;
    m_gitSyncButton->setVisible(diverged);
    if (diverged)
        m_gitSyncButton->setToolTip(QStringLiteral("Sync: %1 to push, %2 to pull").arg(status.aheadCount).arg(status.behindCount));
    m_gitHistoryButton->show();
    m_gitConflictIndicator->setVisible(status.conflictedCount > 0);
}

void StatusBarController::applyHideGitInfo()
{
    m_repositoryState = RepositoryState::normal;
    m_gitBranchButton->setText(QString());
    m_gitBranchButton->hide();
    m_gitStatusButton->setText(QString());
    m_gitStatusButton->hide();
    m_gitSyncButton->hide();
    m_gitHistoryButton->hide();
    m_gitConflictIndicator->hide();
}

void StatusBarController::showGitError(const QString &message)
{
    MainThread::post([this, message] { applyGitError(message); }, this);
}

void StatusBarController::applyGitError(const QString &message)
{
    applyHideGitInfo();
    // The whole reason in the tooltip; the bar keeps its width.
    m_gitStatusButton->setText(QLatin1Char(' ')
                               + m_gitStatusButton->fontMetrics().elidedText(message, Qt::ElideRight, 360));
    m_gitStatusButton->setToolTip(GitRepository::explainedFailure(message));
    QPalette palette = m_gitStatusButton->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
    m_gitStatusButton->setPalette(palette);
    m_gitStatusButton->show();
}

QMenu *StatusBarController::makeBranchMenu(QWidget *parent)
{
    QList<GitBranch> local;
    for (const GitBranch &branch : getBranchesForQuickSwitch ? getBranchesForQuickSwitch() : QList<GitBranch>()) {
        if (!branch.isRemote)
            local.append(branch);
    }
    if (local.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    for (const GitBranch &branch : local.mid(0, 15)) {
        QAction *entry = menu->addAction(GitRefNameText::visible(branch.name));
        entry->setCheckable(true);
        entry->setChecked(m_currentBranchName && *m_currentBranchName == branch.name);
        entry->setData(branch.name);
        entry->setIcon(SymbolIcons::icon(branch.upstreamName ? QStringLiteral("arrow.triangle.branch")
                                                                   : QStringLiteral("arrow.branch")));
        entry->setToolTip(branch.upstreamName ? QStringLiteral("Tracked branch") : QStringLiteral("Local branch"));
        const QString name = branch.name;
        connect(entry, &QAction::triggered, this, [this, name] {
            emit branchSwitchRequested(name);
        });
    }
    menu->addSeparator();
    QAction *all = menu->addAction(SymbolIcons::icon(QStringLiteral("list.bullet")), QStringLiteral("All Branches..."));
    connect(all, &QAction::triggered, this, &StatusBarController::branchClicked);
    return menu;
}

void StatusBarController::branchButtonClicked()
{
    const auto popup = [this] {
        QMenu *menu = makeBranchMenu(this);
        if (!menu) {
            emit branchClicked();
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_gitBranchButton->mapToGlobal(QPoint(0, m_gitBranchButton->height())));
    };
    if (!loadBranchesForQuickSwitch) {
        popup();
        return;
    }
    // Read now, not on every navigation: the list is wanted only here.
    QPointer<StatusBarController> guard(this);
    loadBranchesForQuickSwitch([guard, popup] {
        if (guard)
            popup();
    });
}

QString StatusBarController::commitMenuTitle(const GitCommit &commit)
{
    QString summary = commit.summary();
    if (summary.size() >= 51)
        summary = summary.left(47) + QLatin1String("...");
    return commit.shortHash + QLatin1String(" - ") + summary;
}

QString StatusBarController::commitToolTip(const GitCommit &commit, const QDateTime &now)
{
    const qint64 seconds = commit.timestamp.secsTo(now);
    QString ago;
    if (seconds < 60)
        ago = QStringLiteral("%1 sec. ago").arg(std::max<qint64>(seconds, 0));
    else if (seconds < 3600)
        ago = QStringLiteral("%1 min. ago").arg(seconds / 60);
    else if (seconds < 86400)
        ago = QStringLiteral("%1 hr. ago").arg(seconds / 3600);
    else if (seconds < 86400 * 7)
        ago = QStringLiteral("%1 day(s) ago").arg(seconds / 86400);
    else if (seconds < 86400 * 30)
        ago = QStringLiteral("%1 wk. ago").arg(seconds / (86400 * 7));
    else if (seconds < 86400 * 365)
        ago = QStringLiteral("%1 mo. ago").arg(seconds / (86400 * 30));
    else
        ago = QStringLiteral("%1 yr. ago").arg(seconds / (86400 * 365));
    return commit.author.name + QLatin1String(" <") + commit.author.email + QLatin1String(">\n") + ago
        + QLatin1String("\n\n") + commit.message;
}

QMenu *StatusBarController::makeHistoryMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QList<GitCommit> commits = getRecentCommits ? getRecentCommits() : QList<GitCommit>();
    if (m_recentCommitsFailure) {
        // A history that cannot be read is not an empty one.
        QAction *failure = menu->addAction(menu->fontMetrics().elidedText(*m_recentCommitsFailure, Qt::ElideRight, 420));
        failure->setToolTip(*m_recentCommitsFailure);
        failure->setEnabled(false);
    } else if (commits.isEmpty()) {
        menu->addAction(QStringLiteral("No commits yet"))->setEnabled(false);
    } else {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const GitCommit &commit : commits.mid(0, 10)) {
            QAction *entry = menu->addAction(SymbolIcons::icon(
                                                 QStringLiteral("point.topleft.down.curvedto.point.bottomright.up")),
                                             commitMenuTitle(commit));
            entry->setToolTip(commitToolTip(commit, now));
            entry->setData(QVariant::fromValue(commit));
            connect(entry, &QAction::triggered, this, [this, commit] {
                emit commitSelected(commit);
            });
        }
    }
    menu->addSeparator();
    QAction *full = menu->addAction(SymbolIcons::icon(QStringLiteral("list.bullet.rectangle")),
                                    QStringLiteral("View Full History..."));
    connect(full, &QAction::triggered, this, &StatusBarController::historyClicked);
    return menu;
}
