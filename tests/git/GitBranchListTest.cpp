#include "git/GitBranchList.h"
#include "git/GitRepository.h"

#include "support/GitFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(GitBranchListTest, ListsLocalBranchesWithoutReadingObjects)
{
    GitFixture fixture;
    const QString root = fixture.makeRepository("work");
    fixture.git("work", {"branch", "feature/login"});
    fixture.git("work", {"branch", "tracking"});
    fixture.git("work", {"branch", "--set-upstream-to=main", "tracking"});
    const QString head = fixture.git("work", {"rev-parse", "HEAD"}).trimmed();
    // The commit every branch points to is cut short: the list needs no object.
    const QString object = root + "/.git/objects/" + head.left(2) + "/" + head.mid(2);
    QFile(object).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::resize(object, 20));

    const QList<GitBranch> branches = GitBranchList::localBranches(*GitRepository::open(root));
    QStringList described;
    for (const GitBranch &branch : branches) {
        EXPECT_TRUE(branch.isLocal);
        EXPECT_EQ(branch.commitHash, head);
        described.append(branch.name + " <- " + branch.upstreamName.value_or("none") + " " + branch.fullName);
    }
    EXPECT_EQ(described, (QStringList{"feature/login <- none refs/heads/feature/login", "main <- none refs/heads/main",
                                      "tracking <- main refs/heads/tracking"}));
}

} // namespace
