#include "panes/PaneGitDecorations.h"

#include "git/GitIconOverlayManager.h"
#include "git/GitOverlayStatus.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneViewController.h"
#include "platform/MainThread.h"
#include "platform/NotificationHub.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QThreadPool>

namespace {

constexpr int BadgedIconWidth = 16;

} // namespace

PaneGitDecorations::PaneGitDecorations()
{
    // Badges switched on or off: every icon is drawn again.
    m_observer = NotificationHub::shared().observe(
        GitIconOverlayManager::settingsChangedNotification, nullptr, [this](const NotificationHub::Notification &) {
            QPointer<PaneViewController> pane = m_pane;
            MainThread::post([pane] {
                if (pane)
                    pane->itemModel()->refreshIcons();
            });
        });
}

PaneGitDecorations::~PaneGitDecorations()
{
    NotificationHub::shared().remove(m_observer);
}

std::optional<QIcon> PaneGitDecorations::decoratedIcon(const FileItem &item) const
{
    GitIconOverlayManager &overlays = GitIconOverlayManager::shared();
    if (!item.gitStatus || !overlays.overlaysEnabled())
        return std::nullopt;
    return overlays.iconWithOverlay(item.icon, GitOverlayStatus::fromFileStatus(*item.gitStatus), BadgedIconWidth);
}

QString PaneGitDecorations::statusLabelText(const std::optional<GitRepositoryStatus> &status)
{
    if (!status)
        return QStringLiteral(" unknown");
    QString text = QLatin1Char(' ') + status->currentBranch.value_or(QStringLiteral("detached"));
    QStringList parts;
    if (status->stagedCount > 0)
        parts.append(QStringLiteral("+%1").arg(status->stagedCount));
    if (status->modifiedCount > 0)
        parts.append(QStringLiteral("~%1").arg(status->modifiedCount));
    if (status->untrackedCount > 0)
        parts.append(QStringLiteral("?%1").arg(status->untrackedCount));
    if (!parts.isEmpty())
        text += QLatin1String(" [") + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
    return text;
}

QLabel *PaneGitDecorations::label(PaneViewController &pane)
{
    if (m_label)
        return m_label;
    QWidget *bar = pane.actionToolbar();
    if (!bar)
        return nullptr;
    auto *layout = qobject_cast<QHBoxLayout *>(bar->layout());
    if (!layout) {
        layout = new QHBoxLayout(bar);
        layout->setContentsMargins(10, 0, 10, 0);
    }
    m_label = new QLabel(bar);
    m_label->setObjectName(QStringLiteral("pane.gitStatusLabel"));
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = m_label->font();
    font.setPointSize(12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    layout->insertWidget(0, m_label);
    layout->addStretch(1);
    return m_label;
}

void PaneGitDecorations::updateActionBar(PaneViewController &pane)
{
    m_pane = &pane;
    const quint64 run = ++m_run;
    QWidget *bar = pane.actionToolbar();
    const std::optional<QUrl> folder = pane.currentDirectory();
    if (!bar || !folder) {
        if (bar)
            bar->hide();
        return;
    }
    QPointer<PaneViewController> guard(&pane);
    const QString path = folder->toLocalFile();
    // Discovery and the status read touch the disk: never on the GUI thread.
    QThreadPool::globalInstance()->start([this, guard, run, path] {
        const std::optional<RepositoryInfo> info = GitRepository::discover(path);
        std::optional<QString> text;
        if (info) {
            std::optional<GitRepositoryStatus> status;
            try {
                status = GitStatusManager::shared().getStatus(*GitRepository::open(info->rootPath));
            } catch (const std::exception &) {
            }
            text = statusLabelText(status);
        }
        MainThread::post([this, guard, run, text] {
            if (!guard || guard->gitSupport() != this || run != m_run)
                return;
            QWidget *bar = guard->actionToolbar();
            if (!text) {
                bar->hide();
                return;
            }
            if (QLabel *shown = label(*guard))
                shown->setText(*text);
            bar->show();
        });
    });
}
