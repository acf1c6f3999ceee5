#include "PaneTestFixture.h"
#include "filesystem/FileSystemModel.h"
#include "filesystem/FolderLister.h"

#include "git/GitIconOverlayManager.h"
#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "panes/PaneContextMenu.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneGitCommands.h"
#include "panes/PaneColumnView.h"
#include "panes/FileIconItem.h"
#include "panes/PaneGitDecorations.h"
#include "panes/PaneIconView.h"
#include "panes/PaneItemModel.h"
#include "platform/NativePath.h"

#include "support/GitFixture.h"
#include "support/TestFiles.h"
#include "support/WorkGate.h"

#include <QAction>
#include <QFile>
#include <QItemSelection>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include <sys/stat.h>

namespace {

TEST(PaneGitLabelTest, LabelText)
{
    GitRepositoryStatus both;
    both.currentBranch = QStringLiteral("main");
    both.stagedCount = 2;
    both.modifiedCount = 1;
    GitRepositoryStatus detached;
    detached.untrackedCount = 3;
    const std::pair<std::optional<GitRepositoryStatus>, const char *> cases[] = {
        {both, " main [+2 ~1]"},
        {detached, " detached [?3]"},
        {GitRepositoryStatus{QStringLiteral("dev")}, " dev"},
        {std::nullopt, " unknown"},
    };
    for (const auto &[status, text] : cases)
        EXPECT_EQ(PaneGitDecorations::statusLabelText(status).toStdString(), text);
    EXPECT_EQ(PaneGitDecorations::statusLabelText(detached, QStringLiteral("trunk")), " trunk [?3]");
}

// A repository without commits is on the branch its HEAD names, not detached.
TEST(PaneGitLabelTest, ARepositoryWithoutCommitsNamesItsBranch)
{
    GitFixture fixture;
    const QString fresh = fixture.makeRepository(QStringLiteral("fresh"), false);
    fixture.git(fresh, {"symbolic-ref", "HEAD", "refs/heads/trunk"});
    EXPECT_EQ(PaneGitDecorations::headBranchName(fresh + "/.git"), QStringLiteral("trunk"));
    const QString made = fixture.makeRepository(QStringLiteral("made"));
    fixture.git(made, {"checkout", "-q", "--detach"});
    EXPECT_EQ(PaneGitDecorations::headBranchName(made + "/.git"), std::nullopt);
    EXPECT_EQ(PaneGitDecorations::headBranchName(fixture.path("nowhere")), std::nullopt);
}

// A .gitignore line names exactly its item: anchored at the root, pattern characters escaped,
// folders marked as folders; a name with a line break cannot be written at all.
TEST(PaneGitIgnoreTest, EntriesAndAppending)
{
    const struct {
        QByteArray relative;
        bool folder;
        std::optional<QByteArray> entry;
    } cases[] = {
        {"name.txt", false, "/name.txt"},
        {"sub/build", true, "/sub/build/"},
        {"*.c", false, "/\\*.c"},
        {"a?[b]\\c", false, "/a\\?\\[b]\\\\c"},
        {"#notes", false, "/#notes"},
        {"!keep", false, "/!keep"},
        {"trailing  ", false, "/trailing\\ \\ "},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", false, "/caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt"},
        {"bad\xff.txt", false, "/bad\xff.txt"}, // not UTF-8: the bytes themselves
        {"two\nlines", false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PaneGitCommands::gitignoreEntry(c.relative, c.folder), c.entry) << c.relative.constData();

    const QList<QByteArray> entries{"/a", "/b/"};
    EXPECT_EQ(PaneGitCommands::appendedGitignore({}, entries), QByteArray("/a\n/b/\n"));
    EXPECT_EQ(PaneGitCommands::appendedGitignore("*.o", entries), QByteArray("*.o\n/a\n/b/\n"));
    // Bytes already there stay as they are, valid UTF-8 or not.
    EXPECT_EQ(PaneGitCommands::appendedGitignore("x\xff\n", {QByteArray("/a")}), QByteArray("x\xff\n/a\n"));
}

class PaneGitTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        repo = fixture.makeRepository(at("repo"));
    }

    void select(const QStringList &names)
    {
        const PaneItemModel *model = pane->itemModel();
        QItemSelection selection;
        for (const QString &name : names) {
            const int row = model->rowOf(url(repo + QLatin1Char('/') + name));
            ASSERT_GE(row, 0) << qPrintable(name);
            selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
        }
        pane->tableView()->selectionModel()->select(selection,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_EQ(pane->selectionManager().selectedCount(), names.size());
    }

    QPushButton *label() const { return pane->view()->findChild<QPushButton *>(QStringLiteral("pane.gitStatusLabel")); }

    bool labelReads(const QString &text)
    {
        return waitUntil([&] { return label() && label()->text() == text && label()->isVisible(); });
    }

    // The alerts shown so far, as "title: message".
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const AlertPresenter::Alert &alert : alerts->shown())
            texts.append(alert.title + QStringLiteral(": ") + alert.message);
        return texts;
    }

    bool alertShown(const QString &title)
    {
        return waitUntil([&] {
            for (const AlertPresenter::Alert &alert : alerts->shown())
                if (alert.title == title)
                    return true;
            return false;
        });
    }

    // The repository's status as `git status --porcelain=v1 -z` gives it: each path's two
    // status letters, by the path's bytes.
    QMap<QByteArray, QByteArray> gitStatusLetters() const
    {
        QMap<QByteArray, QByteArray> letters;
        const QByteArray output = fixture.gitBytes(repo, {"status", "--porcelain=v1", "-z"});
        for (const QByteArray &record : output.split('\0')) {
            if (record.size() > 3)
                letters.insert(record.mid(3), record.left(2));
        }
        return letters;
    }

    // A file's name as bytes and the name of the mark on its row.
    using Marks = std::map<std::string, std::string>;

    static std::string markName(const std::optional<GitFileStatus> &status)
    {
        if (!status)
            return "none";
        static const char *const names[] = {"unmodified", "modified",  "added",   "deleted",    "renamed",
                                            "copied",     "untracked", "ignored", "conflicted", "typeChanged"};
        return names[int(status->kind())];
    }

    // The mark each file row shows, by the file's name as bytes (folders left aside).
    Marks shownMarks() const { return marksOf(pane->displayedItems()); }

    static Marks marksOf(const QList<FileItem> &items)
    {
        Marks marks;
        for (const FileItem &item : items) {
            if (!item.isDirectory)
                marks[item.nativeName().toStdString()] = markName(item.gitStatus);
        }
        return marks;
    }

    // The marks the file rows shown should carry by git's status letters: the index's side
    // when it has a change, else the working tree's; a file git does not name is unmodified,
    // or unmarked when hidden.
    Marks marksBy(const QMap<QByteArray, QByteArray> &letters) const
    {
        const auto kind = [](char letter) -> GitFileStatus {
            switch (letter) {
            case 'M': return GitFileStatus::modified();
            case 'A': return GitFileStatus::added();
            case 'D': return GitFileStatus::deleted();
            case 'T': return GitFileStatus::typeChanged();
            case '?': return GitFileStatus::untracked();
            default: return GitFileStatus::unmodified();
            }
        };
        Marks marks;
        for (const FileItem &item : pane->displayedItems()) {
            if (item.isDirectory)
                continue;
            const auto found = letters.constFind(item.nativeName());
            std::optional<GitFileStatus> status;
            if (found != letters.cend())
                status = kind(found->at(0) == ' ' || found->at(0) == '?' ? found->at(1) : found->at(0));
            else if (!item.isHidden)
                status = GitFileStatus::unmodified();
            marks[item.nativeName().toStdString()] = markName(status);
        }
        return marks;
    }

    // Reads the shown folder's status afresh, as a change in the Git folder makes the model do.
    void readStatusAgain() const
    {
        const GitRepositoryPtr repository = pane->fileSystemModel().gitRepository();
        ASSERT_TRUE(repository);
        GitStatusManager::shared().invalidateCache(*repository);
        pane->fileSystemModel().updateGitStatusForItems();
        pane->fileSystemModel().waitForGitStatus();
    }

    // Waits until the list is settled and its file rows carry the marks git's own status gives.
    bool rowsShowGitsMarks()
    {
        return waitUntil([this] { return !pane->isListing() && shownMarks() == marksBy(gitStatusLetters()); });
    }

    // Holds the pane's listings of kind `held` at `gate`, closed, until the test opens it.
    void holdListings(WorkGate &gate, FolderLister::Kind held) const
    {
        pane->folderLister().setHandBackGateForTesting([passage = gate.passage(), held](FolderLister::Kind kind) {
            if (kind == held)
                passage();
        });
        gate.close();
    }

    void put(const QString &name, const QByteArray &content) const { fixture.write(repo + QLatin1Char('/') + name, content); }
    QByteArray read(const QString &name) const { return readFile(repo + QLatin1Char('/') + name); }

    GitFixture fixture;
    QString repo;
};

TEST_F(PaneGitTest, ARepositoryFolderShowsBadgesAndTheGitLabel)
{
    write(at("repo/new.txt"), 3);
    ASSERT_TRUE(show(repo));
    // The status arrives after the listing and brings the items again.
    ASSERT_TRUE(waitUntil([this] {
        for (const FileItem &item : pane->displayedItems())
            if (item.name == QLatin1String("new.txt") && item.gitStatus == GitFileStatus::untracked())
                return true;
        return false;
    }));
    ASSERT_TRUE(labelReads(QStringLiteral(" main [?1]")));
    EXPECT_TRUE(pane->actionToolbar()->isVisible());
    EXPECT_TRUE(pane->view()->findChild<QToolButton *>(QStringLiteral("pane.git.checkmark.circle"))->isVisible());
    EXPECT_FALSE(pane->view()->findChild<QToolButton *>(QStringLiteral("pane.git.plus.rectangle.on.folder"))->isVisible());

    const FileItem item = pane->displayedItems().at(pane->itemModel()->rowOf(url(at("repo/new.txt"))));
    const QIcon shown = pane->itemModel()->index(pane->itemModel()->rowOf(url(at("repo/new.txt"))), 0)
                            .data(Qt::DecorationRole)
                            .value<QIcon>();
    EXPECT_NE(shown.cacheKey(), item.icon.cacheKey()) << "the icon carries a badge";
    GitIconOverlayManager::shared().setOverlaysEnabled(false);
    const QIcon plain = pane->itemModel()->index(pane->itemModel()->rowOf(url(at("repo/new.txt"))), 0)
                            .data(Qt::DecorationRole)
                            .value<QIcon>();
    EXPECT_EQ(plain.cacheKey(), item.icon.cacheKey());
    GitIconOverlayManager::shared().setOverlaysEnabled(true);

    // Outside a repository: only clone and initialise.
    write(at("plain/x.txt"));
    ASSERT_TRUE(show(at("plain")));
    EXPECT_TRUE(waitUntil([this] { return !label()->isVisible(); }));
    EXPECT_TRUE(pane->view()->findChild<QToolButton *>(QStringLiteral("pane.git.plus.rectangle.on.folder"))->isVisible());
    EXPECT_FALSE(pane->view()->findChild<QToolButton *>(QStringLiteral("pane.git.checkmark.circle"))->isVisible());
}

// Before the first commit the label names the branch HEAD is on, not "detached".
TEST_F(PaneGitTest, ARepositoryWithoutCommitsShowsItsBranch)
{
    const QString fresh = fixture.makeRepository(at("fresh"), false);
    fixture.git(fresh, {"symbolic-ref", "HEAD", "refs/heads/trunk"});
    write(at("fresh/new.txt"), 3);
    ASSERT_TRUE(show(fresh));
    EXPECT_TRUE(labelReads(QStringLiteral(" trunk [?1]"))) << label()->text().toStdString();
}

// The label counts staged, modified and untracked files, and follows the pane's own file
// operations at once, not after the status cache has expired.
TEST_F(PaneGitTest, TheLabelFollowsTheFoldersChanges)
{
    put("a.txt", "a\n");
    put("b.txt", "b\n");
    put("c.txt", "c\n");
    fixture.commitAll(repo, "Three files");
    put("a.txt", "a changed\n");
    put("b.txt", "b changed\n");
    fixture.git(repo, {"add", "a.txt", "b.txt"});
    put("c.txt", "c changed\n");
    ASSERT_TRUE(show(repo));
    ASSERT_TRUE(labelReads(QStringLiteral(" main [+2 ~1]")));

    select({QStringLiteral("c.txt")});
    pane->fileCommands().handleDuplicate();
    EXPECT_TRUE(labelReads(QStringLiteral(" main [+2 ~1 ?1]"))) << label()->text().toStdString();

    // A Git action of the pane: staging the copy.
    ASSERT_TRUE(waitUntil([this] { return pane->itemModel()->rowOf(url(repo + "/c copy.txt")) >= 0; }));
    select({QStringLiteral("c copy.txt")});
    pane->gitCommands().handleGitStage();
    EXPECT_TRUE(labelReads(QStringLiteral(" main [+3 ~1]"))) << label()->text().toStdString();
}

// Which Git entries of the item menu can be chosen, by what the selection holds.
TEST_F(PaneGitTest, TheItemMenusGitEntriesFollowTheSelectionsChanges)
{
    put(".gitignore", "*.log\n");
    put("modified.txt", "one\n");
    put("staged.txt", "one\n");
    put("caf\u00e9.txt", "one\n");
    fixture.commitAll(repo, "Files");
    put("modified.txt", "two\n");
    put("staged.txt", "two\n");
    fixture.git(repo, {"add", "staged.txt"});
    put("caf\u00e9.txt", "two\n");
    put("untracked.txt", "new\n");
    put("build.log", "ignored\n");
    pane->setShowHiddenFiles(true);
    ASSERT_TRUE(show(repo));
    // The menus follow the folder's status read, as its badges do.
    pane->fileSystemModel().waitForGitStatus();

    const QStringList entries{"Stage", "Stage Changes", "Unstage", "Unstage Changes", "Discard Changes", "View Diff",
                              "View History"};
    const struct {
        QStringList selection;
        // Per entry: "on", "off" or "-" (not in the menu).
        QStringList expected;
    } cases[] = {
        {{"modified.txt"}, {"on", "on", "off", "-", "on", "on", "on"}},
        {{"untracked.txt"}, {"on", "on", "off", "-", "on", "on", "on"}},
        {{"build.log"}, {"off", "-", "off", "-", "off", "off", "on"}},
        {{"staged.txt"}, {"off", "-", "on", "on", "off", "on", "on"}},
        {{"modified.txt", "untracked.txt"}, {"on", "-", "off", "-", "on", "off", "off"}},
        {{"caf\u00e9.txt"}, {"on", "on", "off", "-", "on", "on", "on"}},
        {{"README.md"}, {"off", "-", "off", "-", "off", "off", "on"}},
    };
    for (const auto &c : cases) {
        select(c.selection);
        const std::unique_ptr<QMenu> menu =
            PaneContextMenu::build(pane->fileCommands().menuState(PaneContextMenu::Menu::item), pane->fileCommands());
        QMenu *git = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Git"))
                git = action->menu();
        ASSERT_TRUE(git);
        QStringList states;
        for (const QString &entry : entries) {
            QString state = QStringLiteral("-");
            for (QAction *action : git->actions())
                if (action->text() == entry)
                    state = action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
            states.append(state);
        }
        EXPECT_EQ(states, c.expected) << c.selection.join(", ").toStdString();
    }
}

// Discard restores exactly the selected file: a name with pattern characters names itself only.
// The listing is held once, as the items shown and the few the filters leave out: hidden
// items get their marks while left out, and switching them on or off, or sorting anew, keeps
// the selection and every item's mark.
TEST_F(PaneGitTest, HiddenItemsKeepTheirMarksAndTheSelectionWhileSwitchedOnAndOff)
{
    put("a.txt", "a\n");
    put("b.txt", "b\n");
    put(".tracked", "one\n");
    fixture.commitAll(repo, "Files");
    put(".tracked", "two\n");
    put(".env", "new\n");
    put("b.txt", "changed\n");
    pane->setShowHiddenFiles(false);
    ASSERT_TRUE(show(repo));
    pane->fileSystemModel().waitForGitStatus();
    const auto statusOf = [this](const QString &name) -> std::optional<GitFileStatus> {
        for (const FileItem &item : pane->displayedItems())
            if (item.name == name)
                return item.gitStatus;
        return GitFileStatus::ignored(); // not shown
    };
    ASSERT_TRUE(waitUntil([&] { return statusOf("b.txt") == GitFileStatus::modified(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->hiddenByFilters(), 3); // .git, .env, .tracked

    click(pane->tableView()->viewport(), rowCenter(rowOf(repo + "/b.txt")));
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    const auto selectedNames = [this] {
        QStringList result;
        for (const FileItem &item : pane->selectionManager().selectedItems())
            result.append(item.name);
        for (const QModelIndex &row : pane->tableView()->selectionModel()->selectedRows())
            result.append(QStringLiteral("row:") + pane->itemModel()->itemAt(row.row())->name);
        return result;
    };
    const QStringList selected{"b.txt", "row:b.txt"};
    ASSERT_EQ(selectedNames(), selected);

    const struct {
        const char *step;
        std::function<void()> act;
        bool hiddenShown;
    } steps[] = {
        {"shown", [this] { pane->fileCommands().handleToggleHiddenFiles(); }, true},
        {"sorted anew", [this] { clickHeader(PaneItemModel::NameColumn); }, true},
        {"hidden again", [this] { pane->fileCommands().handleToggleHiddenFiles(); }, false},
        {"sorted while hidden", [this] { clickHeader(PaneItemModel::NameColumn); }, false},
        {"shown again", [this] { pane->fileCommands().handleToggleHiddenFiles(); }, true},
    };
    for (const auto &step : steps) {
        step.act();
        // The folder is listed again, its status read and merged, and the items shown anew.
        ASSERT_TRUE(settle()) << step.step;
        pane->fileSystemModel().waitForGitStatus();
        ASSERT_TRUE(waitUntil([&] { return !pane->isListing() && statusOf("a.txt") == GitFileStatus::unmodified(); }))
            << step.step;
        EXPECT_EQ(names().contains(".env"), step.hiddenShown) << step.step;
        EXPECT_EQ(selectedNames(), selected) << step.step;
        EXPECT_EQ(statusOf("b.txt"), GitFileStatus::modified()) << step.step;
        EXPECT_EQ(statusOf("a.txt"), GitFileStatus::unmodified()) << step.step;
        if (step.hiddenShown) {
            EXPECT_EQ(statusOf(".env"), GitFileStatus::untracked()) << step.step;
            EXPECT_EQ(statusOf(".tracked"), GitFileStatus::modified()) << step.step;
            EXPECT_EQ(pane->hiddenByFilters(), 0) << step.step;
        } else {
            EXPECT_EQ(pane->hiddenByFilters(), 3) << step.step;
        }
        // The model's items are the pane's own list, not a second copy of the folder.
        EXPECT_EQ(pane->fileSystemModel().listing().items.constData(), pane->displayedItems().constData()) << step.step;
        EXPECT_EQ(pane->fileSystemModel().items().size(), names().size() + pane->hiddenByFilters()) << step.step;
    }
}

// Two status changes in quick succession: the second is merged while the pane still filters
// the items of the first. The rows end with the second's marks, as git gives them.
TEST_F(PaneGitTest, TheRowsEndWithTheNewestOfTwoQuickStatusChanges)
{
    const QString accented = QString::fromUtf8("\xc3\xa9t\xc3\xa9 .txt");
    put("a.txt", "a\n");
    put(accented, "e\n");
    fixture.commitAll(repo, "Files");
    put("a.txt", "a changed\n");
    put("new.txt", "new\n");
    put(accented + QStringLiteral(".new"), "new\n");
    ASSERT_TRUE(show(repo));
    ASSERT_TRUE(rowsShowGitsMarks());

    WorkGate refilters;
    holdListings(refilters, FolderLister::Kind::refilter);
    fixture.git(repo, {"add", "new.txt"});
    readStatusAgain();
    // The first merge's refilter is held with the marks it started from.
    ASSERT_TRUE(refilters.waitForArrivals(1));
    fixture.git(repo, {"add", "a.txt", accented + QStringLiteral(".new")});
    readStatusAgain();
    QCoreApplication::processEvents();
    refilters.open();
    ASSERT_TRUE(settle());

    const Marks expected = marksBy(gitStatusLetters());
    EXPECT_EQ(expected.at("new.txt"), "added");
    EXPECT_EQ(expected.at((accented + QStringLiteral(".new")).toStdString()), "added");
    EXPECT_EQ(shownMarks(), expected);
    // The rows are the model's items again, not a copy beside them.
    EXPECT_EQ(pane->fileSystemModel().listing().items.constData(), pane->displayedItems().constData());
}

// A status read that changes no mark leaves the items as they were: a refilter running
// meanwhile is shown, not started again.
TEST_F(PaneGitTest, AReadThatChangesNoMarkLetsARunningRefilterThrough)
{
    put("a.txt", "a\n");
    fixture.commitAll(repo, "Files");
    put("a.txt", "a changed\n");
    ASSERT_TRUE(show(repo));
    ASSERT_TRUE(rowsShowGitsMarks());

    WorkGate refilters;
    holdListings(refilters, FolderLister::Kind::refilter);
    readStatusAgain();
    ASSERT_TRUE(refilters.waitForArrivals(1));
    readStatusAgain();
    QCoreApplication::processEvents();
    refilters.open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(refilters.arrivals(), 1);
    EXPECT_EQ(shownMarks(), marksBy(gitStatusLetters()));
    EXPECT_EQ(pane->fileSystemModel().listing().items.constData(), pane->displayedItems().constData());
}

// A status merged while a refresh lists the folder is not lost: the model's items keep it
// through the new listing, and the rows show it once the next read ends.
TEST_F(PaneGitTest, AStatusMergedWhileARefreshRunsIsKept)
{
    put("a.txt", "a\n");
    fixture.commitAll(repo, "Files");
    put("u1.txt", "new\n");
    ASSERT_TRUE(show(repo));
    ASSERT_TRUE(rowsShowGitsMarks());

    WorkGate refreshes;
    holdListings(refreshes, FolderLister::Kind::refresh);
    pane->refresh();
    ASSERT_TRUE(refreshes.waitForArrivals(1));
    fixture.git(repo, {"add", "u1.txt"});
    readStatusAgain();
    pane->fileSystemModel().waitForGitStatus();
    WorkGate reads;
    pane->fileSystemModel().setStatusReadGateForTesting(reads.passage());
    reads.close();
    refreshes.open();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(reads.waitForArrivals(1));
    EXPECT_EQ(marksOf(pane->fileSystemModel().listing().items), marksBy(gitStatusLetters()));
    EXPECT_EQ(marksBy(gitStatusLetters()).at("u1.txt"), "added");
    reads.open();
    EXPECT_TRUE(rowsShowGitsMarks());
}

// Sorting, showing or hiding hidden files and Refresh list the folder again: while its new
// status is read the rows keep their marks, and they take the new ones when it is merged.
TEST_F(PaneGitTest, RowsKeepTheirMarksWhileTheFolderIsListedAgain)
{
    put("a.txt", "a\n");
    put(".tracked", "t\n");
    fixture.commitAll(repo, "Files");
    put("a.txt", "a changed\n");
    put(".tracked", "t changed\n");
    for (const char *name : {"u1.txt", "u2.txt", ".u3", "u4.txt", "\xc3\xbc" "5.txt"})
        put(QString::fromUtf8(name), "new\n");
    pane->setShowHiddenFiles(false);
    ASSERT_TRUE(show(repo));
    ASSERT_TRUE(rowsShowGitsMarks());

    WorkGate reads;
    pane->fileSystemModel().setStatusReadGateForTesting(reads.passage());
    const struct {
        const char *step;
        const char *staged; // untracked until then: its mark changes with the new status
        std::function<void()> act;
    } steps[] = {
        {"sorted", "u1.txt", [this] { clickHeader(PaneItemModel::NameColumn); }},
        {"hidden shown", ".u3", [this] { pane->fileCommands().handleToggleHiddenFiles(); }},
        {"refreshed", "u2.txt", [this] { pane->refresh(); }},
        {"sorted with hidden shown", "\xc3\xbc" "5.txt", [this] { clickHeader(PaneItemModel::NameColumn); }},
        {"hidden again", "u4.txt", [this] { pane->fileCommands().handleToggleHiddenFiles(); }},
    };
    for (const auto &step : steps) {
        // Reads already under way end first; the ones from now on wait at the gate.
        pane->fileSystemModel().waitForGitStatus();
        reads.close();
        const int arrived = reads.arrivals();
        const QMap<QByteArray, QByteArray> before = gitStatusLetters();
        fixture.git(repo, {"add", "--", QString::fromUtf8(step.staged)});
        step.act();
        ASSERT_TRUE(settle()) << step.step;
        // The new listing is shown; its status read waits.
        ASSERT_TRUE(reads.waitForArrivals(arrived + 1)) << step.step;
        EXPECT_EQ(shownMarks(), marksBy(before)) << step.step;
        EXPECT_NE(marksBy(before), marksBy(gitStatusLetters())) << step.step;
        reads.open();
        EXPECT_TRUE(rowsShowGitsMarks())
            << step.step;
    }
    EXPECT_FALSE(shownMarks().count(".tracked"));
    EXPECT_EQ(shownMarks().at("a.txt"), "modified");
}

// The icon view and the column view's first column draw the pane's rows with the marks git's
// status gives them through the same steps: sorting, hidden files shown and hidden, Refresh, a
// second status merged while the first one's refilter runs, and Back. A tile carries its badge
// on the item's own icon, a hidden one not dimmed; the column view draws the list's icons.
TEST_F(PaneGitTest, TheIconAndColumnViewsShowTheRowsMarksThroughTheSameSteps)
{
    put("a.txt", "a\n");
    put(".tracked", "t\n");
    put("sub/inside.txt", "i\n");
    fixture.commitAll(repo, "Files");
    put("a.txt", "a changed\n");
    put(".tracked", "t changed\n");
    for (const char *name : {"u1.txt", ".u2", "\xc3\xbc" "3.txt", "u4.txt", "u5.txt"})
        put(QString::fromUtf8(name), "new\n");
    const auto badged = [](const FileItem &item, const std::optional<GitFileStatus> &status) {
        if (!status)
            return item.icon;
        return GitIconOverlayManager::shared().iconWithOverlay(item.icon, GitOverlayStatus::fromFileStatus(*status),
                                                               16);
    };
    const auto image = [](const QIcon &icon) { return icon.pixmap(48, 48).toImage(); };

    for (const ViewMode mode : {ViewMode::icon, ViewMode::column}) {
        const bool icons = mode == ViewMode::icon;
        SCOPED_TRACE(icons ? "icon view" : "column view");
        fixture.git(repo, {"reset", "-q"});
        pane->setShowHiddenFiles(false);
        ASSERT_TRUE(show(repo));
        pane->setViewMode(mode);
        ASSERT_TRUE(rowsShowGitsMarks());
        // The rows the view draws, each with the mark git's status gives it, by name.
        const auto viewShowsGitsMarks = [&](const char *step) {
            QListView *view = icons ? static_cast<QListView *>(pane->view()->findChild<PaneIconView *>())
                                    : pane->view()->findChild<PaneColumnView *>()->columnAt(0);
            if (!view || !view->isVisible() || view->model() != pane->itemModel())
                return ::testing::AssertionFailure() << step << ": the view does not show the pane's rows";
            const QMap<QByteArray, QByteArray> letters = gitStatusLetters();
            const Marks expected = marksBy(letters);
            if (view->model()->rowCount() != pane->displayedItems().size())
                return ::testing::AssertionFailure() << step << ": rows";
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const FileItem &item = *pane->itemModel()->itemAt(row);
                if (item.isDirectory || (!icons && item.isHidden))
                    continue;
                const std::string name = item.nativeName().toStdString();
                if (markName(item.gitStatus) != expected.at(name))
                    return ::testing::AssertionFailure() << step << ": " << name << " is " << markName(item.gitStatus);
                const QModelIndex index = view->model()->index(row, view->modelColumn());
                const QIcon drawn = icons ? FileIconItem::tileIcon(index) : index.data(Qt::DecorationRole).value<QIcon>();
                if (image(drawn) != image(badged(item, item.gitStatus)))
                    return ::testing::AssertionFailure() << step << ": " << name << " is not drawn with its mark";
            }
            return ::testing::AssertionSuccess();
        };
        const auto settled = [&](const char *step) {
            return waitUntil([&] { return !pane->isListing() && viewShowsGitsMarks(step); }) ? ::testing::AssertionSuccess()
                                                                                            : viewShowsGitsMarks(step);
        };
        ASSERT_TRUE(settled("shown"));

        const struct {
            const char *step;
            const char *staged;
            std::function<void()> act;
        } steps[] = {
            {"sorted", "u1.txt", [this] { pane->fileCommands().handleSortBySize(); }},
            {"hidden shown", ".u2", [this] { pane->fileCommands().handleToggleHiddenFiles(); }},
            {"refreshed", "\xc3\xbc" "3.txt", [this] { pane->refresh(); }},
            {"hidden again", "u4.txt", [this] { pane->fileCommands().handleToggleHiddenFiles(); }},
        };
        for (const auto &step : steps) {
            fixture.git(repo, {"add", "--", QString::fromUtf8(step.staged)});
            step.act();
            ASSERT_TRUE(settle()) << step.step;
            EXPECT_TRUE(settled(step.step));
        }
        pane->fileCommands().handleToggleHiddenFiles(); // hidden shown for the rest

        // A second status merged while the first one's refilter is held.
        WorkGate refilters;
        holdListings(refilters, FolderLister::Kind::refilter);
        fixture.git(repo, {"add", "u5.txt"});
        readStatusAgain();
        ASSERT_TRUE(refilters.waitForArrivals(1));
        fixture.git(repo, {"add", "a.txt", ".tracked"});
        readStatusAgain();
        QCoreApplication::processEvents();
        refilters.open();
        ASSERT_TRUE(settle());
        pane->folderLister().setHandBackGateForTesting({});
        EXPECT_TRUE(settled("second status during a refilter"));

        ASSERT_TRUE(show(repo + "/sub"));
        fixture.git(repo, {"reset", "-q", "--", "u1.txt"});
        pane->goBack();
        ASSERT_TRUE(settle());
        ASSERT_EQ(pane->currentDirectory(), url(repo));
        EXPECT_TRUE(settled("back"));
        pane->setViewMode(ViewMode::list);
    }
}

TEST_F(PaneGitTest, DiscardTouchesOnlyTheSelectedFileAndReportsFailures)
{
    put("*.c", "star\n");
    put("a.c", "a\n");
    put("\u00fcber.c", "u\n");
    fixture.commitAll(repo, "C files");
    put("*.c", "star changed\n");
    put("a.c", "a changed\n");
    put("\u00fcber.c", "u changed\n");
    put("new.c", "new\n");
    ASSERT_TRUE(show(repo));

    select({QStringLiteral("*.c")});
    pane->gitCommands().handleGitDiscardChanges();
    ASSERT_TRUE(alertShown(QStringLiteral("Changes Discarded")));
    EXPECT_EQ(alerts->shown().front().title, QStringLiteral("Discard Changes?"));
    EXPECT_EQ(alerts->shown().front().message,
              QStringLiteral("This will permanently discard all unstaged changes in 1 file(s):\n\n*.c\n\nThis cannot be undone."));
    EXPECT_EQ(read("*.c"), QByteArray("star\n"));
    EXPECT_EQ(read("a.c"), QByteArray("a changed\n"));
    EXPECT_TRUE(alertTexts().contains(QStringLiteral("Changes Discarded: Discarded changes in 1 file(s).")));

    // A name beyond ASCII.
    ASSERT_TRUE(settle());
    select({QStringLiteral("\u00fcber.c")});
    pane->gitCommands().handleGitDiscardChanges();
    // Done when its report arrives (the file is restored before git's work is checked).
    ASSERT_TRUE(waitUntil([this] { return alerts->shown().size() >= 4 && alerts->shown().back().title == "Changes Discarded"; }));
    EXPECT_EQ(read("\u00fcber.c"), QByteArray("u\n"));

    // Cancel changes nothing.
    ASSERT_TRUE(settle());
    select({QStringLiteral("a.c")});
    alerts->answer(1);
    pane->gitCommands().handleGitDiscardChanges();
    QCoreApplication::processEvents();
    EXPECT_EQ(read("a.c"), QByteArray("a changed\n"));

    // An untracked file cannot be checked out: git's own words are shown.
    select({QStringLiteral("new.c")});
    pane->gitCommands().handleGitDiscardChanges();
    ASSERT_TRUE(alertShown(QStringLiteral("Discard Failed")));
    EXPECT_TRUE(alerts->shown().back().message.contains(QStringLiteral("new.c"))) << alerts->shown().back().message.toStdString();
    EXPECT_EQ(read("new.c"), QByteArray("new\n"));
}

// Two names that differ only in bytes that are not UTF-8: the question names the chosen one with a
// visible escape, and only that file is restored.
TEST_F(PaneGitTest, DiscardNamesAndRestoresOnlyTheChosenLookAlike)
{
    const QByteArray base = QFile::encodeName(repo) + '/';
    const QByteArray invalid = base + "bad\xff.txt", replacement = base + "bad\xef\xbf\xbd.txt";
    const auto writeBytes = [](const QByteArray &path, const char *content) {
        std::ofstream(path.constData(), std::ios::binary | std::ios::trunc) << content;
    };
    writeBytes(invalid, "ff\n");
    writeBytes(replacement, "fe\n");
    fixture.commitAll(repo, "Look-alikes");
    writeBytes(invalid, "ff changed\n");
    writeBytes(replacement, "fe changed\n");
    ASSERT_TRUE(show(repo));
    const PaneItemModel *model = pane->itemModel();
    const int row = model->rowOf(NativePath::toUrl(invalid));
    ASSERT_GE(row, 0);
    pane->tableView()->selectionModel()->select(QItemSelection(model->index(row, 0), model->index(row, model->columnCount() - 1)),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    pane->gitCommands().handleGitDiscardChanges();
    ASSERT_TRUE(alertShown(QStringLiteral("Changes Discarded")));
    EXPECT_EQ(alerts->shown().front().message,
              QStringLiteral("This will permanently discard all unstaged changes in 1 file(s):\n\nbad\\xFF.txt\n\n"
                             "This cannot be undone."));
    const auto readBytes = [](const QByteArray &path) {
        std::ifstream in(path.constData(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(readBytes(invalid), "ff\n");
    EXPECT_EQ(readBytes(replacement), "fe changed\n");
}

TEST_F(PaneGitTest, AddingToGitignoreIgnoresExactlyTheSelectedItems)
{
    put(".gitignore", "*.o");
    fixture.commitAll(repo, "Ignore objects");
    put("a*.txt", "star\n");
    put("ab.txt", "plain\n");
    put("out dir/x.txt", "x\n");
    ASSERT_TRUE(show(repo));
    select({QStringLiteral("a*.txt"), QStringLiteral("out dir")});
    pane->gitCommands().handleGitAddToIgnore();
    ASSERT_TRUE(alertShown(QStringLiteral("Added to .gitignore")));
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Successfully added 2 item(s) to .gitignore"));
    const QByteArray text = read(".gitignore");
    EXPECT_TRUE(text.startsWith("*.o\n/")) << text.constData();
    EXPECT_TRUE(text.contains("\n/a\\*.txt\n")) << text.constData();
    EXPECT_TRUE(text.contains("\n/out dir/\n")) << text.constData();
    const QString status = fixture.git(repo, {"status", "--porcelain", "--untracked-files=all"});
    EXPECT_TRUE(status.contains("ab.txt")) << "a pattern character names itself only";
    EXPECT_FALSE(status.contains("a*.txt"));
    EXPECT_FALSE(status.contains("out dir"));
}

// A link to a folder is a file to git: its line must ignore it, and git is asked that it does.
TEST_F(PaneGitTest, AddingALinkToAFolderToGitignoreIgnoresIt)
{
    put("real/x.txt", "x\n");
    fixture.commitAll(repo, "A folder");
    ASSERT_TRUE(QFile::link(repo + "/real", repo + "/linkdir"));
    ASSERT_TRUE(show(repo));
    select({QStringLiteral("linkdir")});
    pane->gitCommands().handleGitAddToIgnore();
    ASSERT_TRUE(alertShown(QStringLiteral("Added to .gitignore")));
    EXPECT_EQ(read(".gitignore"), "/linkdir\n");
    EXPECT_EQ(fixture.git(repo, {"check-ignore", "linkdir"}), "linkdir\n");
}

TEST_F(PaneGitTest, StagingAndHunksOfANonAsciiName)
{
    const QString name = QStringLiteral("\u65e5\u672c caf\u00e9.txt");
    put(name, "one\n");
    fixture.commitAll(repo, "Named");
    put(name, "two\n");
    ASSERT_TRUE(show(repo));
    select({name});
    pane->gitCommands().handleGitStageAllHunks();
    ASSERT_TRUE(alertShown(QStringLiteral("Staged")));
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Staged 1 hunk(s) for ") + name);
    EXPECT_EQ(fixture.git(repo, {"-c", "core.quotePath=false", "diff", "--cached", "--name-only"}).trimmed(), name);

    pane->gitCommands().handleGitStageAllHunks();
    ASSERT_TRUE(waitUntil([this] { return alerts->shown().size() == 2; }));
    EXPECT_EQ(alertTexts().back(), QStringLiteral("No Changes: No unstaged changes found for this file."));

    pane->gitCommands().handleGitUnstage();
    ASSERT_TRUE(waitUntil([&] {
        return fixture.git(repo, {"diff", "--cached", "--name-only"}).trimmed().isEmpty();
    }));
    EXPECT_EQ(alerts->shown().size(), 2u) << "nothing is shown on success";
}

// Entries that open windows of other parts ask for them with the pane's signals; the action
// bar's buttons make the pane active first.
TEST_F(PaneGitTest, WindowRequestsGoOutAsSignals)
{
    put("f.txt", "f\n");
    ASSERT_TRUE(show(repo));
    QStringList requests;
    QObject context;
    QObject::connect(pane.get(), &PaneViewController::gitViewDiffRequested, &context,
                     [&](const FileItem &item) { requests << "diff " + item.name; });
    QObject::connect(pane.get(), &PaneViewController::gitViewHistoryRequested, &context,
                     [&](const FileItem &item) { requests << "history " + item.name; });
    QObject::connect(pane.get(), &PaneViewController::gitViewDiffForStagingRequested, &context,
                     [&](const FileItem &item, DiffSourceType source) {
                         requests << QStringLiteral("hunks %1 %2").arg(item.name).arg(source == DiffSourceType::staged);
                     });
    QObject::connect(pane.get(), &PaneViewController::gitCommitRequested, &context, [&] { requests << "commit"; });
    QObject::connect(pane.get(), &PaneViewController::gitViewRepoHistoryRequested, &context,
                     [&] { requests << "repository history"; });
    QObject::connect(pane.get(), &PaneViewController::gitCloneRequested, &context,
                     [&](const QUrl &folder) { requests << "clone " + folder.toLocalFile(); });
    QObject::connect(pane.get(), &PaneViewController::gitWindowCommandRequested, &context,
                     [&](const QByteArray &action) { requests << "window " + QString::fromLatin1(action) + " after " + QString::number(paneClicks); });

    select({QStringLiteral("f.txt")});
    PaneFileCommands &menus = pane->fileCommands();
    for (const char *action : {"handleGitViewDiff", "handleGitViewHistory", "handleGitViewAndStageHunks",
                               "handleGitViewAndUnstageHunks", "handleGitCommitMenu", "handleGitViewChanges",
                               "handleGitViewHistoryForRepo"})
        emit menus.gitActionRequested(QString::fromLatin1(action), {});
    const int clicks = paneClicks;
    pane->view()->findChild<QToolButton *>(QStringLiteral("pane.git.arrow.up.circle"))->click();
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 8; }));
    EXPECT_EQ(requests, (QStringList{"diff f.txt", "history f.txt", "hunks f.txt 0", "hunks f.txt 1", "commit", "commit",
                                     "repository history",
                                     "window gitPush: after " + QString::number(clicks + 1)}));

    // Outside a repository: clone asks for the sheet, initialise makes the repository.
    QDir().mkpath(at("fresh"));
    ASSERT_TRUE(show(at("fresh")));
    requests.clear();
    emit menus.gitActionRequested(QStringLiteral("handleCloneRepositoryInCurrentDir"), {});
    EXPECT_EQ(requests, QStringList{"clone " + at("fresh")});
    emit menus.gitActionRequested(QStringLiteral("handleInitRepositoryInCurrentDir"), {});
    ASSERT_TRUE(alertShown(QStringLiteral("Repository Initialized")));
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Git repository initialized at:\n") + at("fresh"));
    EXPECT_TRUE(QFileInfo::exists(at("fresh/.git")));
    EXPECT_TRUE(waitUntil([this] { return label()->isVisible(); })) << "the pane shows the new repository";
    emit menus.gitActionRequested(QStringLiteral("handleInitRepositoryHere:"), url(at("fresh")));
    ASSERT_TRUE(alertShown(QStringLiteral("Initialization Failed")));

    // A folder whose name is not UTF-8: refused, and no look-alike folder is made for it.
    const QByteArray odd = QFile::encodeName(at("fresh")) + "/caf\xff";
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    const size_t before = alerts->shown().size();
    emit menus.gitActionRequested(QStringLiteral("handleInitRepositoryHere:"), NativePath::toUrl(odd));
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() > before; }));
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Initialization Failed"));
    EXPECT_EQ(alerts->shown().back().message,
              QStringLiteral("A repository can’t be created in “") + at("fresh") + QStringLiteral("/caf\\xFF”: its path is not valid UTF-8."));
    EXPECT_FALSE(QFileInfo::exists(at("fresh") + QStringLiteral("/caf\uFFFD")));
    struct stat info {};
    EXPECT_NE(::stat((odd + "/.git").constData(), &info), 0);
}

} // namespace
