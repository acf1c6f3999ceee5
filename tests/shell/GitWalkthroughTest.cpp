#include "MainWindowTestFixture.h"

#include "gitviews/BranchDialog.h"
#include "gitviews/ButtonFriendlyOutlineView.h"
#include "gitviews/CommitDiffView.h"
#include "gitviews/DiffView.h"
#include "gitviews/GitBlameDialog.h"
#include "gitviews/GitPushSheet.h"
#include "gitviews/GitStatusView.h"
#include "gitviews/HistoryView.h"
#include "gitviews/RefNamePrompt.h"
#include "panes/ClickableTableView.h"
#include "settings/PreferencesManager.h"
#include "shell/MainMenuBar.h"
#include "shell/GitToolbarMenus.h"
#include "shell/MainWindowGitCommands.h"
#include "shell/StatusBarController.h"
#include "shell/ToolbarController.h"

#include "support/GitFixture.h"
#include "support/UserInput.h"
#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Git runs a good many programs per step; a machine busy with other tests may take its time.
bool waitLong(const std::function<bool()> &done)
{
    return waitUntil(done, 30000);
}

// A user's Git session in one main window: every step through the menu bar, the toolbar, the
// status bar, the keys or the Git windows' own controls, each checked with the git program.
class GitWalkthroughTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
        bar = delegate->mainMenuBar();
    }

    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!MainWindowController::isMainWindow(widget))
                widget->close();
        }
        QCoreApplication::processEvents();
        delegate.reset();
        PreferencesManager::shared().setShowToolbar(true);
        MainWindowTest::TearDown();
    }

    bool choose(const QByteArray &action) const
    {
        bar->validateItems();
        for (QAction *item : bar->itemsFor(action)) {
            if (item->isEnabled()) {
                item->trigger();
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }

    // A key as the keyboard sends it: to the window that has the focus, through Qt's input path.
    static void press(int key, Qt::KeyboardModifiers modifiers)
    {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        ASSERT_TRUE(UserInput::key(Qt::Key(key), modifiers));
    }

    // A click as the mouse delivers it: to the window under it, unless a modal alert blocks it.
    static void clickAt(QWidget *target, const QPoint &point, bool twice = false)
    {
        if (twice)
            UserInput::doubleClick(target, point);
        else
            UserInput::click(target, point);
    }

    template<typename T>
    static T *shownWindow()
    {
        T *found = nullptr;
        waitLong([&found] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *view = qobject_cast<T *>(widget); view && view->isVisible())
                    found = view;
            }
            return found != nullptr;
        });
        return found;
    }

    // The status bar's pop-up menu, opened by a click on `button`.
    static QMenu *popUpOf(QToolButton *button)
    {
        button->click();
        QMenu *menu = nullptr;
        waitLong([&menu] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        });
        return menu;
    }

    static QAction *entry(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // The window back in front with the keyboard in the pane, as after a click into it.
    static bool focusPane(MainWindowController *window, PaneViewController *pane)
    {
        window->window()->raise();
        window->window()->activateWindow();
        // The window system's focus too: a closed popup leaves the window active but unfocused,
        // and keys go to the focus window.
        if (!waitLong([window] {
                return QApplication::activeWindow() == window->window()
                    && QGuiApplication::focusWindow() == window->window()->windowHandle();
            }))
            return false;
        pane->tableView()->setFocus();
        return waitLong([pane] { return QApplication::focusWidget() == pane->tableView(); });
    }

    QString git(const QStringList &arguments) const { return fixture.git(repository, arguments).trimmed(); }

    std::unique_ptr<AppDelegate> delegate;
    MainMenuBar *bar = nullptr;
    GitFixture fixture;
    QString repository;
};

TEST_F(GitWalkthroughTest, ARepositorySessionThroughMenusToolbarStatusBarAndKeys)
{
    // A repository with a bare origin, and a file changed in two places far apart.
    repository = fixture.makeRepository(QStringLiteral("work"));
    fixture.git(fixture.path(), {"init", "-q", "--bare", "origin.git"});
    fixture.git(QStringLiteral("work"), {"remote", "add", "origin", fixture.path(QStringLiteral("origin.git"))});
    QByteArray lines;
    for (int i = 1; i <= 30; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    fixture.write(QStringLiteral("work/notes.txt"), lines);
    fixture.commitAll(QStringLiteral("work"), QStringLiteral("Add notes"));
    fixture.git(QStringLiteral("work"), {"push", "-q", "-u", "origin", "main"});
    QByteArray changed = lines;
    changed.replace("line 2\n", "line two\n");
    changed.replace("line 29\n", "line twenty-nine\n");
    fixture.write(QStringLiteral("work/notes.txt"), changed);

    // The folder opens in a pane: badges on the changed file, the branch in the status bar.
    MainWindowController *window = openKeyWindow(*delegate, url(repository));
    PaneViewController *pane = leftPane(*window);
    ASSERT_TRUE(waitLong([pane] {
        for (const FileItem &item : pane->displayedItems()) {
            if (item.name == QStringLiteral("notes.txt"))
                return item.gitStatus && item.gitStatus->kind() == GitFileStatus::Kind::Modified;
        }
        return false;
    }));
    StatusBarController *status = window->statusBar();
    ASSERT_TRUE(waitLong([status] { return status->currentBranchName() == QStringLiteral("main"); }));
    EXPECT_TRUE(status->gitBranchButton()->isVisibleTo(window->window()));

    // Git Changes by its key; the file's diff from its row; the first hunk staged by a click on
    // its header.
    ASSERT_TRUE(focusPane(window, pane));
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    GitStatusView *changes = shownWindow<GitStatusView>();
    ASSERT_NE(changes, nullptr);
    ASSERT_TRUE(waitLong([changes] {
        return !changes->isBusy() && changes->fileItem(GitStatusView::Section::unstaged, "notes.txt");
    }));
    QTreeWidget *outline = changes->outlineView();
    QTreeWidgetItem *row = changes->fileItem(GitStatusView::Section::unstaged, "notes.txt");
    outline->scrollToItem(row);
    clickAt(outline->viewport(), outline->visualItemRect(row).center(), true);
    DiffView *diff = shownWindow<DiffView>();
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->windowTitle(), QStringLiteral("Diff: notes.txt"));
    QPlainTextEdit *text = diff->diffTextView();
    ASSERT_TRUE(waitLong([text] { return text->toPlainText().contains(QStringLiteral("twenty-nine")); }));
    QTextCursor header(text->document());
    header.setPosition(int(text->toPlainText().indexOf(QStringLiteral("@@"))));
    // The Git Changes window asks a question in a real alert over itself; the diff window beside
    // it still takes the click on the hunk header (it is no child of a window the alert blocks).
    AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
    alerts = nullptr;
    changes->discardChanges(changes->entryForItem(row).value());
    QWidget *question = nullptr;
    ASSERT_TRUE(waitLong([&question] {
        question = QApplication::activeModalWidget();
        return question && question->isVisible();
    }));
    EXPECT_EQ(question->parentWidget(), changes) << "the alert belongs to the window it concerns";
    ASSERT_TRUE(waitLong([question] { return QGuiApplication::focusWindow() == question->windowHandle(); }));
    clickAt(text->viewport(), text->cursorRect(header).center() + QPoint(2, 0));
    ASSERT_TRUE(waitLong([this] { return !git({"diff", "--cached"}).isEmpty(); }));
    const QString staged = git({"diff", "--cached", "-U0"});
    EXPECT_TRUE(staged.contains(QStringLiteral("+line two")));
    EXPECT_FALSE(staged.contains(QStringLiteral("twenty-nine"))) << "one hunk only";
    // Return would answer Cancel; Escape does too, and the Git Changes window has the keyboard
    // again.
    EXPECT_EQ(qobject_cast<QMessageBox *>(question)->defaultButton()->text(), QStringLiteral("Cancel"));
    UserInput::activate(question);
    press(Qt::Key_Escape, Qt::NoModifier);
    ASSERT_TRUE(waitLong([changes] { return QGuiApplication::focusWindow() == changes->windowHandle(); }));
    EXPECT_TRUE(git({"diff"}).contains(QStringLiteral("twenty-nine"))) << "nothing discarded";
    alerts = &ScriptedAlertPresenter::installNew();
    diff->close();

    // Commit from the Git Changes window: the message typed into it, then its Commit button.
    UserInput::click(changes->refreshButton());
    ASSERT_TRUE(waitLong([changes] {
        return !changes->isBusy() && changes->fileItem(GitStatusView::Section::staged, "notes.txt");
    }));
    ASSERT_TRUE(UserInput::activate(changes));
    UserInput::click(changes->commitMessageTextView());
    EXPECT_FALSE(changes->commitButton()->isEnabled()) << "no message, no commit";
    ASSERT_TRUE(UserInput::type(QStringLiteral("Second line spelled out")));
    ASSERT_TRUE(changes->commitButton()->isEnabled());
    UserInput::click(changes->commitButton());
    ASSERT_TRUE(waitLong([this] { return git({"log", "-1", "--format=%s"}) == "Second line spelled out"; }));
    ASSERT_TRUE(waitLong([changes] { return !changes->isBusy(); }));
    UserInput::click(changes->closeButton());
    QCoreApplication::processEvents();

    // Push from the toolbar's Git menu.
    ToolbarController *toolbar = window->toolbarController();
    QStringList items = toolbar->shownItems();
    items.insert(1, QStringLiteral("scm"));
    toolbar->setShownItems(items);
    window->gitCommands().menus().menuPresenter = [](QMenu &menu, const QPoint &) {
        if (QAction *push = entry(&menu, QStringLiteral("Push")))
            push->trigger();
    };
    auto *scm = qobject_cast<QToolButton *>(toolbar->itemView(QStringLiteral("scm")));
    ASSERT_NE(scm, nullptr);
    scm->click();
    GitPushSheet *push = shownWindow<GitPushSheet>();
    ASSERT_NE(push, nullptr);
    ASSERT_TRUE(waitLong([push] { return push->pushButton() && push->pushButton()->isEnabled(); }));
    const size_t alertsBeforePush = alerts->shown().size();
    push->pushButton()->click();
    ASSERT_TRUE(waitLong([this, alertsBeforePush] { return alerts->shown().size() > alertsBeforePush; }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Push Successful"));
    EXPECT_EQ(fixture.git(QStringLiteral("origin.git"), {"rev-parse", "main"}).trimmed(), git({"rev-parse", "HEAD"}));

    // The history by its key, and the new commit's changes from the status bar's commit list.
    ASSERT_TRUE(focusPane(window, pane));
    press(Qt::Key_H, Qt::ControlModifier);
    HistoryView *history = shownWindow<HistoryView>();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(waitLong([history] { return history->filteredCommits().size() == 3; }));
    EXPECT_EQ(history->filteredCommits().first().id, git({"rev-parse", "HEAD"}));
    history->close();
    // The list is read as the menu opens.
    QMenu *commits = popUpOf(status->gitHistoryButton());
    ASSERT_NE(commits, nullptr);
    const QString head = git({"rev-parse", "--short=7", "HEAD"});
    QAction *newest = commits->actions().first();
    EXPECT_TRUE(newest->text().startsWith(head));
    newest->trigger();
    commits->close();
    CommitDiffView *commitDiff = shownWindow<CommitDiffView>();
    ASSERT_NE(commitDiff, nullptr);
    EXPECT_EQ(commitDiff->window()->QWidget::windowTitle(),
              QStringLiteral("Commit: ") + head + QStringLiteral(" - Second line spelled out"));
    commitDiff->window()->close();

    // Blame of the selected file by its key.
    ASSERT_TRUE(focusPane(window, pane));
    // After the listing the earlier commands asked for, which would replace the selection.
    ASSERT_TRUE(waitLong([pane] { return !pane->isListing(); }));
    for (const FileItem &item : pane->displayedItems()) {
        if (item.name == QStringLiteral("notes.txt"))
            pane->selectBrowsedItems({item});
    }
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    const size_t beforeBlame = alerts->shown().size();
    press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    GitBlameDialog *blame = shownWindow<GitBlameDialog>();
    ASSERT_NE(blame, nullptr) << (alerts->shown().size() > beforeBlame ? alerts->shown().back().title.toStdString()
                                                                       : std::string("no alert"));
    ASSERT_TRUE(waitLong([blame] { return blame->blameLines().size() == 30; }));
    blame->close();

    // A new branch from the status bar's branch menu, through the branch manager.
    QMenu *branchMenu = popUpOf(status->gitBranchButton());
    ASSERT_NE(branchMenu, nullptr);
    QAction *allBranches = entry(branchMenu, QStringLiteral("All Branches..."));
    ASSERT_NE(allBranches, nullptr);
    allBranches->trigger();
    branchMenu->close();
    BranchDialog *branches = shownWindow<BranchDialog>();
    ASSERT_NE(branches, nullptr);
    qobject_cast<QToolButton *>(branches->additionalHeaderControls().first())->click();
    RefNamePrompt *prompt = nullptr;
    ASSERT_TRUE(waitLong([&prompt, branches] {
        prompt = branches->findChild<RefNamePrompt *>();
        return prompt && prompt->isVisible();
    }));
    prompt->nameField()->setText(QStringLiteral("feature"));
    prompt->createButton()->click();
    ASSERT_TRUE(waitLong([this] { return git({"branch", "--list", "feature"}).contains("feature"); }));
    branches->close();

    // The switch asks first while a change is left; Cancel keeps the branch.
    alerts->answer(1);
    size_t before = alerts->shown().size();
    branchMenu = popUpOf(status->gitBranchButton());
    ASSERT_EQ(status->getBranchesForQuickSwitch().size(), 2);
    ASSERT_NE(entry(branchMenu, QStringLiteral("feature")), nullptr);
    entry(branchMenu, QStringLiteral("feature"))->trigger();
    branchMenu->close();
    ASSERT_TRUE(waitLong([this, before] { return alerts->shown().size() > before; }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Uncommitted Changes"));
    EXPECT_EQ(git({"branch", "--show-current"}), QStringLiteral("main"));

    // Stash by its key; then the switch goes through at once.
    ASSERT_TRUE(focusPane(window, pane));
    before = alerts->shown().size();
    press(Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_TRUE(waitLong([this, before] { return alerts->shown().size() > before; }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Changes Stashed"));
    EXPECT_EQ(git({"stash", "list"}).split('\n').size(), 1);
    EXPECT_EQ(git({"status", "--porcelain"}), QString());
    ASSERT_TRUE(waitLong([status] { return status->currentBranchName() == QStringLiteral("main"); }));
    branchMenu = popUpOf(status->gitBranchButton());
    ASSERT_NE(entry(branchMenu, QStringLiteral("feature")), nullptr);
    entry(branchMenu, QStringLiteral("feature"))->trigger();
    branchMenu->close();
    ASSERT_TRUE(waitLong([this] { return git({"branch", "--show-current"}) == "feature"; }));
    ASSERT_TRUE(waitLong([status] { return status->statusMessageLabel()->text() == "Switched to branch: feature"; }));
    ASSERT_TRUE(waitLong([status] { return status->currentBranchName() == QStringLiteral("feature"); }));

    // Pop from the menu bar: the change is back and the stash gone.
    ASSERT_TRUE(focusPane(window, pane));
    before = alerts->shown().size();
    ASSERT_TRUE(choose("gitPopStash:"));
    ASSERT_TRUE(waitLong([this, before] { return alerts->shown().size() > before; }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Stash Popped"));
    EXPECT_EQ(git({"stash", "list"}), QString());
    EXPECT_TRUE(git({"diff"}).contains(QStringLiteral("+line twenty-nine")));
}

} // namespace
