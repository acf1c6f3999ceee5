/*
 * Checks the Git statuses a file listing model attaches to its items, mostly against repositories
 * built on disk for each test. The shared fixture loads a folder, waits for the Git read, and
 * returns a map from item name to status, while an observer counts the notifications sent by that
 * one model. Two further tests need no repository: they hand made-up lists straight to the static
 * functions that apply and carry over statuses. Those two also compare list buffers, to show that
 * a list whose statuses are already right stays shared with its copies.
 */
#include "filesystem/FileSystemModel.h"
#include "git/GitIconOverlayManager.h"
#include "git/GitStatusManager.h"
#include "platform/NativePath.h"
#include "platform/NotificationHub.h"

#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/TempHome.h"

#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

using S = GitFileStatus;

class FileSystemModelGitTest : public TempHomeTest
{
protected:
    FileSystemModelGitTest()
    {
        // The registration is tied to `context`, which is declared after `model` and therefore
        // destroyed before it.
        NotificationHub::shared().observe(FileSystemModel::gitStatusChangedNotification, &context,
                                          [this](const NotificationHub::Notification &note) {
                                              // Notifications from other models, such as the
                                              // second one in the damaged repository test, are
                                              // left out of the count.
                                              if (note.sender == &model)
                                                  ++posts;
                                          });
    }

    // Lists `folder` and waits for its Git status.
    QMap<QString, std::optional<GitFileStatus>> list(const QString &folder)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a map.
        EXPECT_TRUE(model.loadDirectory(QUrl::fromLocalFile(folder)));
        // loadDirectory returns before the new statuses are merged, so reading the items without
        // this wait would show the earlier ones.
        model.waitForGitStatus();
        return statuses();
    }
    // Takes the items as they are now, without waiting, so a test can also look at the state
    // between a listing and its Git read. Through value(), a name missing from the map reads as
    // nullopt, just like an item without a status.
    QMap<QString, std::optional<GitFileStatus>> statuses() const
    {
        QMap<QString, std::optional<GitFileStatus>> result;
        for (const FileItem &item : model.items())
            result.insert(item.name, item.gitStatus);
        return result;
    }

    GitFixture fixture;
    FileSystemModel model;
    QObject context;
    std::atomic<int> posts = 0;
};

TEST_F(FileSystemModelGitTest, ItemsInARepositoryCarryTheirStatus)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/.gitignore", "*.log\n");
    fixture.write("work/clean.txt", "c");
    fixture.write("work/sub/staged.txt", "s");
    fixture.write("work/conflict/keep.txt", "k");
    fixture.commitAll("work", "Files");
    fixture.write("work/new.txt", "n");
    fixture.write("work/sub/staged.txt", "s2");
    fixture.git("work", {"add", "sub/staged.txt"});
    // README.md is already committed by makeRepository, which is why this write makes it modified
    // and not untracked.
    fixture.write("work/README.md", "changed\n");
    fixture.write("work/debug.log", "ignored");
    fixture.write("work/conflict/keep.txt", "k2");
    fixture.write("work/conflict/also.txt", "a");

    const auto result = list(root);
    EXPECT_EQ(result.value("clean.txt"), S::unmodified());
    EXPECT_EQ(result.value("new.txt"), S::untracked());
    EXPECT_EQ(result.value("README.md"), S::modified());
    EXPECT_EQ(result.value(".gitignore"), std::nullopt) << "a clean hidden file has no status";
    EXPECT_EQ(result.value("sub"), S::modified()) << "a folder whose only change is staged";
    EXPECT_EQ(result.value("conflict"), S::modified()) << "modified outranks untracked";
    // debug.log matches the *.log pattern, so git status leaves it out and it ends up with the
    // same status as a clean file.
    EXPECT_EQ(result.value("debug.log"), S::unmodified()) << "ignored files are not listed by status";
    EXPECT_EQ(posts.load(), 1);
    // Stops the test here if there is no repository, since the next line dereferences it.
    ASSERT_TRUE(model.gitRepository());
    EXPECT_EQ(model.gitRepository()->workingDirectory(), root);
}

TEST_F(FileSystemModelGitTest, OutsideARepositoryNothingIsPosted)
{
    fixture.write("plain/a.txt", "a");
    const auto result = list(fixture.path("plain"));
    EXPECT_EQ(result.value("a.txt"), std::nullopt);
    EXPECT_FALSE(model.gitRepository());
    EXPECT_EQ(posts.load(), 0);
}

TEST_F(FileSystemModelGitTest, StagingElsewhereRefreshesTheItems)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/new.txt", "n");
    EXPECT_EQ(list(root).value("new.txt"), S::untracked());
    // Another object on the same repository, as the Git windows make their own.
    GitOnTestThread::run([&] { GitStatusManager::shared().stageFiles({root + "/new.txt"}, GitRepository::open(root)); });
    // No second loadDirectory is needed: the staging itself makes the model read again, and this
    // waits for that read. The listing and this refresh account for the two posts below.
    model.waitForGitStatus();
    EXPECT_EQ(statuses().value("new.txt"), S::added());
    EXPECT_EQ(posts.load(), 2);

    // A listing of the same folder keeps the known status until the new one is merged.
    fixture.write("work/other.txt", "o");
    // Deliberately not followed by a wait, because the check is about the items before the new
    // read is merged.
    ASSERT_TRUE(model.loadDirectory(QUrl::fromLocalFile(root)));
    EXPECT_EQ(statuses().value("new.txt"), S::added());
}

TEST_F(FileSystemModelGitTest, TheBadgeSwitchAsksForARedraw)
{
    // No folder is loaded, so both posts come from the switch alone, one for each change. Ending
    // with true leaves the shared manager enabled for the tests that follow.
    GitIconOverlayManager::shared().setOverlaysEnabled(false);
    GitIconOverlayManager::shared().setOverlaysEnabled(true);
    EXPECT_EQ(posts.load(), 2);
}

TEST(FileSystemModelGitStatusTest, StatusOfAFileFromItsEntry)
{
    // Of the index and working statuses the more important one wins, whichever side it is on:
    // added in the index beats modified in the working tree, while conflicted in the working tree
    // beats modified in the index. The renamed row also checks that the old name survives.
    const struct {
        GitFileStatus index, working, expected;
    } cases[] = {
        {S::added(), S::modified(), S::added()},
        {S::unmodified(), S::modified(), S::modified()},
        {S::ignored(), S::untracked(), S::untracked()},
        {S::modified(), S::conflicted(), S::conflicted()},
        {S::renamed("a.txt"), S::unmodified(), S::renamed("a.txt")},
    };
    for (const auto &c : cases) {
        FileItem item;
        item.setUrl(QUrl::fromLocalFile("/repo/b.txt"));
        QList<FileItem> items{item};
        const GitFileStatusEntry entry{"b.txt", item.url(), c.index, c.working, "b.txt"};
        FileSystemModel::applyGitStatus(items, {entry}, "/repo");
        EXPECT_EQ(items.first().gitStatus, c.expected);
        // The same status again: the list the pane shares is not copied.
        const QList<FileItem> shown = items;
        FileSystemModel::applyGitStatus(items, {entry}, "/repo");
        // Equal pointers mean neither list detached. constData() is needed on both sides, since a
        // non-const access such as first() would itself copy the now shared buffer.
        EXPECT_EQ(items.constData(), shown.constData());
    }
}

// A folder listed again: each item keeps the status its earlier self had, by path and kind;
// items git has to tell about first (new ones, a folder where a file was) carry none. A list that
// already holds those statuses is left shared.
TEST(FileSystemModelGitStatusTest, ItemsListedAgainKeepTheStatusOfTheirEarlierSelves)
{
    const auto item = [](const char *name, bool folder, std::optional<GitFileStatus> status) {
        FileItem made;
        made.setUrl(QUrl::fromLocalFile(QString::fromUtf8("/repo/") + QString::fromUtf8(name)));
        made.isDirectory = folder;
        made.gitStatus = std::move(status);
        return made;
    };
    const QList<FileItem> shown{item("a.txt", false, S::modified()), item("\xc3\xa9.txt", false, S::unmodified()),
                                item("kind", false, S::added())};
    // Items the earlier listing held in its second list. Both lists are searched for a match, so
    // .env keeps untracked although it now appears in the first list.
    const QList<FileItem> leftOut{item(".env", false, S::untracked()), item(".plain", false, std::nullopt)};
    // The order differs from the earlier list on purpose, so matching by position would fail.
    // "kind" was a file and is now a folder, so it must not inherit added.
    QList<FileItem> again{item("\xc3\xa9.txt", false, std::nullopt), item("kind", true, std::nullopt),
                          item("new.txt", false, std::nullopt), item(".env", false, std::nullopt),
                          item("a.txt", false, std::nullopt)};
    // Starts with a status its earlier self did not have; carrying over must clear it, not merely
    // fill in gaps.
    QList<FileItem> againLeftOut{item(".plain", false, S::modified())};
    FileSystemModel::carryGitStatus({&shown, &leftOut}, {&again, &againLeftOut});
    const std::optional<GitFileStatus> expected[] = {S::unmodified(), std::nullopt, std::nullopt, S::untracked(),
                                                     S::modified()};
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].gitStatus, expected[i]) << again[i].name.toStdString();
    EXPECT_EQ(againLeftOut.first().gitStatus, std::nullopt);

    // Taken only after the loop above, whose non-const again[i] would detach a shared list and
    // spoil the pointer comparison.
    const QList<FileItem> shared = again;
    FileSystemModel::carryGitStatus({&shown, &leftOut}, {&again});
    EXPECT_EQ(again.constData(), shared.constData());
}

TEST_F(FileSystemModelGitTest, BadgesOfASubfolderEqualGitsStatusOfIt)
{
    const QString root = fixture.makeRepository("work");
    for (const char *file : {"sub/a.txt", "sub/b.txt", "sub/c.txt", "sub/inner/x.txt", "sub/inner/y.txt",
                             "sub/quiet/q.txt", "elsewhere/e.txt"})
        fixture.write(QStringLiteral("work/") + file, "1");
    fixture.commitAll("work", "Tree");
    fixture.write("work/sub/a.txt", "2");
    fixture.write("work/sub/b.txt", "2");
    fixture.git("work", {"add", "sub/b.txt"});
    QFile::remove(root + "/sub/inner/x.txt");
    fixture.write("work/sub/inner/new.txt", "n");
    fixture.write("work/sub/fresh/deeper/f.txt", "f");
    fixture.write("work/sub/n.txt", "n");
    // A change outside the listed folder, which must not show up in its result.
    fixture.write("work/elsewhere/e.txt", "2");

    const auto result = list(root + "/sub");
    // What `git status -- sub` says, item by item: a file its own entry, a folder the most
    // important entry below it.
    const QMap<QString, std::optional<GitFileStatus>> expected = {
        {"a.txt", S::modified()},   {"b.txt", S::modified()},  {"c.txt", S::unmodified()},
        {"inner", S::deleted()},    {"quiet", S::unmodified()}, {"fresh", S::untracked()},
        {"n.txt", S::untracked()},
    };
    EXPECT_EQ(result, expected);
    QStringList changedByGit;
    // With -z each record is two status letters, a space and the path, ended by a NUL. The size
    // check drops the empty piece after the last NUL, mid(3) strips the prefix, and section picks
    // the part below sub: " D sub/inner/x.txt" gives "inner". A rename would add a second path
    // without a prefix, so the test makes none.
    for (const QByteArray &record : fixture.gitBytes("work", {"status", "--porcelain", "-z", "--", "sub"}).split('\0'))
        if (record.size() > 3)
            changedByGit.append(QString::fromUtf8(record.mid(3)).section('/', 1, 1));
    QStringList changedHere;
    // QMap iterates in ascending key order, so this list is already sorted like changedByGit
    // below.
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        if (it.value() && *it.value() != S::unmodified())
            changedHere.append(it.key());
    // "inner" comes up twice, for the deleted x.txt and the untracked new.txt.
    changedByGit.removeDuplicates();
    changedByGit.sort();
    EXPECT_EQ(changedHere, changedByGit);
    EXPECT_FALSE(model.gitStatusError());

    // Inside a folder git lists whole as untracked, everything is untracked.
    fixture.write("work/sub/fresh/top.txt", "t");
    const QMap<QString, std::optional<GitFileStatus>> inside = {{"deeper", S::untracked()}, {"top.txt", S::untracked()}};
    EXPECT_EQ(list(root + "/sub/fresh"), inside);
    EXPECT_EQ(list(root + "/sub/fresh/deeper"), (QMap<QString, std::optional<GitFileStatus>>{{"f.txt", S::untracked()}}));
}

TEST_F(FileSystemModelGitTest, ADamagedRepositoryShowsWhyAndNoStaleBadges)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/a.txt", "changed");
    // Establishes a badge before the damage, so that its absence afterwards shows it was dropped
    // and not carried over.
    EXPECT_EQ(list(root).value("a.txt"), S::untracked());

    // The trailing newline must go, or it would end up in the object's path.
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    // A loose object lies in a directory named by the first two hex digits of its hash, in a file
    // named by the rest.
    const QString object = root + "/.git/objects/" + head.left(2) + "/" + head.mid(2);
    // Git writes object files read-only, so resizing needs write permission first.
    QFile(object).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::resize(object, 20));
    const auto result = list(root);
    EXPECT_EQ(result.value("a.txt"), std::nullopt) << "no badge the read could not vouch for";
    ASSERT_TRUE(model.gitStatusError());
    EXPECT_TRUE(model.gitStatusError()->startsWith("repository damaged: ")) << model.gitStatusError()->toStdString();

    // Another repository's badges go on.
    FileSystemModel other;
    const QString healthy = fixture.makeRepository("healthy");
    fixture.write("healthy/h.txt", "h");
    ASSERT_TRUE(other.loadDirectory(QUrl::fromLocalFile(healthy)));
    other.waitForGitStatus();
    bool found = false;
    for (const FileItem &item : other.items())
        if (item.name == "h.txt")
            found = item.gitStatus == S::untracked();
    EXPECT_TRUE(found);
}

} // namespace

namespace {

// The entries the item menus ask for name the item's own file: its URL, its path as text and
// as the file system's bytes, also for a name that is not UTF-8.
TEST_F(FileSystemModelGitTest, TheMenusEntriesNameTheItemsOwnFiles)
{
    const QString root = fixture.makeRepository("work");
    fixture.write("work/tracked.txt", "t");
    fixture.commitAll("work", "Files");
    fixture.write("work/tracked.txt", "t2");
    fixture.write("work/plain.txt", "p");
    // The byte 0xff never occurs in valid UTF-8. The dot ends the hex escape, as it is not a hex
    // digit.
    const QByteArray oddName = "odd\xff.txt";
    // Created through the system call so that the raw bytes reach the file system unchanged;
    // O_EXCL makes it fail if the name already exists.
    const int fd = ::open((QFile::encodeName(root) + '/' + oddName).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    list(root);
    const QList<FileItem> items = model.items();
    const QHash<QUrl, GitFileStatusEntry> entries = model.gitStatusEntries(items);
    struct Case {
        QByteArray name;
        GitFileStatus::Kind working;
    };
    const Case cases[] = {{"tracked.txt", GitFileStatus::Kind::Modified},
                          {"plain.txt", GitFileStatus::Kind::Untracked},
                          {oddName, GitFileStatus::Kind::Untracked}};
    // The unchanged README.md gets no entry, which leaves these three.
    ASSERT_EQ(entries.size(), qsizetype(std::size(cases)));
    for (const Case &c : cases) {
        // Compares native bytes, because the odd name has no faithful text form. The leading slash
        // makes the whole file name match, not just its ending.
        const auto item = std::find_if(items.begin(), items.end(), [&](const FileItem &candidate) {
            return NativePath::fromUrl(candidate.url()).endsWith('/' + c.name);
        });
        ASSERT_NE(item, items.end()) << c.name.toStdString();
        // A URL missing from the hash yields a default entry, which the URL check below then
        // reports.
        const GitFileStatusEntry entry = entries.value(item->url());
        EXPECT_EQ(entry.url, item->url()) << c.name.toStdString();
        EXPECT_EQ(entry.exactPath(), c.name);
        EXPECT_EQ(entry.path, QFile::decodeName(c.name));
        EXPECT_EQ(entry.workingStatus.kind(), c.working) << c.name.toStdString();
    }
}

} // namespace
