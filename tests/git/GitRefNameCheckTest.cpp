#include "git/GitRefNameCheck.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// git's own verdict on a branch name.
bool gitAcceptsBranch(const QString &name)
{
    // Outside any repository, where "@{-1}" names no branch of some checkout.
    static const QTemporaryDir outside;
    QProcess git;
    git.setWorkingDirectory(outside.path());
    git.start(QStringLiteral("git"), {QStringLiteral("check-ref-format"), QStringLiteral("--branch"), name});
    git.waitForFinished(10000);
    return git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// Every name the check lets through, git takes as a branch name too; and what git refuses, the
// check refuses with a reason. "+x" is git's and ours alike; the tools refuse it on their own.
TEST(GitRefNameCheckTest, AgreesWithGitOnBranchNames)
{
    const char *const names[] = {
        "feature/login", "v1.0", "main", "a@b", "@", "a/@", "+x", "a%b", "{x}", "a'b", "$x", "a#b", "!x", "a]b",
        "caf\xC3\xA9", "\xE2\x9C\x93-done",
        "", ":x", "x:y", "HEAD~1", "topic^", "a b", "a..b", "a@{b", "@{-1}", "a//b", "/a", "a/", "-x", ".x",
        "x.", "a/.b", "a/b.lock", "a.lock/b", "x.lock", "a\\b", "a?", "a*", "a[b", "HEAD", "a\tb", "a\x01" "b",
        "a\x7F" "b", "x/.", "foo/bar/",
    };
    for (const char *raw : names) {
        const QString name = QString::fromUtf8(raw);
        const std::optional<QString> problem = GitRefNameCheck::problem(name, QStringLiteral("Branch"));
        EXPECT_EQ(!problem.has_value(), gitAcceptsBranch(name)) << raw << ": " << problem.value_or(QString()).toStdString();
    }
    EXPECT_EQ(GitRefNameCheck::problem(QString(), QStringLiteral("Tag")), QStringLiteral("Tag name is required"));
    EXPECT_EQ(GitRefNameCheck::problem(QStringLiteral("a/b.lock/c"), QStringLiteral("Branch")),
              QStringLiteral("No part of the name can end with '.lock'"));
}

} // namespace
