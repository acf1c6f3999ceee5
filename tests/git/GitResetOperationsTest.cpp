#include "git/GitHistoryManager.h"
#include "git/GitResetOperations.h"

#include "LocalOperationsFixture.h"

namespace {

using Case = GitError::Case;
using Mode = GitOperationsManager::ResetMode;
using Type = GitHistoryManager::ReflogActionType;

TEST(GitResetCommands, ArgumentListsAndModes)
{
    const QString hash(40, 'a');
    EXPECT_EQ(GitResetOperations::resetCommand(Mode::hard, hash).arguments("/w"), QStringList({"-C", "/w", "reset", "--hard", hash}));
    EXPECT_EQ(GitResetOperations::resolveCommand("--force").arguments("/w"),
              QStringList({"-C", "/w", "rev-parse", "--verify", "--end-of-options", "--force"}));
    EXPECT_EQ(GitHistoryManager::reflogCommand(200).arguments("/w"),
              QStringList({"-C", "/w", "reflog", "--no-textconv", "--no-ext-diff", "--format=%H%x00%h%x00%gd%x00%gs%x00%ci%x00%s", "-n", "200"}));

    for (const Mode mode : {Mode::soft, Mode::mixed, Mode::hard})
        EXPECT_EQ(GitResetOperations::modeFromRaw(GitResetOperations::rawValue(mode)), mode);
    EXPECT_EQ(GitResetOperations::rawValue(Mode::mixed), "--mixed");
    EXPECT_EQ(GitResetOperations::modeFromRaw("hard"), std::nullopt);
}

TEST(GitReflog, ParsingKeepsPipesInSubjectsAndSurvivesBadDates)
{
    // git ends each field but the last with NUL.
    const auto record = [](const QStringList &fields) { return fields.join(QChar(0)) + '\n'; };
    const QString output = "  " + record({"aaaa", "aa", "HEAD@{0}", "commit: a|b", "2024-01-02 03:04:05 +0100", "Subject | with | pipes"})
        + "\n" + record({"bbbb", "bb", "HEAD@{1}", "checkout: moving from main to topic", "2024-01-02 03:04:05 -0230", "Plain"})
        + record({"cccc", "cc", "HEAD@{2}", "too few"})
        + record({"dddd", "dd", "HEAD@{3}", "reset: moving to HEAD~1", "not a date", "Odd date"});
    const QDateTime before = QDateTime::currentDateTime();
    const QList<GitHistoryManager::ReflogEntry> entries = GitHistoryManager::parseReflogOutput(output);
    ASSERT_EQ(entries.size(), 3);
    // An action holding "|" keeps it, and the fields after it stay in place.
    EXPECT_EQ(entries[0].action, "commit: a|b");
    EXPECT_EQ(entries[0].subject, "Subject | with | pipes");
    EXPECT_EQ(entries[0].timestamp.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(2, 4, 5), Qt::UTC));
    EXPECT_EQ(entries[1].selector, "HEAD@{1}");
    EXPECT_EQ(entries[1].subject, "Plain");
    EXPECT_EQ(entries[1].timestamp.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(5, 34, 5), Qt::UTC));
    EXPECT_GE(entries[2].timestamp, before);
    EXPECT_EQ(entries[2].subject, "Odd date");
}

TEST(GitReflog, ActionDescriptionsAndTypes)
{
    const struct {
        QString action;
        QString description;
        Type type;
    } cases[] = {
        {"commit: fix typo", "Commit", Type::commit},
        {"commit", "Commit", Type::commit},
        {"commit (initial): first", "Initial commit", Type::commit},
        {"commit (amend): better", "Amend", Type::commit},
        {"commit (merge): Merge topic", "Merge commit", Type::commit},
        {"checkout: moving from main to feature", "Checkout \u2192 feature", Type::checkout},
        {"checkout: moving from proto-x to main", "Checkout \u2192 main", Type::checkout},
        {"checkout: moving from photo to toolbox", "Checkout \u2192 toolbox", Type::checkout},
        {"checkout: odd", "Checkout", Type::checkout},
        {"reset: moving to HEAD~1", "Reset", Type::reset},
        {"rebase (finish): returning to refs/heads/main", "Rebase completed", Type::rebase},
        {"rebase (start): checkout main", "Rebase started", Type::rebase},
        {"rebase (abort): returning to main", "Rebase aborted", Type::rebase},
        {"rebase (pick): subject", "Rebase", Type::rebase},
        {"merge topic: Fast-forward", "Merge", Type::merge},
        {"pull: Fast-forward", "Pull", Type::merge},
        {"pull --progress --no-rebase origin main: Fast-forward", "Pull", Type::merge},
        {"fetch --progress --prune: done", "Fetch", Type::other},
        {"branch: Created from HEAD", "Branch", Type::branch},
        {"cherry-pick: subject", "Cherry-pick", Type::cherryPick},
        {"revert: Revert \"x\"", "Revert", Type::revert},
        {"stash: WIP", "Stash", Type::stash},
        {"clone: from /tmp/x", "Clone", Type::other},
        {"foo bar: baz", "Foo Bar", Type::other},
        {"weird", "Weird", Type::other},
    };
    for (const auto &c : cases) {
        GitHistoryManager::ReflogEntry entry;
        entry.action = c.action;
        EXPECT_EQ(entry.actionDescription(), c.description) << c.action.toStdString();
        EXPECT_EQ(entry.actionType(), c.type) << c.action.toStdString();
    }
    const QList<Type> all = GitReflogEntry::allActionTypes();
    ASSERT_EQ(all.size(), 10);
    EXPECT_EQ(GitReflogEntry::rawValue(all.first()), "Commits");
    EXPECT_EQ(GitReflogEntry::rawValue(Type::branch), "Branch ops");
    EXPECT_EQ(GitReflogEntry::actionTypeFromRaw("Cherry-picks"), Type::cherryPick);
    EXPECT_EQ(GitReflogEntry::actionTypeFromRaw("cherry-picks"), std::nullopt);
}

class GitResetOperationsTest : public LocalOperationsFixture
{
};

TEST_F(GitResetOperationsTest, ResetToTheCurrentCommit)
{
    const QString head = git({"rev-parse", "HEAD"});
    fixture.write("work/README.md", "changed\n");
    fixture.write("work/staged.txt", "s");
    git({"add", "staged.txt"});

    // Soft changes nothing at HEAD's commit, by any name.
    const qint64 alreadyBefore = completions("Reset HEAD (already at target)");
    EXPECT_EQ(manager.resetHead("main", Mode::soft, repository).kind, ResetResult::Kind::alreadyAtTarget);
    EXPECT_EQ(manager.resetHead(head, Mode::soft, repository).kind, ResetResult::Kind::alreadyAtTarget);
    EXPECT_EQ(completions("Reset HEAD (already at target)"), alreadyBefore + 2);
    EXPECT_TRUE(posts.isEmpty());

    manager.resetHead("HEAD", Mode::mixed, repository);
    EXPECT_EQ(git({"status", "--porcelain"}), "M README.md\n?? staged.txt");

    git({"add", "staged.txt"});
    const ResetResult hard = manager.resetHead("HEAD", Mode::hard, repository);
    EXPECT_EQ(hard.kind, ResetResult::Kind::success);
    EXPECT_EQ(hard.previousHead, head);
    EXPECT_EQ(hard.newHead, head);
    EXPECT_EQ(git({"status", "--porcelain"}), "") << "a hard reset to HEAD discards the changes";
    EXPECT_EQ(posts.last().userInfo.value("mode").toString(), "--hard");
}

TEST_F(GitResetOperationsTest, ResetMovesHeadAndRefusesUnknownTargets)
{
    const QString first = git({"rev-parse", "HEAD"});
    git({"tag", "-a", "-m", "Release", "v1"});
    commitFile("b.txt", "b", "Second");
    const QString second = git({"rev-parse", "HEAD"});

    const ResetResult moved = manager.resetHead("v1", Mode::hard, repository);
    EXPECT_EQ(moved.previousHead, second);
    EXPECT_EQ(moved.newHead, first);
    EXPECT_FALSE(QFile::exists(root + "/b.txt"));
    EXPECT_EQ(posts.last().name, GitOperationsManager::resetCompletedNotification);
    EXPECT_EQ(posts.last().userInfo.value("target").toString(), "v1");
    EXPECT_EQ(manager.resetHead("v1", Mode::soft, repository).kind, ResetResult::Kind::alreadyAtTarget)
        << "an annotated tag names its commit";

    for (const QString target : {"nosuch", "--force", "--hard"}) {
        const GitError error = errorOf([&] { manager.resetHead(target, Mode::hard, repository); });
        EXPECT_EQ(error.kind(), Case::invalidReference) << target.toStdString();
        EXPECT_EQ(error.texts().value(0), target);
    }
    EXPECT_EQ(manager.resolveRef("main", repository), first);
    EXPECT_EQ(manager.currentHead(repository), first);
}

TEST_F(GitResetOperationsTest, LoadReflogOfARepository)
{
    commitFile("b.txt", "b", "Second");
    git({"checkout", "-q", "-b", "topic"});
    const QList<GitHistoryManager::ReflogEntry> entries = GitHistoryManager().loadReflog(*repository, 200);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].actionDescription(), "Checkout \u2192 topic");
    EXPECT_EQ(entries[1].actionDescription(), "Commit");
    EXPECT_EQ(entries[1].subject, "Second");
    EXPECT_EQ(entries[2].actionDescription(), "Initial commit");
    EXPECT_EQ(entries[2].timestamp.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(GitHistoryManager().loadReflog(*repository, 1).size(), 1);
}

} // namespace
