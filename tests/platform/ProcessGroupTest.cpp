#include "platform/ProcessGroup.h"

#include "support/EventLoop.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts `script` under /bin/sh as the leader of a process group of its own.
pid_t startGroup(const QByteArray &script)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    QByteArray shell("/bin/sh"), option("-c"), text(script);
    char *argv[] = {shell.data(), option.data(), text.data(), nullptr};
    pid_t leader = -1;
    const int failed = ::posix_spawn(&leader, argv[0], nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? leader : -1;
}

// Gone, or a zombie nobody has collected yet: either way it runs no more.
bool hasEnded(pid_t process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < 2 || state >= line.size() || line.at(state) == 'Z' || line.at(state) == 'X';
}

// The group ends whole: a helper that shrugs SIGTERM off goes with SIGKILL, and so does a leader
// that does, after the grace time. The leader is left for its caller to collect, with the
// status of the signal that ended it.
TEST(ProcessGroupTest, EndsTheWholeGroupAndLeavesTheLeaderToItsCaller)
{
    const struct {
        const char *name;
        const char *script; // a helper that ignores SIGTERM writes its pid to "helper"
        int endedBy;
    } cases[] = {
        {"leader ends on SIGTERM", "sh -c 'trap \"\" TERM; echo $$ > helper; exec sleep 30' & wait", SIGTERM},
        {"leader ignores SIGTERM", "trap '' TERM; sh -c 'echo $$ > helper; exec sleep 30' & wait; sleep 30", SIGKILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString helperFile = folder.filePath(QStringLiteral("helper"));
        const pid_t leader = startGroup("cd '" + QFile::encodeName(folder.path()) + "'; " + c.script);
        ASSERT_GT(leader, 0);
        pid_t helper = 0;
        ASSERT_TRUE(waitUntil([&] {
            QFile file(helperFile);
            if (file.open(QIODevice::ReadOnly))
                helper = pid_t(file.readAll().trimmed().toInt());
            return helper > 0;
        }, 10000));

        ProcessGroup::end(leader, 300);

        int status = 0;
        ASSERT_EQ(::waitpid(leader, &status, 0), leader) << "the leader was collected by the end itself";
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.endedBy);
        EXPECT_TRUE(waitUntil([helper] { return hasEnded(helper); }, 10000)) << "the helper lives on";
        if (!hasEnded(helper))
            ::kill(helper, SIGKILL);
    }
}

} // namespace
