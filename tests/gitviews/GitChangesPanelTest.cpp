#include "gitviews/GitChangesPanel.h"

#include "git/GitRepository.h"
#include "gitviews/ButtonFriendlyOutlineView.h"

#include "ConflictTestSupport.h"

#include "support/EventLoop.h"
#include "support/GitFixture.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

struct Panel {
    std::unique_ptr<GitChangesPanel> panel = std::make_unique<GitChangesPanel>();

    explicit Panel(const QString &repo)
    {
        if (!repo.isEmpty())
            panel->setRepository(GitRepository::open(repo));
        refresh();
    }
    void settle() { ASSERT_TRUE(waitUntil([&] { return !panel->isBusy(); }, 60000)); }
    void refresh()
    {
        panel->refreshStatus();
        settle();
    }
    // "S README.md" for each row, in order.
    QStringList rows() const
    {
        QStringList shown;
        for (int r = 0; r < panel->tableView()->topLevelItemCount(); ++r) {
            QTreeWidgetItem *item = panel->tableView()->topLevelItem(r);
            shown << item->data(0, ButtonFriendlyOutlineView::LetterRole).toString() + " " + item->text(0);
        }
        return shown;
    }
};

TEST(GitChangesPanelTest, CleanTreeOrNoRepositoryShowsNoChanges)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    for (const QString &path : {repo, QString()}) {
        Panel panel(path);
        EXPECT_TRUE(panel.rows().isEmpty());
        EXPECT_EQ(panel.panel->statusLabel()->text(), "No changes");
        EXPECT_EQ(panel.panel->titleLabel()->text(), "Git Changes");
        EXPECT_FALSE(panel.panel->stageAllButton()->isEnabled());
        EXPECT_FALSE(panel.panel->commitButton()->isEnabled());
    }
}

TEST(GitChangesPanelTest, RowsListStagedThenChangedThenUntracked)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/README.md", "staged\n");
    fixture.git(repo, {"add", "README.md"});
    fixture.write("repo/README.md", "and changed again\n");
    fixture.write("repo/new.txt", "new\n");
    fixture.write("repo/.gitignore", "*.log\n");
    fixture.write("repo/skip.log", "ignored\n");
    Panel panel(repo);
    EXPECT_EQ(panel.rows(), (QStringList{"S README.md", "C README.md", "U .gitignore", "U new.txt"}));
    EXPECT_EQ(panel.panel->entryForRow(1)->section, "Changes");
    EXPECT_FALSE(panel.panel->entryForRow(4));
    EXPECT_FALSE(panel.panel->entryForRow(-1));
    EXPECT_EQ(panel.panel->statusLabel()->text(), "1 staged, 3 unstaged");
    EXPECT_EQ(panel.panel->titleLabel()->text(), "Git Changes (4)");
    EXPECT_TRUE(panel.panel->stageAllButton()->isEnabled());
    EXPECT_TRUE(panel.panel->commitButton()->isEnabled());
    const auto action = [&](int row) {
        return ButtonFriendlyOutlineView::RowAction(
            panel.panel->tableView()->topLevelItem(row)->data(0, ButtonFriendlyOutlineView::ActionRole).toInt());
    };
    EXPECT_EQ(action(0), ButtonFriendlyOutlineView::RowAction::unstage);
    EXPECT_EQ(action(1), ButtonFriendlyOutlineView::RowAction::stage);

    panel.panel->stageFile("new.txt");
    panel.settle();
    EXPECT_EQ(panel.rows(), (QStringList{"S README.md", "S new.txt", "C README.md", "U .gitignore"}));
    panel.panel->unstageFile("README.md");
    panel.settle();
    EXPECT_EQ(panel.rows(), (QStringList{"S new.txt", "C README.md", "U .gitignore"}));
    // A path no longer in the lists does nothing.
    panel.panel->unstageFile("README.md");
    panel.settle();
    panel.panel->stageAllClicked();
    panel.settle();
    EXPECT_EQ(panel.rows(), (QStringList{"S .gitignore", "S README.md", "S new.txt"}));
    EXPECT_FALSE(panel.panel->stageAllButton()->isEnabled());
}

TEST(GitChangesPanelTest, UntrackedFilesAloneCountAsUnstaged)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    fixture.write("repo/b.txt", "b\n");
    Panel panel(repo);
    EXPECT_EQ(panel.panel->statusLabel()->text(), "0 staged, 2 unstaged");
    EXPECT_TRUE(panel.panel->stageAllButton()->isEnabled());
    EXPECT_FALSE(panel.panel->commitButton()->isEnabled());
}

TEST(GitChangesPanelTest, ButtonsAndDoubleClickGoToTheOwner)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    Panel panel(repo);
    int commits = 0, fullStatus = 0;
    QStringList diffs;
    // Nothing connected: nothing happens.
    panel.panel->commitButton()->setEnabled(true);
    panel.panel->commitButton()->click();
    panel.panel->fullStatusButton()->click();
    QObject::connect(panel.panel.get(), &GitChangesPanel::commitRequested, [&] { ++commits; });
    QObject::connect(panel.panel.get(), &GitChangesPanel::showFullStatusRequested, [&] { ++fullStatus; });
    QObject::connect(panel.panel.get(), &GitChangesPanel::viewDiffRequested,
                     [&](const GitFileStatusEntry &entry) { diffs << entry.path; });
    panel.panel->commitButton()->click();
    panel.panel->fullStatusButton()->click();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(fullStatus, 1);
    emit panel.panel->tableView()->itemDoubleClicked(panel.panel->tableView()->topLevelItem(0), 0);
    EXPECT_EQ(diffs, QStringList{"a.txt"});
}

TEST(GitChangesPanelTest, PanelWindowIsReusedAndReportsClosing)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    QWidget mainWindow;
    mainWindow.resize(1200, 800);
    mainWindow.show();
    auto *panel = new GitChangesPanel(&mainWindow);
    panel->hide();
    int closes = 0;
    // The owner answers by closing the window itself, as a toggle does.
    QObject::connect(panel, &GitChangesPanel::closing, [&] {
        ++closes;
        panel->closePanelWindow();
    });
    panel->setRepository(GitRepository::open(repo));
    panel->refreshStatus();
    panel->showPanelWindow(&mainWindow);
    QWidget *window = panel->panelWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(panel->isPanelWindowVisible());
    EXPECT_EQ(window->windowTitle(), "Git Changes");
    EXPECT_EQ(window->minimumSize(), QSize(300, 150));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    window->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(panel->isPanelWindowVisible());

    panel->showPanelWindow(&mainWindow);
    EXPECT_EQ(panel->panelWindow(), window);
    EXPECT_TRUE(panel->isVisible());
    panel->closePanelWindow();
    EXPECT_EQ(closes, 2);
    ASSERT_TRUE(waitUntil([&] { return !panel->isBusy(); }, 60000));
}

// A staging failure is said, not swallowed.
TEST(GitChangesPanelTest, StagingFailureIsReported)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    Panel panel(repo);
    auto &alerts = ScriptedAlertPresenter::installNew();
    fixture.write("repo/.git/index.lock", "");
    panel.panel->stageFile("a.txt");
    panel.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Stage file Failed");
    EXPECT_EQ(panel.rows(), QStringList{"U a.txt"});
}

// The panel asks the same question as the Git Changes window before staging a file that still
// has conflict markers; Return answers Cancel.
TEST(GitChangesPanelTest, StagingAFileWithConflictMarkersAsksFirst)
{
    ConflictSetup setup;
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    Panel panel(setup.work);
    auto &alerts = ScriptedAlertPresenter::installNew();
    const auto unmerged = [&] { return setup.fixture.git(setup.work, {"diff", "--name-only", "--diff-filter=U"}).trimmed(); };
    EXPECT_EQ(panel.rows(), QStringList{"C a.txt"});
    for (const int answer : {0, 1}) {
        alerts.answer(answer);
        panel.panel->stageFile("a.txt");
        panel.settle();
        ASSERT_EQ(alerts.shown().size(), size_t(answer + 1));
        EXPECT_EQ(alerts.shown().back().title, "Conflict Markers Remain");
        EXPECT_EQ(alerts.shown().back().defaultButton, 0);
        EXPECT_EQ(unmerged(), answer == 0 ? "a.txt" : "");
    }
}

// Staging a folder that is a repository of its own asks first, in a sheet over the panel's
// window. Escape and Return answer Cancel and leave the index as it was; "Add as Submodule"
// records it as git's own "submodule add" does, and the rest of what was asked is staged.
TEST(GitChangesPanelTest, StagingANestedRepositoryAsksToAddItAsASubmodule)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.makeRepository("repo/lib");
    fixture.write("repo/notes.txt", "notes\n");
    QWidget mainWindow;
    mainWindow.resize(1000, 700);
    mainWindow.show();
    auto *panel = new GitChangesPanel(&mainWindow);
    panel->setRepository(GitRepository::open(repo));
    panel->showPanelWindow(&mainWindow);
    panel->refreshStatus();
    ASSERT_TRUE(waitUntil([&] { return !panel->isBusy() && panel->rowCount() == 2; }, 60000));
    AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
    const QString indexBefore = fixture.git(repo, {"ls-files", "-s"});
    const auto question = [] {
        QMessageBox *box = nullptr;
        waitUntil([&box] {
            box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isVisible();
        }, 60000);
        return box;
    };
    const auto clickStage = [&](const QString &shown) {
        ASSERT_TRUE(UserInput::activate(panel->panelWindow()));
        for (int r = 0; r < panel->tableView()->topLevelItemCount(); ++r) {
            QTreeWidgetItem *item = panel->tableView()->topLevelItem(r);
            if (item->text(0) == shown)
                return UserInput::click(panel->tableView()->viewport(), panel->tableView()->actionRect(item).center());
        }
        ADD_FAILURE() << "no row " << shown.toStdString();
    };

    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        clickStage("lib/");
        QPointer<QMessageBox> box = question();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->parentWidget(), panel->panelWindow());
        EXPECT_EQ(box->windowTitle(), "'lib' Is Another Git Repository");
        EXPECT_TRUE(box->informativeText().contains("holds a Git repository of its own"));
        EXPECT_TRUE(box->informativeText().contains("./lib")) << "the address it would be recorded with";
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        ASSERT_TRUE(UserInput::activate(box));
        ASSERT_TRUE(UserInput::key(key));
        ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return !panel->isBusy(); }, 60000));
        EXPECT_EQ(fixture.git(repo, {"ls-files", "-s"}), indexBefore);
        EXPECT_FALSE(QFile::exists(repo + "/.gitmodules"));
    }

    clickStage("lib/");
    QMessageBox *box = question();
    ASSERT_TRUE(box);
    QAbstractButton *add = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == "Add as Submodule")
            add = button;
    ASSERT_TRUE(add);
    UserInput::click(add);
    ASSERT_TRUE(waitUntil([&] { return panel->stagedFiles().size() == 2 && !panel->isBusy(); }, 60000));
    EXPECT_EQ(panel->stagedFiles().first().path, ".gitmodules");
    EXPECT_EQ(fixture.git(repo, {"ls-files", "-s", "--", "lib"}).left(7), "160000 ");
    EXPECT_EQ(fixture.git(repo, {"config", "-f", ".gitmodules", "--get", "submodule.lib.url"}).trimmed(), "./lib");
    EXPECT_EQ(fixture.git(repo, {"status", "--porcelain"}), "A  .gitmodules\nA  lib\n?? notes.txt\n");
    ScriptedAlertPresenter::installNew();
}

} // namespace
