#include "gitviews/GitStatusView.h"

#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "gitviews/ButtonFriendlyOutlineView.h"
#include "gitviews/DiffView.h"

#include "GitSheetTestSupport.h"
#include "support/EventLoop.h"
#include "support/ProgramGate.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TestFiles.h"
#include "support/UserInput.h"

#include "ConflictTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{' << list.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << '}';
}

namespace {

using Section = GitStatusView::Section;

// The window on a repository, its first status read done.
struct Window {
    std::unique_ptr<GitStatusView> view = std::make_unique<GitStatusView>();
    QList<GitFileStatusEntry> diffs;

    explicit Window(const QString &repo)
    {
        view->setRepository(GitRepository::open(repo));
        QObject::connect(view.get(), &GitStatusView::showDiffRequested,
                         [this](const GitFileStatusEntry &entry) { diffs.append(entry); });
        refresh();
    }

    void settle() { ASSERT_TRUE(waitUntil([&] { return !view->isBusy(); }, 60000)); }
    void refresh()
    {
        view->refreshStatus();
        settle();
    }
    QStringList rows(Section section) const
    {
        QStringList paths;
        QTreeWidgetItem *group = view->sectionItem(section);
        for (int i = 0; group && i < group->childCount(); ++i)
            paths << group->child(i)->text(0);
        return paths;
    }
    QStringList sections() const
    {
        QStringList titles;
        for (int i = 0; i < view->outlineView()->topLevelItemCount(); ++i)
            titles << view->outlineView()->topLevelItem(i)->text(0);
        return titles;
    }
    GitFileStatusEntry entry(Section section, const QString &path) const
    {
        const auto found = view->entryForItem(view->fileItem(section, path));
        EXPECT_TRUE(found) << path.toStdString();
        return found.value_or(GitFileStatusEntry{});
    }
    void typeMessage(const QString &text) { view->commitMessageTextView()->setPlainText(text); }
};

QString git(const GitFixture &fixture, const QString &repo, const QStringList &arguments)
{
    return fixture.git(repo, arguments).trimmed();
}

void mouse(QWidget *target, QEvent::Type type, const QPoint &point)
{
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void click(QWidget *target, const QPoint &point)
{
    mouse(target, QEvent::MouseButtonPress, point);
    mouse(target, QEvent::MouseButtonRelease, point);
}

void doubleClick(QWidget *target, const QPoint &point)
{
    click(target, point);
    mouse(target, QEvent::MouseButtonDblClick, point);
    mouse(target, QEvent::MouseButtonRelease, point);
}

// A key as the keyboard sends it: to `target`, and on up through its parents while ignored.
void key(QWidget *target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    QApplication::sendEvent(target, &release);
}

void showWindow(QWidget *window)
{
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    QCoreApplication::processEvents();
}

QStringList menuTitles(QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

QAction *menuAction(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Holds git while it stages "slow.bin" in the repository `name`: its clean filter writes its
// process id to the file whose path is returned, then sleeps for ten minutes.
QString holdStagingOfSlowBin(const GitFixture &fixture, const QString &name)
{
    fixture.write(name + "/slow.bin", "held by the filter\n");
    fixture.write(name + "/.gitattributes", "*.bin filter=slow\n");
    const QString marker = fixture.path("filtering");
    fixture.write("filter.sh", "#!/bin/sh\necho $$ > '" + marker.toUtf8() + "'\nexec sleep 600\n");
    QFile::setPermissions(fixture.path("filter.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.git(fixture.path(name), {"config", "filter.slow.clean", fixture.path("filter.sh")});
    return marker;
}

TEST(GitStatusViewTest, CleanRepositoryShowsNoSectionsAndOnlyCloseEnabled)
{
    RemoteSetup setup;
    Window window(setup.work);
    EXPECT_TRUE(window.sections().isEmpty());
    EXPECT_EQ(window.view->branchLabel()->text(), "On branch: main");
    for (QPushButton *button : {window.view->commitButton(), window.view->commitAndPushButton(),
                                window.view->stageAllButton(), window.view->unstageAllButton(), window.view->pushButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(window.view->closeButton()->isEnabled());
    // Typing never enables Commit: only staged files do.
    window.typeMessage("message");
    EXPECT_FALSE(window.view->commitButton()->isEnabled());
}

// A branch name is bytes: one that is not UTF-8 shows with its byte marked, as git would name it.
TEST(GitStatusViewTest, ABranchNameThatIsNotUtf8ShowsItsByteMarked)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    const QByteArray head = fixture.gitBytes(repo, {"rev-parse", "HEAD"}).trimmed();
    fixture.write("repo/.git/packed-refs", "# pack-refs with: peeled fully-peeled sorted \n" + head + " refs/heads/br\xE9nch\n");
    fixture.write("repo/.git/HEAD", "ref: refs/heads/br\xE9nch\n");
    ASSERT_EQ(fixture.gitBytes(repo, {"branch", "--show-current"}), QByteArray("br\xE9nch\n"));
    Window window(repo);
    EXPECT_EQ(window.view->branchLabel()->text(), "On branch: br\\xE9nch");
}

TEST(GitStatusViewTest, SectionsSplitEntriesAndOneFileCanBeInTwo)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/README.md", "staged\n");
    fixture.git(repo, {"add", "README.md"});
    fixture.write("repo/README.md", "staged, then changed again\n");
    fixture.write("repo/new.txt", "new\n");
    fixture.write("repo/ignored.log", "x\n");
    fixture.write("repo/.gitignore", "*.log\n");
    Window window(repo);

    EXPECT_EQ(window.sections(), (QStringList{"Staged Changes", "Changes", "Untracked Files"}));
    EXPECT_EQ(window.rows(Section::staged), QStringList{"README.md"});
    EXPECT_EQ(window.rows(Section::unstaged), QStringList{"README.md"});
    EXPECT_EQ(window.rows(Section::untracked), (QStringList{".gitignore", "new.txt"}));
    EXPECT_EQ(window.view->sectionItem(Section::untracked)->data(0, ButtonFriendlyOutlineView::CountTextRole), "(2)");
    // The staged row offers to unstage, the other to stage.
    const auto action = [&](Section section) {
        return ButtonFriendlyOutlineView::RowAction(
            window.view->fileItem(section, "README.md")->data(0, ButtonFriendlyOutlineView::ActionRole).toInt());
    };
    EXPECT_EQ(action(Section::staged), ButtonFriendlyOutlineView::RowAction::unstage);
    EXPECT_EQ(action(Section::unstaged), ButtonFriendlyOutlineView::RowAction::stage);
    window.typeMessage("message");
    for (QPushButton *button : {window.view->commitButton(), window.view->commitAndPushButton(),
                                window.view->stageAllButton(), window.view->unstageAllButton()})
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_FALSE(window.view->pushButton()->isEnabled());
}

TEST(GitStatusViewTest, BranchLineCountsAndUnpushedFilesAgainstUpstream)
{
    RemoteSetup setup;
    setup.pushFromOther(1);
    setup.fixture.git(setup.work, {"fetch", "-q", "origin"});
    setup.fixture.write("work/a.txt", "a\n");
    setup.fixture.commitAll(setup.work, "A");
    setup.fixture.write("work/b.txt", "b\n");
    setup.fixture.commitAll(setup.work, "B");
    Window window(setup.work);
    EXPECT_EQ(window.view->branchLabel()->text(), QStringLiteral("On branch: main (\u21912 \u21931)"));
    EXPECT_EQ(window.sections(), QStringList{"Unpushed Commits"});
    EXPECT_EQ(window.rows(Section::unpushed), (QStringList{"a.txt", "b.txt"}));
    EXPECT_TRUE(window.view->hasPendingPush());
    EXPECT_TRUE(window.view->pushButton()->isEnabled());
    // Unpushed paths are not files to act on.
    EXPECT_FALSE(window.view->entryForItem(window.view->fileItem(Section::unpushed, "a.txt")));

    // Checkouts elsewhere drop the cached summary; the branch line comes from it.
    setup.fixture.git(setup.work, {"checkout", "-q", "--detach"});
    GitStatusManager::shared().invalidateCache(*window.view->repository());
    Window detached(setup.work);
    EXPECT_EQ(detached.view->branchLabel()->text(), "Detached HEAD");
}

TEST(GitStatusViewTest, AStatusReadOvertakenByANewerOneIsDropped)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    Window window(repo);
    int shown = 0;
    QObject::connect(window.view.get(), &GitStatusView::statusRefreshed, [&] { ++shown; });
    fixture.write("repo/late.txt", "x\n");
    window.view->refreshStatus();
    window.view->refreshStatus();
    window.settle();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(window.rows(Section::untracked), QStringList{"late.txt"});
}

TEST(GitStatusViewTest, CommitTrimsTheMessageAndReportsTheFileCount)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    window.typeMessage("nothing staged");
    window.view->commitClicked();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Commit Failed");
    EXPECT_EQ(alerts.shown().back().message, "No staged changes to commit");

    fixture.write("repo/README.md", "changed\n");
    fixture.git(repo, {"add", "README.md"});
    window.refresh();
    window.typeMessage("  fix\n\n");
    window.view->commitClicked();
    window.settle();
    EXPECT_EQ(git(fixture, repo, {"log", "-1", "--format=%B"}), "fix");
    EXPECT_TRUE(window.view->commitMessageTextView()->toPlainText().isEmpty());
    EXPECT_EQ(window.view->successMessageLabel()->text(), "Committed 1 file successfully");
    EXPECT_FALSE(window.view->successMessageLabel()->isHidden());
    EXPECT_TRUE(window.sections().isEmpty());

    // Three files say "files".
    for (const char *name : {"x.txt", "y.txt", "z.txt"})
        fixture.write(QStringLiteral("repo/") + name, "x\n");
    fixture.git(repo, {"add", "."});
    window.refresh();
    window.typeMessage("three");
    window.view->commitClicked();
    window.settle();
    EXPECT_EQ(git(fixture, repo, {"log", "-1", "--format=%B"}), "three");
    EXPECT_EQ(window.view->successMessageLabel()->text(), "Committed 3 files successfully");
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST(GitStatusViewTest, RefusedCommitShowsGitsOutputAndKeepsTheMessage)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    writeFile(repo + "/.git/hooks/pre-commit", "#!/bin/sh\necho 'hook says no' >&2\nexit 1\n");
    QFile::setPermissions(repo + "/.git/hooks/pre-commit", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.write("repo/README.md", "changed\n");
    fixture.git(repo, {"add", "README.md"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    window.typeMessage("Keep me");
    window.view->commitClicked();
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Commit Failed");
    EXPECT_TRUE(alerts.shown().back().message.contains("hook says no"));
    EXPECT_EQ(window.view->commitMessageTextView()->toPlainText(), "Keep me");
    EXPECT_TRUE(window.view->commitButton()->isEnabled());
}

// A repository folder moved away while the window is open: the commit fails saying why and keeps
// the message; it is not taken for staged changes that were unstaged elsewhere.
TEST(GitStatusViewTest, ACommitInAVanishedRepositorySaysWhyAndKeepsTheMessage)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/README.md", "changed\n");
    fixture.git(repo, {"add", "README.md"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    ASSERT_EQ(window.rows(Section::staged), QStringList{"README.md"});
    ASSERT_TRUE(QDir().rename(repo, fixture.path("moved")));
    window.typeMessage("Where did it go");
    window.view->commitClicked();
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Commit Failed");
    EXPECT_TRUE(alerts.shown().back().message.contains("No such file or directory")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(window.view->commitMessageTextView()->toPlainText(), "Where did it go");
    ASSERT_TRUE(QDir().rename(fixture.path("moved"), repo));
    EXPECT_EQ(git(fixture, repo, {"rev-list", "--count", "HEAD"}), "1");
}

// A hook that does not end keeps its commit running; closing the window meanwhile must leave the
// program free (its GUI thread does not wait for git), and the commit still ends on its own.
TEST(GitStatusViewTest, ClosingTheWindowDoesNotWaitForTheCommitItStarted)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    // Should the window wait for git after all, the gate opens by itself after a while, so the
    // test fails instead of hanging.
    ProgramGate gate(fixture.path("hook-gate"));
    ASSERT_TRUE(gate.isReady());
    const QString started = fixture.path("hook-started");
    writeFile(repo + "/.git/hooks/pre-commit",
              "#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\n" + gate.waitLine() + "\nexit 0\n");
    QFile::setPermissions(repo + "/.git/hooks/pre-commit", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.write("repo/README.md", "changed\n");
    fixture.git(repo, {"add", "README.md"});

    auto window = std::make_unique<Window>(repo);
    window->typeMessage("Slow hook");
    window->view->commitClicked();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }, 60000));
    window.reset();
    EXPECT_FALSE(gate.openedByItself());

    if (!gate.openedByItself()) {
        EXPECT_TRUE(gate.open());
    }
    EXPECT_TRUE(waitUntil([&] { return git(fixture, repo, {"log", "-1", "--format=%s"}) == "Slow hook"; }, 60000));
}

TEST(GitStatusViewTest, CommitAndPushReachesTheBareOrigin)
{
    RemoteSetup setup;
    setup.fixture.write("work/new.txt", "new\n");
    setup.fixture.git(setup.work, {"add", "new.txt"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    window.typeMessage("Add new");
    window.view->commitAndPushClicked();
    EXPECT_EQ(window.view->commitAndPushButton()->text(), "Committing...");
    EXPECT_FALSE(window.view->commitAndPushButton()->isEnabled());
    window.settle();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(git(setup.fixture, setup.origin, {"rev-parse", "main"}), git(setup.fixture, setup.work, {"rev-parse", "HEAD"}));
    EXPECT_EQ(git(setup.fixture, setup.origin, {"log", "-1", "--format=%s", "main"}), "Add new");
    EXPECT_EQ(window.view->successMessageLabel()->text(), "Committed 1 file and pushed");
    EXPECT_EQ(window.view->commitAndPushButton()->text(), "Commit && Push");
    EXPECT_FALSE(window.view->hasPendingPush());
    EXPECT_TRUE(window.sections().isEmpty());
}

TEST(GitStatusViewTest, RejectedPushKeepsTheCommitAndSaysSo)
{
    RemoteSetup setup;
    setup.pushFromOther(1);
    setup.fixture.write("work/mine.txt", "mine\n");
    setup.fixture.git(setup.work, {"add", "mine.txt"});
    const QString originBefore = git(setup.fixture, setup.origin, {"rev-parse", "main"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    window.typeMessage("Mine");
    window.view->commitAndPushClicked();
    window.settle();

    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Push Failed");
    EXPECT_TRUE(alerts.shown().back().message.startsWith(
        "Commit succeeded but push failed: Push to 'origin' was rejected: "))
        << alerts.shown().back().message.toStdString();
    EXPECT_TRUE(alerts.shown().back().message.endsWith("Pull first."));
    EXPECT_EQ(git(setup.fixture, setup.work, {"log", "-1", "--format=%s"}), "Mine");
    EXPECT_EQ(git(setup.fixture, setup.origin, {"rev-parse", "main"}), originBefore);
    EXPECT_TRUE(window.view->commitMessageTextView()->toPlainText().isEmpty());
    EXPECT_EQ(window.rows(Section::unpushed), QStringList{"mine.txt"});
    EXPECT_EQ(window.view->commitAndPushButton()->text(), "Commit && Push");
    EXPECT_TRUE(window.view->pushButton()->isEnabled());

    // Push alone fails the same way, in its own words.
    window.view->pushClicked();
    EXPECT_EQ(window.view->pushButton()->text(), "Pushing...");
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown().back().title, "Push Failed");
    EXPECT_TRUE(alerts.shown().back().message.startsWith("Push to 'origin' was rejected"));
    EXPECT_EQ(window.view->pushButton()->text(), "Push");
}

TEST(GitStatusViewTest, PushSendsPendingCommits)
{
    RemoteSetup setup;
    setup.fixture.write("work/a.txt", "a\n");
    setup.fixture.commitAll(setup.work, "A");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    ASSERT_TRUE(window.view->pushButton()->isEnabled());
    window.view->pushClicked();
    window.settle();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(window.view->successMessageLabel()->text(), "Pushed successfully");
    EXPECT_EQ(git(setup.fixture, setup.origin, {"rev-parse", "main"}), git(setup.fixture, setup.work, {"rev-parse", "HEAD"}));
    EXPECT_FALSE(window.view->pushButton()->isEnabled());
    EXPECT_TRUE(window.sections().isEmpty());
}

// A name with glob characters discards only itself.
TEST(GitStatusViewTest, DiscardTouchesOnlyTheNamedFile)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    for (const char *name : {"*.c", "a.c", "b.c"})
        fixture.write(QStringLiteral("repo/") + name, "original\n");
    fixture.commitAll(repo, "C files");
    for (const char *name : {"*.c", "a.c", "b.c"})
        fixture.write(QStringLiteral("repo/") + name, "changed\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);

    alerts.answer(1); // Cancel changes nothing.
    window.view->discardChanges(window.entry(Section::unstaged, "*.c"));
    window.settle();
    EXPECT_EQ(readFile(repo + "/*.c"), "changed\n");

    alerts.answer(0);
    window.view->discardChanges(window.entry(Section::unstaged, "*.c"));
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown().back().title, "Discard Changes?");
    EXPECT_EQ(alerts.shown().back().message, "This will permanently discard all changes to '*.c'.\n\nThis cannot be undone.");
    EXPECT_EQ(alerts.shown().back().buttons, (QStringList{"Discard", "Cancel"}));
    EXPECT_EQ(alerts.shown().back().defaultButton, 1) << "Return answers Cancel";
    EXPECT_EQ(alerts.shown().back().parentWindow, window.view.get());
    EXPECT_EQ(readFile(repo + "/*.c"), "original\n");
    EXPECT_EQ(readFile(repo + "/a.c"), "changed\n");
    EXPECT_EQ(readFile(repo + "/b.c"), "changed\n");
    EXPECT_EQ(window.rows(Section::unstaged), (QStringList{"a.c", "b.c"}));
}

TEST(GitStatusViewTest, DiscardKeepsStagedChangesAndReportsFailure)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/README.md", "staged\n");
    fixture.git(repo, {"add", "README.md"});
    fixture.write("repo/README.md", "staged and more\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    const GitFileStatusEntry entry = window.entry(Section::unstaged, "README.md");
    alerts.answer(0);
    window.view->discardChanges(entry);
    window.settle();
    EXPECT_EQ(readFile(repo + "/README.md"), "staged\n");
    EXPECT_EQ(window.rows(Section::staged), QStringList{"README.md"});
    EXPECT_TRUE(window.rows(Section::unstaged).isEmpty());

    // A path git no longer knows: the failure is shown with git's words.
    GitFileStatusEntry gone = entry;
    gone.path = "gone.txt";
    alerts.answer(0);
    window.view->discardChanges(gone);
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 3u);
    EXPECT_EQ(alerts.shown().back().title, "Discard changes Failed");
    EXPECT_TRUE(alerts.shown().back().message.contains("gone.txt"));
}

// Every per-file action reaches a file whose name git would print quoted.
TEST(GitStatusViewTest, FileActionsWorkOnNonAsciiNames)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    const QString name = QStringLiteral("résumé ü.txt");
    fixture.write(QStringLiteral("repo/") + name, "one\n");
    fixture.commitAll(repo, "Add");
    fixture.write(QStringLiteral("repo/") + name, "two\n");
    const QString fresh = QStringLiteral("日本.txt");
    fixture.write(QStringLiteral("repo/") + fresh, "new\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    EXPECT_EQ(window.rows(Section::unstaged), QStringList{name});
    EXPECT_EQ(window.rows(Section::untracked), QStringList{fresh});

    window.view->stageFile(window.entry(Section::unstaged, name));
    window.settle();
    EXPECT_EQ(window.rows(Section::staged), QStringList{name});
    window.view->unstageFile(window.entry(Section::staged, name));
    window.settle();
    EXPECT_EQ(window.rows(Section::unstaged), QStringList{name});
    alerts.answer(0);
    window.view->discardChanges(window.entry(Section::unstaged, name));
    window.settle();
    EXPECT_EQ(readFile(repo + "/" + name), "one\n");
    alerts.answer(0);
    window.view->deleteFile(window.entry(Section::untracked, fresh));
    window.settle();
    EXPECT_FALSE(QFileInfo::exists(repo + "/" + fresh));
    EXPECT_TRUE(window.sections().isEmpty());
    for (const auto &alert : alerts.shown())
        EXPECT_FALSE(alert.title.endsWith("Failed")) << alert.message.toStdString();
}

TEST(GitStatusViewTest, DeleteRemovesALinkNotItsTargetAndNamesAWholeFolder)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("precious.txt", "keep\n");
    ASSERT_TRUE(QFile::link(fixture.path("precious.txt"), repo + "/link.txt"));
    fixture.makeRepository("repo/nested");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    EXPECT_EQ(window.rows(Section::untracked), (QStringList{"link.txt", "nested/"}));

    alerts.answer(0);
    window.view->deleteFile(window.entry(Section::untracked, "link.txt"));
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, "Delete File?");
    EXPECT_EQ(alerts.shown().back().message, "This will permanently delete 'link.txt'.\n\nThis cannot be undone.");
    EXPECT_EQ(alerts.shown().back().style, AlertPresenter::Style::Critical);
    EXPECT_FALSE(QFileInfo(repo + "/link.txt").isSymLink());
    EXPECT_EQ(readFile(fixture.path("precious.txt")), "keep\n");

    alerts.answer(1);
    window.view->deleteFile(window.entry(Section::untracked, "nested/"));
    window.settle();
    EXPECT_EQ(alerts.shown().back().message,
              "This will permanently delete the folder 'nested/' and everything in it.\n\nThis cannot be undone.");
    EXPECT_TRUE(QFileInfo::exists(repo + "/nested/README.md"));
    alerts.answer(0);
    window.view->deleteFile(window.entry(Section::untracked, "nested/"));
    window.settle();
    EXPECT_FALSE(QFileInfo::exists(repo + "/nested"));
    EXPECT_TRUE(window.sections().isEmpty());
}

// A repository without a commit yet is on its branch, and unstages too.
TEST(GitStatusViewTest, UnstageWorksBeforeTheFirstCommit)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo", false);
    fixture.write("repo/first.txt", "first\n");
    fixture.git(repo, {"add", "first.txt"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    EXPECT_EQ(window.view->branchLabel()->text(), "On branch: main");
    window.view->unstageFile(window.entry(Section::staged, "first.txt"));
    window.settle();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(window.rows(Section::untracked), QStringList{"first.txt"});
    EXPECT_TRUE(window.rows(Section::staged).isEmpty());
}

TEST(GitStatusViewTest, ContextMenusOfferTheActionsOfTheirSection)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/README.md", "staged\n");
    fixture.git(repo, {"add", "README.md"});
    fixture.write("repo/README.md", "changed\n");
    fixture.write("repo/new.txt", "new\n");
    Window window(repo);
    const struct {
        Section section;
        QString path;
        QStringList titles;
    } cases[] = {
        {Section::staged, "README.md", {"Unstage", "-", "View Diff"}},
        {Section::unstaged, "README.md", {"Stage", "-", "Discard Changes", "-", "View Diff"}},
        {Section::untracked, "new.txt", {"Stage", "-", "Delete File", "-", "View Diff"}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QMenu> menu(window.view->contextMenu(window.entry(c.section, c.path), c.section));
        EXPECT_EQ(menuTitles(menu.get()), c.titles);
        menuAction(menu.get(), "View Diff")->trigger();
        ASSERT_FALSE(window.diffs.isEmpty());
        EXPECT_EQ(window.diffs.back().path, c.path);
    }
    std::unique_ptr<QMenu> menu(window.view->contextMenu(window.entry(Section::untracked, "new.txt"), Section::untracked));
    menuAction(menu.get(), "Stage")->trigger();
    window.settle();
    EXPECT_EQ(window.rows(Section::staged), (QStringList{"README.md", "new.txt"}));
}

TEST(GitStatusViewTest, RowIconsActWithoutSelectingAndDoubleClickAsksForTheDiff)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    fixture.write("repo/b.txt", "b\n");
    Window window(repo);
    window.view->resize(750, 550);
    showWindow(window.view.get());
    ButtonFriendlyOutlineView *outline = window.view->outlineView();
    QWidget *viewport = outline->viewport();

    // Pressing the icon and releasing elsewhere does nothing.
    QRect icon = outline->actionRect(window.view->fileItem(Section::untracked, "a.txt"));
    ASSERT_FALSE(icon.isEmpty());
    mouse(viewport, QEvent::MouseButtonPress, icon.center());
    EXPECT_TRUE(outline->pressedActionIndex().isValid());
    mouse(viewport, QEvent::MouseButtonRelease, icon.center() - QPoint(200, 0));
    window.settle();
    EXPECT_EQ(window.rows(Section::untracked), (QStringList{"a.txt", "b.txt"}));

    click(viewport, icon.center());
    window.settle();
    EXPECT_EQ(window.rows(Section::staged), QStringList{"a.txt"});
    EXPECT_TRUE(outline->selectedItems().isEmpty());

    icon = outline->actionRect(window.view->fileItem(Section::staged, "a.txt"));
    click(viewport, icon.center());
    window.settle();
    EXPECT_EQ(window.rows(Section::untracked), (QStringList{"a.txt", "b.txt"}));

    const QRect row = outline->visualItemRect(window.view->fileItem(Section::untracked, "b.txt"));
    doubleClick(viewport, QPoint(row.left() + 40, row.center().y()));
    ASSERT_EQ(window.diffs.size(), 1);
    EXPECT_EQ(window.diffs.back().path, "b.txt");
    const QRect group = outline->visualItemRect(window.view->sectionItem(Section::untracked));
    doubleClick(viewport, QPoint(group.left() + 40, group.center().y()));
    EXPECT_EQ(window.diffs.size(), 1);
}

// A hunk staged in a diff opened from the window moves its file to the staged list at once.
TEST(GitStatusViewTest, AHunkStagedInItsDiffShowsInTheList)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/f.txt", "one\n");
    fixture.write("repo/g.txt", "g\n");
    fixture.commitAll(repo, "Files");
    fixture.write("repo/f.txt", "one\ntwo\n");
    fixture.write("repo/g.txt", "g changed\n");
    ScriptedAlertPresenter::installNew();
    Window window(repo);
    std::unique_ptr<DiffView> diff;
    QObject::disconnect(window.view.get(), &GitStatusView::showDiffRequested, nullptr, nullptr);
    QObject::connect(window.view.get(), &GitStatusView::showDiffRequested, [&](const GitFileStatusEntry &entry) {
        diff = std::make_unique<DiffView>();
        diff->setRepository(window.view->repository());
        diff->showDiff(entry);
    });
    showWindow(window.view.get());
    ButtonFriendlyOutlineView *outline = window.view->outlineView();
    const QRect row = outline->visualItemRect(window.view->fileItem(Section::unstaged, "f.txt"));
    doubleClick(outline->viewport(), QPoint(row.left() + 40, row.center().y()));
    ASSERT_TRUE(diff);
    ASSERT_TRUE(waitUntil([&] { return !diff->isBusy() && diff->hunkRanges().size() == 1; }, 60000));
    diff->clickAt(diff->hunkRanges().at(0).start);
    EXPECT_TRUE(waitUntil([&] { return window.rows(Section::staged) == QStringList{"f.txt"}; }, 60000))
        << window.rows(Section::staged).join(", ").toStdString();
    window.settle();
    EXPECT_EQ(window.rows(Section::unstaged), QStringList{"g.txt"});
    EXPECT_EQ(git(fixture, repo, {"diff", "--cached", "--name-only"}), "f.txt");
}

// A repository damaged after the window listed it (its index overwritten): the reason shows, and
// no stale row or button is left to act on.
TEST(GitStatusViewTest, ADamagedRepositoryLeavesNothingStaleToActOn)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    fixture.write("repo/b.txt", "b\n");
    fixture.git(repo, {"add", "a.txt"});
    Window window(repo);
    window.typeMessage("Message");
    ASSERT_EQ(window.rows(Section::staged), QStringList{"a.txt"});
    ASSERT_TRUE(window.view->commitButton()->isEnabled());

    QFile index(repo + "/.git/index");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("not an index");
    index.close();
    window.refresh();
    EXPECT_TRUE(window.view->branchLabel()->text().contains("index file smaller than expected"))
        << window.view->branchLabel()->text().toStdString();
    EXPECT_TRUE(window.sections().isEmpty()) << window.sections().join(", ").toStdString();
    for (QPushButton *button : {window.view->commitButton(), window.view->stageAllButton(),
                                window.view->unstageAllButton(), window.view->pushButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
}

// Return in the message is a new line, and Return elsewhere starts nothing.
TEST(GitStatusViewTest, ReturnIsANewLineNotACommit)
{
    RemoteSetup setup;
    setup.fixture.write("work/a.txt", "a\n");
    setup.fixture.git(setup.work, {"add", "a.txt"});
    const QString head = git(setup.fixture, setup.work, {"rev-parse", "HEAD"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    showWindow(window.view.get());
    QPlainTextEdit *message = window.view->commitMessageTextView();
    message->setPlainText("Subject");
    message->moveCursor(QTextCursor::End);
    key(message, Qt::Key_Return, Qt::NoModifier, "\r");
    key(message, Qt::Key_B, Qt::NoModifier, "B");
    EXPECT_EQ(message->toPlainText(), "Subject\nB");
    key(window.view->outlineView(), Qt::Key_Return, Qt::NoModifier, "\r");
    window.settle();
    EXPECT_EQ(git(setup.fixture, setup.work, {"rev-parse", "HEAD"}), head);
    EXPECT_TRUE(alerts.shown().empty());

    // Ctrl+Return in the message commits and pushes.
    key(message, Qt::Key_Return, Qt::ControlModifier, "\r");
    window.settle();
    EXPECT_EQ(git(setup.fixture, setup.work, {"log", "-1", "--format=%B"}), "Subject\nB");
    EXPECT_EQ(git(setup.fixture, setup.origin, {"rev-parse", "main"}), git(setup.fixture, setup.work, {"rev-parse", "HEAD"}));
}

TEST(GitStatusViewTest, RecentMessagesMenuOffersSubjects)
{
    GitFixture fixture;
    const QString empty = fixture.makeRepository("empty", false);
    Window none(empty);
    int shownEmpty = 0;
    QObject::connect(none.view.get(), &GitStatusView::commitHistoryMenuShown, [&] { ++shownEmpty; });
    none.view->showCommitHistoryMenu();
    none.settle();
    ASSERT_EQ(shownEmpty, 1);
    EXPECT_EQ(menuTitles(none.view->commitHistoryMenu()), QStringList{"Could not load history"});
    EXPECT_FALSE(none.view->commitHistoryMenu()->actions().first()->isEnabled());

    const QString repo = fixture.makeRepository("repo");
    const QString longSubject = QString(58, 'x') + "yz&";
    fixture.write("repo/a.txt", "a\n");
    fixture.commitAll(repo, longSubject + "\n\nbody text");
    Window window(repo);
    window.typeMessage("earlier text");
    window.view->showCommitHistoryMenu();
    window.settle();
    QMenu *menu = window.view->commitHistoryMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTitles(menu), (QStringList{QString(57, 'x') + "...", "Initial commit"}));
    menu->actions().first()->trigger();
    EXPECT_EQ(window.view->commitMessageTextView()->toPlainText(), longSubject);
}

TEST(GitStatusViewTest, PresentedWindowClosesThroughCloseAndEscape)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    QWidget parent;
    parent.resize(1000, 800);
    parent.show();
    int refreshes = 0;
    QPointer<GitStatusView> sheet = GitStatusView::present(
        GitRepository::open(repo), &parent, [](const GitFileStatusEntry &) {}, [&] { ++refreshes; });
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), "Git Changes");
    // A window of its own: no modality, no parent whose other windows an alert here would block.
    EXPECT_EQ(sheet->windowModality(), Qt::NonModal);
    EXPECT_EQ(sheet->parentWidget(), nullptr);
    EXPECT_EQ(sheet->minimumSize(), QSize(700, 400));
    EXPECT_TRUE(sheet->isWindow());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }, 60000));
    EXPECT_EQ(sheet->branchLabel()->text(), "On branch: main");
    sheet->closeButton()->click();
    EXPECT_EQ(refreshes, 1);
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    QPointer<GitStatusView> window = GitStatusView::present(
        GitRepository::open(repo), nullptr, [](const GitFileStatusEntry &) {}, [&] { ++refreshes; });
    showWindow(window.data());
    key(window->outlineView(), Qt::Key_Escape);
    EXPECT_EQ(refreshes, 2);
    ASSERT_TRUE(waitUntil([&] { return window.isNull(); }));

    // The title bar's close button tells the owner too.
    QPointer<GitStatusView> third = GitStatusView::present(
        GitRepository::open(repo), nullptr, [](const GitFileStatusEntry &) {}, [&] { ++refreshes; });
    third->close();
    EXPECT_EQ(refreshes, 3);
    ASSERT_TRUE(waitUntil([&] { return third.isNull(); }));
}

// Without a message nothing commits: the buttons are off and neither a click nor Ctrl+Return
// starts a commit.
TEST(GitStatusViewTest, AnEmptyMessageNeverCommits)
{
    RemoteSetup setup;
    setup.fixture.write("work/a.txt", "a\n");
    setup.fixture.git(setup.work, {"add", "a.txt"});
    const QString head = git(setup.fixture, setup.work, {"rev-parse", "HEAD"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    showWindow(window.view.get());
    ASSERT_TRUE(UserInput::activate(window.view.get()));
    QPlainTextEdit *message = window.view->commitMessageTextView();
    for (const QString &typed : {QString(), QStringLiteral("  \n\t \n")}) {
        SCOPED_TRACE(typed.toStdString());
        window.typeMessage(typed);
        EXPECT_FALSE(window.view->commitButton()->isEnabled());
        EXPECT_FALSE(window.view->commitAndPushButton()->isEnabled());
        UserInput::click(window.view->commitButton());
        UserInput::click(message);
        UserInput::key(Qt::Key_Return, Qt::ControlModifier);
        window.view->commitClicked();
        window.settle();
        EXPECT_EQ(git(setup.fixture, setup.work, {"rev-parse", "HEAD"}), head);
        EXPECT_TRUE(alerts.shown().empty());
    }
    // One character is enough.
    window.typeMessage("x");
    EXPECT_TRUE(window.view->commitButton()->isEnabled());
    EXPECT_TRUE(window.view->commitAndPushButton()->isEnabled());
}

// A commit takes exactly the staged files the window shows. Whatever was staged or unstaged
// elsewhere since the last read (a terminal here) makes the window show the new list and ask
// again; nothing is committed until the user says so.
TEST(GitStatusViewTest, ACommitAsksAgainWhenTheIndexChangedElsewhere)
{
    struct Case {
        const char *name;
        std::function<void(GitFixture &, const QString &)> meanwhile;
        QStringList stagedAfter;  // the list shown when asked again
        QString committedContent; // a.txt as committed in the end
    };
    const std::vector<Case> cases = {
        {"another file staged",
         [](GitFixture &f, const QString &repo) { f.write("repo/b.txt", "b\n"); f.git(repo, {"add", "b.txt"}); },
         {"a.txt", "b.txt"}, "first\n"},
        {"the same file staged again with other content",
         [](GitFixture &f, const QString &repo) { f.write("repo/a.txt", "second\n"); f.git(repo, {"add", "a.txt"}); },
         {"a.txt"}, "second\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GitFixture fixture;
        const QString repo = fixture.makeRepository("repo");
        fixture.write("repo/a.txt", "first\n");
        fixture.git(repo, {"add", "a.txt"});
        auto &alerts = ScriptedAlertPresenter::installNew();
        Window window(repo);
        const QString head = git(fixture, repo, {"rev-parse", "HEAD"});
        c.meanwhile(fixture, repo);
        window.typeMessage("Add a");
        alerts.answer(1); // Cancel: nothing is committed, the new list stays shown.
        window.view->commitClicked();
        window.settle();
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.shown().back().title, "Staged Changes Changed");
        EXPECT_EQ(alerts.shown().back().buttons, (QStringList{"Commit", "Cancel"}));
        EXPECT_EQ(alerts.shown().back().defaultButton, 1);
        EXPECT_EQ(git(fixture, repo, {"rev-parse", "HEAD"}), head);
        EXPECT_EQ(window.rows(Section::staged), c.stagedAfter);
        EXPECT_EQ(window.view->commitMessageTextView()->toPlainText(), "Add a");

        // Committing now takes what the list shows, without another question.
        window.view->commitClicked();
        window.settle();
        EXPECT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(git(fixture, repo, {"log", "-1", "--format=%s"}), "Add a");
        EXPECT_EQ(git(fixture, repo, {"show", "HEAD:a.txt"}) + "\n", c.committedContent);
        EXPECT_EQ(git(fixture, repo, {"diff", "--cached", "--name-only"}), "");
    }

    // "Commit" in the question commits the new list at once.
    {
        GitFixture fixture;
        const QString repo = fixture.makeRepository("repo");
        fixture.write("repo/a.txt", "a\n");
        fixture.git(repo, {"add", "a.txt"});
        auto &alerts = ScriptedAlertPresenter::installNew();
        Window window(repo);
        fixture.write("repo/c.txt", "c\n");
        fixture.git(repo, {"add", "c.txt"});
        window.typeMessage("Add a and c");
        alerts.answer(0);
        window.view->commitClicked();
        ASSERT_TRUE(waitUntil([&] { return !window.view->isBusy() && alerts.shown().size() == 1u; }, 60000));
        window.settle();
        EXPECT_EQ(git(fixture, repo, {"show", "--name-only", "--format=", "HEAD"}), "a.txt\nc.txt");
    }

    // Everything unstaged elsewhere: nothing to commit, and the window says so.
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    fixture.git(repo, {"add", "a.txt"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    fixture.git(repo, {"reset", "-q"});
    window.typeMessage("Add a");
    window.view->commitClicked();
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Commit Failed");
    EXPECT_EQ(git(fixture, repo, {"log", "-1", "--format=%s"}), "Initial commit");
    EXPECT_TRUE(window.rows(Section::staged).isEmpty());
}

// Staging a file of a stopped merge that still has conflict markers asks first; Return answers
// Cancel. A file settled by hand is staged without a question.
TEST(GitStatusViewTest, StagingAFileWithConflictMarkersAsksFirst)
{
    ConflictSetup setup({"a.txt", "b.txt"});
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    writeFile(setup.file("b.txt"), "settled by hand\n");
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    const auto unmerged = [&] { return git(setup.fixture, setup.work, {"diff", "--name-only", "--diff-filter=U"}); };
    ASSERT_EQ(unmerged(), "a.txt\nb.txt");

    window.view->stageFile(window.entry(Section::unstaged, "a.txt"));
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Conflict Markers Remain");
    EXPECT_EQ(alerts.shown().back().buttons, (QStringList{"Cancel", "Stage"}));
    EXPECT_EQ(alerts.shown().back().defaultButton, 0);
    EXPECT_EQ(alerts.shown().back().parentWindow, window.view.get());
    EXPECT_EQ(unmerged(), "a.txt\nb.txt") << "nothing staged after Cancel";

    window.view->stageFile(window.entry(Section::unstaged, "b.txt"));
    window.settle();
    EXPECT_EQ(alerts.shown().size(), 1u) << "no markers, no question";
    EXPECT_EQ(unmerged(), "a.txt");

    alerts.answer(1);
    window.view->stageAllClicked();
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown().back().title, "Conflict Markers Remain");
    EXPECT_EQ(unmerged(), "");
    EXPECT_TRUE(git(setup.fixture, setup.work, {"show", ":a.txt"}).contains("<<<<<<<"));
}

// A Stage All that takes long shows itself with a Cancel button. Cancel, or closing the window,
// ends git while it holds the index (a clean filter that never finishes): the index is exactly
// as before, no lock is left behind and nothing is reported as failed.
TEST(GitStatusViewTest, CancelEndsALongStageAllAndLeavesTheIndexAsItWas)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/staged.txt", "staged\n");
    fixture.git(repo, {"add", "staged.txt"});
    fixture.write("repo/changed.txt", "not staged\n");
    const QString marker = holdStagingOfSlowBin(fixture, "repo");
    const QString index = repo + "/.git/index";
    const QByteArray indexBefore = readFile(index);
    auto &alerts = ScriptedAlertPresenter::installNew();

    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing the window" : "Cancel");
        QFile::remove(marker);
        Window window(repo);
        showWindow(window.view.get());
        ASSERT_TRUE(UserInput::activate(window.view.get()));
        UserInput::click(window.view->stageAllButton());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker) && window.view->bulkProgressRow()->isVisible(); }));
        EXPECT_TRUE(window.view->isBulkRunning());
        EXPECT_EQ(window.view->bulkProgressLabel()->text(), QStringLiteral("Staging all changes\u2026"));
        EXPECT_FALSE(window.view->stageAllButton()->isEnabled()) << "one run at a time";
        EXPECT_TRUE(QFileInfo::exists(index + ".lock")) << "git holds the index while the filter runs";
        if (byClosing) {
            // The window goes at once; the git it cancelled ends right after, letting go of the index.
            window.view.reset();
            EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(index + ".lock"); }));
        } else {
            UserInput::click(window.view->bulkCancelButton());
            window.settle();
            EXPECT_FALSE(window.view->isBulkRunning());
            EXPECT_FALSE(window.view->bulkProgressRow()->isVisible());
            EXPECT_TRUE(window.view->stageAllButton()->isEnabled());
            EXPECT_EQ(window.rows(Section::staged), QStringList{"staged.txt"});
        }
        EXPECT_FALSE(QFileInfo::exists(index + ".lock"));
        EXPECT_EQ(readFile(index), indexBefore);
        EXPECT_EQ(git(fixture, repo, {"diff", "--cached", "--name-only"}), "staged.txt");
        EXPECT_TRUE(alerts.shown().empty());
    }

    // Without the filter holding it, the same button stages everything and the row never stays.
    fixture.git(repo, {"config", "filter.slow.clean", "cat"});
    Window window(repo);
    showWindow(window.view.get());
    ASSERT_TRUE(UserInput::activate(window.view.get()));
    UserInput::click(window.view->stageAllButton());
    window.settle();
    EXPECT_FALSE(window.view->bulkProgressRow()->isVisible());
    EXPECT_EQ(git(fixture, repo, {"diff", "--cached", "--name-only"}), ".gitattributes\nchanged.txt\nslow.bin\nstaged.txt");
    EXPECT_TRUE(alerts.shown().empty());
}

// A git killed mid-command leaves its index.lock, and every stage, commit and discard here then
// fails on it: the failure alert offers to remove it, which makes the next try work.
TEST(GitStatusViewTest, ALockAKilledGitLeftCanBeRemovedFromTheFailureAlert)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/new.txt", "new\n");
    const QString marker = holdStagingOfSlowBin(fixture, "repo");
    const QString lock = repo + "/.git/index.lock";
    {
        QProcess killed;
        killed.setWorkingDirectory(repo);
        killed.start("git", {"add", "slow.bin"});
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
        ASSERT_TRUE(QFileInfo::exists(lock));
        killed.kill();
        ASSERT_TRUE(killed.waitForFinished(10000));
        // The filter git had started outlives it; it is no git and holds no lock.
        ASSERT_TRUE(waitUntil([&] { return readFile(marker).trimmed().toInt() > 0; }));
        ::kill(pid_t(readFile(marker).trimmed().toInt()), SIGKILL);
    }
    fixture.write("repo/.gitattributes", "");
    fixture.git(repo, {"config", "--unset", "filter.slow.clean"});
    ASSERT_TRUE(QFileInfo::exists(lock)) << "the killed git left its lock";

    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    showWindow(window.view.get());
    ASSERT_TRUE(UserInput::activate(window.view.get()));
    alerts.answer(0); // Remove Lock
    UserInput::click(window.view->stageAllButton());
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty(); }));
    EXPECT_EQ(alerts.shown().back().title, "Stage all Failed");
    ASSERT_EQ(alerts.shown().back().buttons, (QStringList{"Remove Lock", "OK"}));
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(lock); }));
    EXPECT_EQ(alerts.shown().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return window.view->successMessageLabel()->text() == "Removed the lock file; try again."; }));
    window.settle();
    UserInput::click(window.view->stageAllButton());
    window.settle();
    EXPECT_EQ(window.rows(Section::staged), (QStringList{".gitattributes", "new.txt", "slow.bin"}));
    EXPECT_EQ(alerts.shown().size(), 1u);
}

// "Amend Last Commit" fills in HEAD's whole message; Amend replaces HEAD with the staged
// changes and the edited message; turning it off gives back what was typed.
TEST(GitStatusViewTest, AmendLastCommitReplacesHead)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.write("repo/a.txt", "a\n");
    fixture.commitAll(repo, "Subject line\n\nBody kept.");
    const QString parent = git(fixture, repo, {"rev-parse", "HEAD~1"});
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(repo);
    window.typeMessage("typed before");
    window.view->amendCheckBox()->setChecked(true);
    window.settle();
    EXPECT_EQ(window.view->commitMessageTextView()->toPlainText(), "Subject line\n\nBody kept.");
    EXPECT_EQ(window.view->commitButton()->text(), "Amend");
    EXPECT_TRUE(window.view->commitButton()->isEnabled()) << "the message alone may change";
    EXPECT_FALSE(window.view->commitAndPushButton()->isEnabled());
    window.view->amendCheckBox()->setChecked(false);
    EXPECT_EQ(window.view->commitMessageTextView()->toPlainText(), "typed before");

    fixture.write("repo/b.txt", "b\n");
    fixture.git(repo, {"add", "b.txt"});
    window.refresh();
    window.view->amendCheckBox()->setChecked(true);
    window.settle();
    window.typeMessage("Subject line\n\nBody kept, and b.");
    window.view->commitClicked();
    window.settle();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(git(fixture, repo, {"rev-parse", "HEAD~1"}), parent) << "replaced, not added on top";
    EXPECT_EQ(git(fixture, repo, {"log", "-1", "--format=%B"}), "Subject line\n\nBody kept, and b.");
    EXPECT_EQ(git(fixture, repo, {"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt");
    EXPECT_FALSE(window.view->amendCheckBox()->isChecked());
    EXPECT_EQ(window.view->successMessageLabel()->text(), "Amended the last commit");

    // Nothing to amend before the first commit.
    const QString empty = fixture.makeRepository("empty", false);
    Window unborn(empty);
    unborn.view->amendCheckBox()->setChecked(true);
    unborn.settle();
    EXPECT_FALSE(unborn.view->amendCheckBox()->isChecked());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Amend Failed");
}

// A merge or rebase started elsewhere (a terminal here) can be finished or abandoned from the
// window: it says which operation is under way and offers Resolve Conflicts, Continue and Abort.
TEST(GitStatusViewTest, AMergeOrRebaseInProgressCanBeContinuedOrAborted)
{
    ConflictSetup setup;
    const QString ours = setup.head();
    setup.fixture.git(setup.work, {"merge", "theirs"}, true);
    auto &alerts = ScriptedAlertPresenter::installNew();
    Window window(setup.work);
    EXPECT_FALSE(window.view->operationBar()->isHidden());
    EXPECT_EQ(window.view->operationLabel()->text(), QStringLiteral("Merging \u2026"));

    // Continue while a file is unmerged names it and runs nothing.
    window.view->continueOperationClicked();
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown().back().title, "Conflicts Remaining");
    EXPECT_TRUE(alerts.shown().back().message.contains("a.txt"));
    EXPECT_EQ(setup.head(), ours);

    writeFile(setup.file("a.txt"), "settled\n");
    setup.fixture.git(setup.work, {"add", "a.txt"});
    window.view->continueOperationClicked();
    window.settle();
    EXPECT_EQ(setup.headParents().size(), 2);
    EXPECT_EQ(window.view->successMessageLabel()->text(), "The merge was completed.");
    EXPECT_TRUE(window.view->operationBar()->isHidden());

    // A rebase stopped on conflicts: Abort asks (Return answers Cancel), then restores the branch.
    setup.fixture.git(setup.work, {"reset", "-q", "--hard", ours});
    setup.fixture.git(setup.work, {"rebase", "theirs"}, true);
    ASSERT_TRUE(setup.rebaseInProgress());
    window.refresh();
    EXPECT_EQ(window.view->operationLabel()->text(), QStringLiteral("Rebasing \u2026"));
    window.view->abortOperationClicked();
    window.settle();
    EXPECT_EQ(alerts.shown().back().title, "Abort Operation");
    EXPECT_EQ(alerts.shown().back().defaultButton, 1);
    EXPECT_FALSE(setup.rebaseInProgress());
    EXPECT_EQ(setup.head(), ours);
    EXPECT_TRUE(window.view->operationBar()->isHidden());
}

} // namespace

// Two names that decode to the same text, and one with a line break: each row shows its own name
// on one line, and its button stages that file alone.
TEST(GitStatusViewTest, RowsOfLookAlikeNamesActOnTheirOwnFile)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    const QByteArray base = QFile::encodeName(repo) + '/';
    for (const QByteArray &name : {QByteArray("bad\xff.txt"), QByteArray("bad\xef\xbf\xbd.txt"), QByteArray("a\nb")}) {
        FILE *out = fopen((base + name).constData(), "w");
        ASSERT_TRUE(out);
        fclose(out);
    }
    Window window(repo);
    EXPECT_EQ(window.rows(Section::untracked),
              (QStringList{QString::fromUtf8("a\xe2\x86\xb5" "b"), QString::fromUtf8("bad\xef\xbf\xbd.txt"), "bad\\xFF.txt"}));
    QTreeWidgetItem *invalid = window.view->fileItem(Section::untracked, "bad\\xFF.txt");
    ASSERT_TRUE(invalid);
    window.view->handleRowAction(invalid);
    window.settle();
    EXPECT_EQ(fixture.gitBytes(repo, {"diff", "--cached", "--name-only", "-z"}), QByteArray("bad\xff.txt") + '\0');
    EXPECT_EQ(window.rows(Section::staged), QStringList{"bad\\xFF.txt"});

    // Deleting an untracked file (for good) removes that file, never its look-alike.
    fixture.git(repo, {"reset", "-q"});
    window.refresh();
    auto &alerts = ScriptedAlertPresenter::installNew();
    alerts.answer(0); // "Delete"
    window.view->deleteFile(window.entry(Section::untracked, "bad\\xFF.txt"));
    window.settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(alerts.shown().back().message.contains("bad\\xFF.txt")) << alerts.shown().back().message.toStdString();
    EXPECT_EQ(window.rows(Section::untracked), (QStringList{QString::fromUtf8("a\xe2\x86\xb5" "b"), QString::fromUtf8("bad\xef\xbf\xbd.txt")}));
    struct stat info;
    EXPECT_NE(::lstat((base + "bad\xff.txt").constData(), &info), 0);
    EXPECT_EQ(::lstat((base + "bad\xef\xbf\xbd.txt").constData(), &info), 0) << "the look-alike is still there";
    for (const QByteArray &name : {QByteArray("bad\xef\xbf\xbd.txt"), QByteArray("a\nb")})
        ::unlink((base + name).constData());
}

namespace {

// The Git Changes window asks the same question as the panel about a folder that is a
// repository of its own, for one file and for Stage All: Cancel leaves the index as it was, "Add
// as Submodule" records it and Stage All then stages the rest.
TEST(GitStatusViewTest, StagingANestedRepositoryAsksToAddItAsASubmodule)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository("repo");
    fixture.makeRepository("repo/lib");
    fixture.write("repo/notes.txt", "notes\n");
    Window window(repo);
    auto &alerts = ScriptedAlertPresenter::installNew();
    const QString before = git(fixture, repo, {"ls-files", "-s"});
    // Stage the folder: Cancel. Stage All: Cancel.
    alerts.answer(1);
    alerts.answer(1);
    window.view->stageFile(window.entry(Section::untracked, "lib/"));
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 1 && !window.view->isBusy(); }, 60000));
    EXPECT_EQ(alerts.shown().back().title, "'lib' Is Another Git Repository");
    EXPECT_EQ(alerts.shown().back().buttons, (QStringList{"Add as Submodule", "Cancel"}));
    EXPECT_EQ(alerts.shown().back().defaultButton, 1);
    window.view->stageAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 2 && !window.view->isBusy(); }, 60000));
    EXPECT_EQ(alerts.shown().back().title, "'lib' Is Another Git Repository");
    EXPECT_EQ(git(fixture, repo, {"ls-files", "-s"}), before);

    alerts.answer(0);
    window.view->stageAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return window.view->stagedFiles().size() == 3 && !window.view->isBusy(); }, 60000));
    EXPECT_EQ(alerts.shown().size(), 3u);
    EXPECT_EQ(git(fixture, repo, {"status", "--porcelain"}), "A  .gitmodules\nA  lib\nA  notes.txt");
    EXPECT_EQ(git(fixture, repo, {"config", "-f", ".gitmodules", "--get", "submodule.lib.url"}), "./lib");
}

} // namespace
