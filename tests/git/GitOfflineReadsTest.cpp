#include "git/GitError.h"
#include "git/GitHistoryManager.h"
#include "git/GitRepository.h"
#include "git/GitStatusReader.h"
#include "git/GitSubmoduleManager.h"

#include "support/GitFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString readMarker(const QString &marker)
{
    QFile file(marker);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A partial clone, as git leaves one: the remote is the promisor and one object (the blob of
// HEAD's a.txt) was never fetched. Reading it makes the plain git program fetch it through the
// transport the configuration names; each transport below runs a script that writes a marker.
class GitOfflineReadsTest : public ::testing::Test
{
protected:
    GitOfflineReadsTest()
    {
        root = fixture.makeRepository("partial");
        marker = fixture.path("marker");
        script = fixture.path("transport.sh");
        fixture.write("transport.sh", "#!/bin/sh\necho \"$0 $*\" >> '" + QFile::encodeName(marker) + "'\nexit 1\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray lines;
        for (int i = 1; i <= 20; ++i)
            lines += QByteArray::number(i) + '\n';
        fixture.write("partial/a.txt", lines);
        fixture.write("partial/sub/s.txt", "s\n");
        fixture.commitAll("partial", "One");
        fixture.write("partial/a.txt", lines + "21\n");
        fixture.write("partial/sub/t.txt", "t\n");
        fixture.commitAll("partial", "Two");
        change = fixture.git("partial", {"rev-parse", "HEAD"}).trimmed();
        // Never fetched: HEAD's a.txt (its diff and blame need it) and HEAD's folder sub (the
        // status compares it with the index, where a file was staged below it).
        fixture.write("partial/sub/u.txt", "u\n");
        fixture.git("partial", {"add", "sub/u.txt"});
        for (const char *object : {"HEAD:a.txt", "HEAD:sub"}) {
            const QString hash = fixture.git("partial", {"rev-parse", object}).trimmed();
            EXPECT_TRUE(QFile::remove(root + "/.git/objects/" + hash.left(2) + "/" + hash.mid(2))) << object;
        }
        fixture.git("partial", {"config", "core.repositoryformatversion", "1"});
        fixture.git("partial", {"config", "extensions.partialClone", "origin"});
        fixture.git("partial", {"config", "remote.origin.promisor", "true"});
    }

    GitFixture fixture;
    QString root;
    QString marker;
    QString script;
    QString change;
};

TEST_F(GitOfflineReadsTest, AMissingObjectIsReportedAndNoTransportRuns)
{
    const struct {
        const char *name;
        QList<QPair<QString, QString>> settings;
    } transports[] = {
        {"upload-pack program", {{"remote.origin.url", "file://" + fixture.path("nowhere")}, {"remote.origin.uploadpack", script}}},
        {"ssh command", {{"remote.origin.url", "ssh://example.invalid/repo.git"}, {"core.sshCommand", script}}},
        {"ext URL", {{"remote.origin.url", "ext::" + script + " %S"}, {"protocol.ext.allow", "always"}}},
    };
    for (const auto &transport : transports) {
        SCOPED_TRACE(transport.name);
        for (const char *key : {"remote.origin.uploadpack", "core.sshCommand", "protocol.ext.allow"})
            fixture.git("partial", {"config", "--unset-all", key}, true);
        for (const auto &[key, value] : transport.settings)
            fixture.git("partial", {"config", key, value});
        // The plain git program fetches through it: the repository is as hostile as it claims.
        fixture.git("partial", {"show", "--numstat", "--format=", "HEAD"}, true);
        ASSERT_FALSE(readMarker(marker).isEmpty());
        QFile::remove(marker);

        const GitRepositoryPtr repository = GitRepository::open(root);
        const GitHistoryManager history;
        const auto expectMissing = [&](const char *read, const std::function<void()> &call) {
            try {
                call();
                ADD_FAILURE() << read << " succeeded without the object";
            } catch (const GitError &error) {
                const QString text = error.localizedDescription();
                EXPECT_TRUE(text.contains("repository damaged")) << read << ": " << text.toStdString();
            }
        };
        expectMissing("status", [&] { GitStatusReader().read(*repository, {}, GitStatusReader::Untracked::eachFile); });
        expectMissing("statistics", [&] { history.commitStatistics(change, *repository); });
        // git's blame takes a missing blob for an empty file: it answers, and fetches nothing.
        EXPECT_NO_THROW(history.blameRange("a.txt", *repository));
        // What needs no missing object still reads.
        EXPECT_EQ(history.commitHistory(*repository).size(), 3);

        EXPECT_EQ(readMarker(marker).toStdString(), "") << "a transport the repository names ran";
    }
}

// Listing submodules looks into each one; a submodule nested in it brings drivers of its own.
TEST(GitSubmoduleListing, NoNestedDriverRunsAndNoPathLeavesTheTree)
{
    GitFixture fixture;
    const QString root = fixture.makeRepository("work");
    fixture.makeRepository("inner");
    fixture.makeRepository("middle");
    fixture.git("work", {"config", "--global", "protocol.file.allow", "always"});
    const QString marker = fixture.path("marker");
    const QString script = fixture.path("filter.sh");
    fixture.write("filter.sh", "#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\ncat\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.write("inner/.gitattributes", "*.txt filter=nested\n");
    fixture.write("inner/file.txt", "text\n");
    fixture.commitAll("inner", "Filtered file");
    fixture.git("middle", {"submodule", "add", "-q", fixture.path("inner"), "inner"});
    fixture.git("middle", {"commit", "-q", "-m", "Add inner"});
    fixture.git("work", {"submodule", "add", "-q", fixture.path("middle"), "middle"});
    fixture.git("work", {"commit", "-q", "-m", "Add middle"});
    fixture.git("work/middle", {"submodule", "update", "-q", "--init"});
    // The nested submodule's own filter, and a changed file for it to clean.
    fixture.git("work/middle/inner", {"config", "filter.nested.clean", script});
    fixture.write("work/middle/inner/file.txt", "TEXT\n"); // same size: git must clean it to compare
    // A .gitmodules entry that climbs out of the tree, onto a repository beside it.
    QFile modules(root + "/.gitmodules");
    ASSERT_TRUE(modules.open(QIODevice::Append));
    modules.write("[submodule \"outside\"]\n\tpath = ../inner\n\turl = ../inner\n");
    modules.close();
    fixture.git("work/middle", {"status", "--porcelain"});
    ASSERT_FALSE(readMarker(marker).isEmpty()) << "git's status of the submodule runs the nested filter";
    QFile::remove(marker);

    const QList<GitSubmodule> listed = GitSubmoduleManager().submodules(*GitRepository::open(root));
    ASSERT_EQ(listed.size(), 1) << "the entry outside the tree is refused";
    EXPECT_EQ(listed[0].name, "middle");
    EXPECT_TRUE(listed[0].isInitialized);
    EXPECT_EQ(readMarker(marker).toStdString(), "") << "a nested submodule's filter ran";
}

} // namespace
