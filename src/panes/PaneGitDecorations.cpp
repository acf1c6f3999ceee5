/*
 * Draws Git badges onto item icons and keeps a pane's Git action bar in step with the folder it
 * shows. updateActionBar drives the bar: it builds the widgets on first use, gathers the
 * repository's status and any stopped operation in the background, then applies the answer on the
 * GUI thread. That answer picks one of three faces: the clone and initialise buttons, the branch
 * label with the everyday buttons, or the branch label with the operation strip. A run number ties
 * an answer to its update, so an outdated one changes nothing.
 */
#include "panes/PaneGitDecorations.h"

#include "git/GitIconOverlayManager.h"
#include "git/GitOverlayStatus.h"
#include "git/GitError.h"
#include "git/GitRefNameText.h"
#include "git/GitRepository.h"
#include "git/GitRepositoryManager.h"
#include "git/GitStatusManager.h"
#include "panes/PaneGitCommands.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneViewController.h"
#include "filesystem/FileSystemModel.h"
#include "platform/HandBack.h"
#include "platform/NotificationHub.h"
#include "platform/ui/SymbolIcons.h"

#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

constexpr int BadgedIconWidth = 16;
// Equals the x of the Commit button in actionButtons(), so the strip takes the place of the
// everyday buttons; the two have to change together.
constexpr int OperationStripLeft = 220;

// The strip of a stopped operation starts where the everyday buttons do, or nearer the branch
// text when the pane is narrow, and ends inside the bar: in a narrow pane its "Merging …" words
// give way before any button is cut off.
void placeOperationStrip(QWidget *strip, QLabel *title, const QPushButton *branch)
{
    QWidget *bar = strip ? strip->parentWidget() : nullptr;
    if (!bar || !title || !strip->layout())
        return;
    // The label keeps its full width however short its text, so the end is measured from the text
    // itself: x 10, a text 78 wide and a gap of 12 give 100.
    const int textEnd = branch ? branch->x() + QFontMetrics(branch->font()).horizontalAdvance(branch->text()) + 12
                               : OperationStripLeft;
    const int left = std::min(OperationStripLeft, textEnd);
    // The layout caches its size hint, and showing or hiding the title changes it, so the cache is
    // dropped before measuring.
    const auto wanted = [strip] {
        strip->layout()->invalidate();
        return strip->layout()->sizeHint().width();
    };
    // Shown again before measuring, so that the title comes back once a bar that was too narrow
    // has grown.
    title->setVisible(true);
    if (left + wanted() > bar->width() - 4)
        title->setVisible(false);
    // Prefers 220 and moves left as far as the content needs, but not over the branch text. With
    // left at 100 and 300 wanted, a bar of 600 gives x = 220, while one of 450 gives min(220, 146)
    // = 146.
    const int x = std::max(left, std::min(OperationStripLeft, bar->width() - 4 - wanted()));
    strip->setGeometry(x, 4, std::max(0, bar->width() - 4 - x), 28);
}

// Places the strip again whenever the bar changes size.
class OperationStripPlacement : public QObject
{
public:
    OperationStripPlacement(QWidget *bar, std::function<void()> place) : QObject(bar), m_place(std::move(place))
    {
        // The bar is also the parent, so the filter lives as long as the widget it watches.
        bar->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_place();
        // Only watches: returning true would keep the resize from the bar itself.
        return false;
    }

private:
    std::function<void()> m_place;
};

} // namespace

PaneGitDecorations::PaneGitDecorations()
{
    // Badges switched on or off: every icon is drawn again.
    m_observer = NotificationHub::shared().observe(
        GitIconOverlayManager::settingsChangedNotification, nullptr, [this](const NotificationHub::Notification &) {
            // The pane is unknown until the first updateActionBar, and the pointer turns null when
            // the pane is destroyed.
            if (m_pane)
                m_pane->itemModel()->refreshIcons();
        });
}

PaneGitDecorations::~PaneGitDecorations()
{
    // The observer's callback captures this object, so it must not outlive it.
    NotificationHub::shared().remove(m_observer);
}

std::optional<QIcon> PaneGitDecorations::decoratedIcon(const FileItem &item) const
{
    GitIconOverlayManager &overlays = GitIconOverlayManager::shared();
    if (!item.gitStatus || !overlays.overlaysEnabled())
        return std::nullopt;
    return overlays.iconWithOverlay(item.icon, GitOverlayStatus::fromFileStatus(*item.gitStatus), BadgedIconWidth);
}

std::optional<QString> PaneGitDecorations::headBranchName(const QString &gitPath)
{
    QFile head(gitPath + QStringLiteral("/HEAD"));
    if (!head.open(QIODevice::ReadOnly))
        return std::nullopt;
    // HEAD is a single line, so one bounded read is enough. Trimming drops the line break, which
    // would otherwise become part of the branch name.
    const QString line = GitRefNameText::fromBytes(head.readLine(4096).trimmed());
    const QLatin1String prefix("ref: refs/heads/");
    // "ref: refs/heads/feature/x" gives "feature/x", slashes included. A detached HEAD holds a
    // commit hash and fails the prefix test; a line that ends with the prefix names no branch.
    if (!line.startsWith(prefix) || line.size() == prefix.size())
        return std::nullopt;
    return line.mid(prefix.size());
}

QString PaneGitDecorations::statusLabelText(const std::optional<GitRepositoryStatus> &status,
                                            const std::optional<QString> &unbornBranch)
{
    if (!status)
        return QStringLiteral(" unknown");
    // The status's own branch wins, then the unborn one; with neither, HEAD counts as detached.
    QString text = QLatin1Char(' ')
        + GitRefNameText::visible(status->currentBranch.value_or(unbornBranch.value_or(QStringLiteral("detached"))));
    // Zero counts leave no mark: 2 staged, 0 modified and 1 untracked on main give " main [+2
    // ?1]", and with all three at zero the brackets go too.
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

std::optional<QString> PaneGitDecorations::operationTitle(RepositoryState state)
{
    switch (state) {
    case RepositoryState::merging: return QStringLiteral("Merging \u2026");
    case RepositoryState::rebasing:
    case RepositoryState::rebasingInteractive:
    case RepositoryState::rebasingMerge: return QStringLiteral("Rebasing \u2026");
    case RepositoryState::cherryPicking: return QStringLiteral("Cherry-picking \u2026");
    case RepositoryState::reverting: return QStringLiteral("Reverting \u2026");
    // Without a title there is no strip, so these states keep the everyday buttons. The switch has
    // no default, which lets the compiler warn when a state is added to the enum and not handled
    // here.
    case RepositoryState::normal:
    case RepositoryState::bisecting:
    case RepositoryState::applyingMailbox: break;
    }
    return std::nullopt;
}

const QList<PaneGitDecorations::ActionButton> &PaneGitDecorations::actionButtons()
{
    // Positions are fixed by hand for buttons 28 wide. The first two lie where the branch label
    // goes, which works because the label and these two are not shown together.
    static const QList<ActionButton> buttons = {
        {10, "square.and.arrow.down.on.square", "Clone Repository Here", nullptr, false},
        {42, "plus.rectangle.on.folder", "Initialize Git Repository", nullptr, false},
        {220, "checkmark.circle", "Commit Changes", "showGitStatus:", true},
        {252, "arrow.up.circle", "Push", "gitPush:", true},
        {284, "arrow.down.circle", "Pull", "gitPull:", true},
        {316, "arrow.triangle.2.circlepath", "Fetch", "gitFetch:", true},
        {352, "tray.and.arrow.down", "Stash", "showStashManager:", true},
        {384, "arrow.triangle.branch", "Branches", "showGitBranches:", true},
        {416, "clock.arrow.circlepath", "History", "showGitHistory:", true},
        {448, "arrow.triangle.merge", "Merge", "gitMerge:", true},
    };
    return buttons;
}


void PaneGitDecorations::buildBar(PaneViewController &pane)
{
    QWidget *bar = pane.actionToolbar();
    // Reached on each update, so a bar that already has its widgets is left alone; otherwise every
    // listing would add another set.
    if (!bar || m_bar == bar)
        return;
    m_bar = bar;
    QPointer<PaneViewController> guard(&pane);
    m_label = new QPushButton(bar);
    m_label->setObjectName(QStringLiteral("pane.gitStatusLabel"));
    m_label->setFlat(true);
    m_label->setGeometry(10, 6, 200, 24);
    m_label->setToolTip(QStringLiteral("Click to open Branch Manager"));
    m_label->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0 2px; }"));
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = m_label->font();
    font.setPointSize(12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    // The bar is the connection's context, so the connection ends with it; the guard covers a pane
    // that is destroyed first.
    QObject::connect(m_label, &QPushButton::clicked, bar, [guard] {
        if (guard)
            guard->gitCommands().forwardGitCommand("showGitBranches:");
    });
    for (const ActionButton &entry : actionButtons()) {
        auto *button = new QToolButton(bar);
        const QString tip = QString::fromLatin1(entry.toolTip);
        button->setObjectName(QStringLiteral("pane.git.") + QString::fromLatin1(entry.symbol));
        button->setGeometry(entry.x, 4, 28, 28);
        button->setAutoRaise(true);
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(entry.symbol)));
        button->setIconSize(QSize(18, 18));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        // A symbol without an icon would leave the button blank, so it shows the first letter of
        // its tip instead, such as F for Fetch.
        if (button->icon().isNull())
            button->setText(tip.left(1));
        const QByteArray action = entry.action ? QByteArray(entry.action) : QByteArray();
        // The two buttons without a command are told apart by position alone: if the clone entry
        // moves away from x = 10 in actionButtons(), its click would initialise a repository.
        const bool clone = !entry.action && entry.x == 10;
        QObject::connect(button, &QToolButton::clicked, bar, [guard, action, clone] {
            if (!guard)
                return;
            if (!action.isEmpty())
                guard->gitCommands().forwardGitCommand(action);
            else if (clone)
                guard->gitCommands().gitCloneClicked();
            else
                guard->gitCommands().gitInitClicked();
        });
        (entry.insideRepository ? m_repositoryButtons : m_outsideButtons).append(button);
    }
    // A merge, rebase, cherry-pick or revert under way (from here or a terminal): what it is and
    // the ways out of it, the main window's commands.
    m_operationStrip = new QWidget(bar);
    m_operationStrip->setObjectName(QStringLiteral("pane.gitOperation"));
    // In place of the everyday buttons, which a stopped operation makes beside the point.
    m_operationStrip->setGeometry(220, 4, 420, 28);
    auto *row = new QHBoxLayout(m_operationStrip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_operationLabel = new QLabel(m_operationStrip);
    QPalette orange = m_operationLabel->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
    m_operationLabel->setPalette(orange);
    row->addWidget(m_operationLabel);
    for (const auto &[title, action] : {std::pair{"Resolve Conflicts\u2026", "gitResolveConflicts:"},
                                         {"Continue", "gitContinueOperation:"}, {"Abort", "gitAbortOperation:"}}) {
        // These titles may hold an ellipsis, which Latin-1 cannot represent, hence UTF-8 here.
        auto *button = new QPushButton(QString::fromUtf8(title), m_operationStrip);
        button->setAutoDefault(false);
        const QByteArray command(action);
        QObject::connect(button, &QPushButton::clicked, bar, [guard, command] {
            if (guard)
                guard->gitCommands().forwardGitCommand(command);
        });
        row->addWidget(button);
    }
    // Takes up the spare width, so the buttons stay packed at the left of a wide strip.
    row->addStretch(1);
    m_operationStrip->hide();
    // The widgets are captured as QPointers, so a resize that arrives after one of them is deleted
    // passes null, which placeOperationStrip accepts.
    new OperationStripPlacement(bar, [strip = m_operationStrip, title = m_operationLabel, branch = QPointer<QPushButton>(m_label)] {
        placeOperationStrip(strip, title, branch);
    });
    showRepositoryButtons(false);
}

void PaneGitDecorations::showRepositoryButtons(bool inRepository)
{
    // Knows nothing of a stopped operation: it shows the everyday buttons whenever a repository is
    // there, and updateActionBar hides them again afterwards.
    for (const QPointer<QAbstractButton> &button : m_repositoryButtons)
        if (button)
            button->setVisible(inRepository);
    for (const QPointer<QAbstractButton> &button : m_outsideButtons)
        if (button)
            button->setVisible(!inRepository);
    if (m_label) {
        m_label->setVisible(inRepository);
        // Emptied as well as hidden, so the branch of the repository just left is not still there
        // when the label is next shown.
        if (!inRepository)
            m_label->setText(QString());
    }
}

void PaneGitDecorations::updateActionBar(PaneViewController &pane)
{
    m_pane = &pane;
    // Counted before the early returns: a pane left without a folder also outdates an answer still
    // on its way, which would otherwise show the bar again.
    const quint64 run = ++m_run;
    QWidget *bar = pane.actionToolbar();
    const std::optional<QUrl> folder = pane.currentDirectory();
    if (!bar)
        return;
    buildBar(pane);
    if (!folder) {
        showRepositoryButtons(false);
        bar->hide();
        return;
    }
    QPointer<PaneViewController> guard(&pane);
    const QString path = folder->toLocalFile();
    // The figures come from the status cache, which the shown folder's own read keeps up to date
    // (the pane's model reads it once per listing); only a repository without a cached summary
    // is read here, once. Discovery and a read touch the disk: never on the GUI thread.
    const GitRepositoryPtr shown = pane.fileSystemModel().gitRepository();
    const std::optional<QString> folderError = pane.fileSystemModel().gitStatusError();
    struct BarText {
        std::optional<QString> text;
        std::optional<QString> operation;
    };
    HandBack::run<BarText>(&pane, [path, shown, folderError] {
        // Finding nothing leaves the text empty, which the GUI side takes as being outside a
        // repository.
        const std::optional<RepositoryInfo> info = GitRepository::discover(path);
        std::optional<QString> text;
        std::optional<QString> operation;
        if (info) {
            std::optional<GitRepositoryStatus> status;
            std::optional<QString> failure = folderError;
            try {
                // The repository the model already holds is reused; otherwise one is opened at the
                // discovered root, since the shown folder may lie below it.
                const GitRepositoryPtr repository =
                    shown ? shown : GitRepositoryManager::shared().openRepository(info->rootPath);
                GitStatusManager &manager = GitStatusManager::shared();
                status = manager.cachedStatus(*repository);
                // When the listing's own status read has failed, reading again is pointless: the
                // failure replaces the figures below anyway.
                if (!status && !failure)
                    status = manager.getStatus(*repository);
            } catch (const GitError &error) {
                // Other errors bring no text of their own. They leave the status empty, so the
                // label reads " unknown" unless the listing had already reported a failure.
                if (error.kind() == GitError::Case::operationFailed)
                    failure = error.texts().value(1);
            } catch (const std::exception &) {
            }
            // Before the first commit HEAD names a branch that does not exist yet: that branch is
            // the one the user is on, not a detached HEAD.
            std::optional<QString> unborn;
            // A missing branch alone could also be a detached HEAD; the missing commit hash tells
            // the two apart, and only then is the HEAD file read.
            if (status && !status->currentBranch && !status->headCommitHash)
                unborn = headBranchName(info->gitPath);
            // A damaged repository says so instead of showing figures it cannot vouch for.
            text = failure ? QLatin1Char(' ') + *failure : statusLabelText(status, unborn);
            if (status && !failure)
                operation = operationTitle(status->state);
        }
        return BarText{text, operation};
    }, [this, guard, run](QFuture<BarText> finished) {
        // The order matters: m_run may be read only once the pane confirms that this object is
        // still its Git support. A different run number means a newer update has started, whose
        // answer will follow.
        if (guard->gitSupport() != this || run != m_run)
            return;
        const BarText bar = finished.result();
        const std::optional<QString> text = bar.text;
        // Has to come before the strip is handled, because it shows the everyday buttons that a
        // stopped operation then hides.
        showRepositoryButtons(text.has_value());
        if (m_operationStrip) {
            m_operationStrip->setVisible(bar.operation.has_value());
            if (bar.operation) {
                m_operationLabel->setText(*bar.operation);
                for (const QPointer<QAbstractButton> &button : m_repositoryButtons)
                    if (button)
                        button->hide();
            }
        }
        if (text && m_label) {
            // The 4 pixels are the label's style sheet padding, 2 on either side.
            const QString shown = QFontMetrics(m_label->font()).elidedText(*text, Qt::ElideRight, m_label->width() - 4);
            m_label->setText(shown);
            // A text cut short (a long branch name, why the repository cannot be read) is whole in the tooltip.
            const QString explained = GitRepository::explainedFailure(text->trimmed());
            m_label->setToolTip(shown == *text && explained == text->trimmed()
                                    ? QStringLiteral("Click to open Branch Manager")
                                    : explained + QStringLiteral("\nClick to open Branch Manager"));
        }
        // Placed last, because the position depends on the branch text and the title just set.
        if (m_operationStrip && bar.operation)
            placeOperationStrip(m_operationStrip, m_operationLabel, m_label);
        // Shown only now that its content is in place; until the first answer arrives the bar
        // stays as it was.
        guard->actionToolbar()->show();
    });
}
