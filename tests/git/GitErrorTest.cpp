#include "git/GitError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ErrorCase {
    GitError error;
    const char *description;
    const char *suggestion; // nullptr: none
};

const QString P = QStringLiteral("/r/x");
const QStringList twoFiles{QStringLiteral("/r/a"), QStringLiteral("/r/b")};

TEST(GitErrorTest, EveryCaseHasItsTexts)
{
    const ErrorCase cases[] = {
        {GitError::repositoryNotFound(P), "Git repository not found at '/r/x'",
         "Check that the path is correct and contains a Git repository, or initialize a new one with 'git init'"},
        {GitError::invalidRepository(P, "is bare"), "Invalid Git repository at '/r/x': is bare",
         "Clone the repository to a working directory"},
        {GitError::corruptedRepository(P), "Git repository at '/r/x' appears to be corrupted",
         "Try running 'git fsck' to check for corruption, or re-clone the repository"},
        {GitError::permissionDenied(P), "Permission denied accessing '/r/x'",
         "Check file permissions or run with appropriate privileges"},
        {GitError::uncommittedChanges("Dirty tree"), "Dirty tree", "Stash or commit your changes before proceeding"},
        {GitError::mergeConflicts(twoFiles), "Merge conflicts in 2 file(s)",
         "Resolve the conflicts in each file, then stage them and run 'git merge --continue'"},
        {GitError::rebaseConflicts(twoFiles), "Rebase conflicts in 2 file(s)",
         "Resolve the conflicts, stage the files, and run 'git rebase --continue'. Use 'git rebase --abort' to cancel"},
        {GitError::cherryPickConflicts({}), "Cherry-pick conflicts in 0 file(s)",
         "Resolve the conflicts, stage the files, and run 'git cherry-pick --continue'. Use 'git cherry-pick --abort' to cancel"},
        {GitError::detachedHead("at abc"), "Detached HEAD state: at abc",
         "Create a branch to save your work: 'git checkout -b new-branch-name'"},
        {GitError::operationInProgress("cherry-pick"), "A cherry-pick operation is already in progress",
         "Complete the cherry-pick with '--continue', skip with '--skip', or cancel with '--abort'"},
        {GitError::operationFailed("merge branch", "boom"), "Merge Branch failed: boom", "Check the error details and try again"},
        {GitError::operationCancelled("REBASE"), "Rebase was cancelled", nullptr},
        {GitError::stagingFailed("a.txt", "gone"), "Failed to stage 'a.txt': gone",
         "Check that the file exists and you have permission to read it"},
        {GitError::unstagingFailed("a.txt", "gone"), "Failed to unstage 'a.txt': gone", "Verify the file is currently staged"},
        {GitError::branchNotFound(""), "Branch '' not found", "Check the branch name or create a new branch"},
        {GitError::branchAlreadyExists("x"), "Branch 'x' already exists",
         "Choose a different branch name or delete the existing branch first"},
        {GitError::invalidBranchName("a..b", "No dots."), "Invalid branch name 'a..b': No dots.",
         "Choose a valid branch name. No dots."},
        {GitError::unmergedBranch("x"), "Branch 'x' has unmerged commits",
         "Merge the branch first, or use force delete (-D) if you're sure you want to lose the commits"},
        {GitError::cannotDeleteCurrentBranch("main"), "Cannot delete the currently checked out branch 'main'",
         "Switch to a different branch first"},
        {GitError::remoteNotFound("up"), "Remote 'up' not found", "Add the remote with 'git remote add <name> <url>'"},
        {GitError::remoteAlreadyExists("up"), "Remote 'up' already exists",
         "Use a different name or update the existing remote URL"},
        {GitError::connectionFailed("origin", "refused"), "Failed to connect to 'origin': refused",
         "Check your network connection and the remote URL"},
        {GitError::authenticationFailed("https://user:tok@host/r.git"), "Authentication failed for 'https://host/r.git'",
         "Verify your credentials. For SSH, ensure your key is added to ssh-agent. For HTTPS, check your username/password or token"},
        {GitError::pushRejected("origin", " ! [rejected] main (non-fast-forward)"),
         "Push to 'origin' was rejected:  ! [rejected] main (non-fast-forward)",
         "Pull the latest changes first with 'git pull', resolve any conflicts, then push again"},
        {GitError::sslCertificateError("origin"), "SSL certificate verification failed for 'origin'",
         "Verify the server's SSL certificate or configure Git to trust it"},
        {GitError::networkTimeout("origin"), "Connection to 'origin' timed out", "Check your network connection and try again"},
        {GitError::commitNotFound("abc"), "Commit 'abc' not found", "Verify the commit hash is correct"},
        {GitError::commitFailed("hook"), "Commit failed: hook", "Review the error details and ensure all staged files are valid"},
        {GitError::invalidSignature("no name"), "Invalid signature: no name",
         "Configure your Git user name and email: 'git config user.name' and 'git config user.email'"},
        {GitError::stashNotFound(3), "Stash entry 3 not found", "View available stashes with 'git stash list'"},
        {GitError::stashConflicts(twoFiles), "Stash apply caused conflicts in 2 file(s)",
         "Resolve the conflicts, then use 'git stash drop' to remove the stash entry"},
        {GitError::tagNotFound("v1"), "Tag 'v1' not found", "Check the tag name with 'git tag -l'"},
        {GitError::tagAlreadyExists("v1"), "Tag 'v1' already exists",
         "Choose a different tag name or delete the existing tag first"},
        {GitError::invalidTagName("v 1", "No blanks."), "Invalid tag name 'v 1': No blanks.", "Choose a valid tag name. No blanks."},
        {GitError::fileNotFound(P), "File not found: '/r/x'", "Check that the file path is correct"},
        {GitError::filePermissionDenied(P), "Permission denied: '/r/x'",
         "Check file permissions or run with appropriate privileges"},
        {GitError::fileLocked(P), "File is locked: '/r/x'", "Close any applications that may have the file open"},
        {GitError::invalidReference("HEAD~x"), "Invalid reference: 'HEAD~x'",
         "Check the reference name (branch, tag, or commit hash)"},
        {GitError::invalidPath("a\\b"), "Invalid path: 'a\\b'",
         "Verify the path is correct and doesn't contain invalid characters"},
        {GitError::invalidConfiguration("user.name", "empty"), "Invalid configuration 'user.name': empty",
         "Check the configuration value format"},
        {GitError::submoduleNotFound("lib"), "Submodule 'lib' not found", "Verify the submodule name in .gitmodules"},
        {GitError::submoduleNotInitialized("lib"), "Submodule 'lib' is not initialized",
         "Initialize the submodule with 'git submodule init' followed by 'git submodule update'"},
        {GitError::submoduleUpdateFailed("lib", "offline"), "Failed to update submodule 'lib': offline",
         "Check the submodule URL and your network connection"},
        {GitError::inconsistentState("clean", "dirty", ""), "Repository in inconsistent state: expected 'clean', found 'dirty'", ""},
        {GitError::operationNotAllowedInState("merge", "rebasing"), "Cannot perform 'merge' while repository is in 'rebasing' state",
         "Complete or abort the current rebasing operation first"},
        {GitError::conflictStateNotResolved("rebase"), "Cannot continue rebase: conflicts not resolved",
         "Resolve all conflicts in the conflicted files before continuing"},
        {GitError::missingRequiredFile("git-rebase-todo", "rebase"),
         "Cannot perform rebase: required file 'git-rebase-todo' is missing",
         "The file 'git-rebase-todo' is required. Check if it was deleted or moved"},
        {GitError::corruptedGitDirectory(P, "bad HEAD"), "Git directory at '/r/x' is corrupted: bad HEAD",
         "Try running 'git fsck --full' to diagnose, or re-clone the repository"},
        {GitError::unknown(), "An unknown error occurred", "Try the operation again. If the problem persists, check the Git logs"},
        {GitError::libgit2Error(-3, "not found"), "Git error (-3): not found", nullptr},
        {GitError::emptyCommitMessage(), "Commit message cannot be empty", "Provide a meaningful commit message describing your changes"},
        {GitError::nothingToCommit(), "Nothing to commit, working tree clean", "Stage some changes with 'git add' before committing"},
        {GitError::nothingToStash(), "No local changes to stash", "Make some changes to files before stashing"},
        {GitError::diskFull(), "Disk is full", "Free up disk space and try again"},
    };
    static_assert(std::size(cases) == 54);
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.errorDescription().toStdString(), c.description);
        EXPECT_EQ(c.error.localizedDescription(), c.error.errorDescription());
        if (c.suggestion)
            EXPECT_EQ(c.error.recoverySuggestion().value_or("<none>").toStdString(), c.suggestion);
        else
            EXPECT_FALSE(c.error.recoverySuggestion());
    }
}

TEST(GitErrorTest, PayloadDependentSuggestions)
{
    // The two "contains" tests are case-sensitive.
    EXPECT_EQ(GitError::invalidRepository("/r", "Bare repo").recoverySuggestion(),
              QStringLiteral("Try re-cloning the repository"));
    EXPECT_EQ(GitError::pushRejected("o", "Non-Fast-Forward").recoverySuggestion(),
              QStringLiteral("Review the rejection reason and address the issue"));
    EXPECT_EQ(GitError::uncommittedChanges("m", QStringLiteral("Commit first")).recoverySuggestion(),
              QStringLiteral("Commit first"));
    EXPECT_EQ(GitError::unknown(QStringLiteral("disk on fire")).errorDescription(),
              QStringLiteral("An unknown error occurred: disk on fire"));
}

TEST(GitErrorTest, CapitalizesEachWordOfTheOperation)
{
    const std::pair<const char *, const char *> cases[] = {
        {"push", "Push"}, {"REBASE", "Rebase"}, {"merge branch", "Merge Branch"}, {"cherry-pick", "Cherry-pick"}, {"", ""}};
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(GitError::capitalized(input).toStdString(), expected);
}

TEST(GitErrorTest, IsThrownAndCaughtAsAnException)
{
    try {
        throw GitError::branchNotFound("x");
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Branch 'x' not found");
    }
}

} // namespace

namespace {

// The two cases whose views act on the paths they carry keep them as the file system's bytes.
TEST(GitErrorTest, NestedRepositoryAndIncompleteCheckoutCarryExactPaths)
{
    const GitError nested = GitError::nestedRepository("d\xe9p/inner");
    EXPECT_EQ(nested.kind(), GitError::Case::nestedRepository);
    EXPECT_EQ(nested.nativePaths(), QList<QByteArray>{"d\xe9p/inner"});
    EXPECT_TRUE(nested.errorDescription().contains("holds another Git repository"));
    EXPECT_TRUE(nested.recoverySuggestion().value_or("").contains("submodule"));

    QList<QByteArray> written;
    for (int i = 0; i < 12; ++i)
        written.append("f" + QByteArray::number(i));
    const GitError checkout = GitError::checkoutIncomplete("disk full", written);
    EXPECT_EQ(checkout.nativePaths(), written);
    EXPECT_TRUE(checkout.errorDescription().startsWith("The checkout stopped half way (disk full)"));
    EXPECT_TRUE(checkout.errorDescription().contains("f9, and 2 more")) << checkout.errorDescription().toStdString();
    EXPECT_TRUE(checkout.errorDescription().contains("HEAD and the index still name the commit checked out before"));
}

} // namespace
