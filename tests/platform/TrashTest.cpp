/*
 * Checks which trash folder Trash::moveToTrash uses on a volume of its own, and when it refuses.
 * The fixture mounts a small tmpfs; a table of cases then lays out different folders at its top,
 * trashes one file and checks either the error and the untouched file, or where the file, its info
 * record and the folder ended up. A last test repeats the question from a second user: a forked
 * child gives up root and does the trashing, and the parent reads the outcome from its exit code
 * and from the disk.
 */
#include "platform/PlatformError.h"
#include "platform/Trash.h"
#include "support/SmallTmpfs.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Encodes a path for the POSIX calls. The array is a temporary, so a constData() taken from it is
// valid only until the end of the full expression; the calls below use it within one.
QByteArray bytesOf(const QString &path) { return QFile::encodeName(path); }

// Trashing on a volume other than the home folder's, where the trash folders are whatever
// somebody left at the volume's top.
class VolumeTrashTest : public TempHomeTest
{
public:
    void SetUp() override
    {
        disk = std::make_unique<SmallTmpfs>(scratch.filePath("volume"), "4m");
        // Skipping in SetUp also keeps the test body from running, so the bodies can count on a
        // mounted volume and on `other` being set.
        if (!disk->isMounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        const passwd *nobody = ::getpwnam("nobody");
        ASSERT_TRUE(nobody);
        other = nobody->pw_uid;
        // Were both users the same, the case that gives the folder away would leave it with the
        // user who trashes.
        ASSERT_NE(other, ::getuid());
    }
    QString top(const QString &name = {}) const { return scratch.filePath("volume") + (name.isEmpty() ? "" : "/" + name); }
    QString own() const { return ".Trash-" + QString::number(::getuid()); }

    // Members are destroyed in reverse order, so `disk` goes before the directory that holds its
    // mount point.
    QTemporaryDir scratch;
    std::unique_ptr<SmallTmpfs> disk;
    uid_t other = 0;
};

TEST_F(VolumeTrashTest, OnlyATrashFolderOfTheUsersOwnIsUsedAndNoLinkIsFollowed)
{
    const QString uid = QString::number(::getuid());
    const struct Case {
        const char *what;
        std::function<void(VolumeTrashTest &)> prepare;
        QString usedTrash; // where the item lands; empty: it is refused
    } cases[] = {
        {"nothing there: the user's own folder is made", [](VolumeTrashTest &) {}, own()},
        {"a shared .Trash with the sticky bit",
         [](VolumeTrashTest &t) {
             // mkdir's mode is cut by the umask (01777 under 022 becomes 01755), so the chmod
             // after it sets the exact bits the case is about.
             ASSERT_EQ(::mkdir(bytesOf(t.top(".Trash")).constData(), 01777), 0);
             ::chmod(bytesOf(t.top(".Trash")).constData(), 01777);
         },
         ".Trash/" + uid},
        {"a .Trash without the sticky bit is passed over",
         [](VolumeTrashTest &t) { ASSERT_EQ(::mkdir(bytesOf(t.top(".Trash")).constData(), 0777), 0); }, own()},
        {"a .Trash that is a link is passed over",
         [](VolumeTrashTest &t) {
             // The link's target has the sticky bit and would do as a shared trash, so being a
             // link is the one reason left to pass it over.
             ASSERT_EQ(::mkdir(bytesOf(t.top("sticky")).constData(), 01777), 0);
             ASSERT_EQ(::symlink("sticky", bytesOf(t.top(".Trash")).constData()), 0);
         },
         own()},
        {"the user's folder made by another user, open to all",
         [](VolumeTrashTest &t) {
             ASSERT_EQ(::mkdir(bytesOf(t.top(t.own())).constData(), 0777), 0);
             ::chmod(bytesOf(t.top(t.own())).constData(), 0777);
             ASSERT_EQ(::chown(bytesOf(t.top(t.own())).constData(), t.other, t.other), 0);
         },
         {}},
        {"the user's own folder, but open to others",
         [](VolumeTrashTest &t) {
             // 0755 lets others list and enter the folder but not write to it, and that alone must
             // be enough for a refusal.
             ASSERT_EQ(::mkdir(bytesOf(t.top(t.own())).constData(), 0755), 0);
             ::chmod(bytesOf(t.top(t.own())).constData(), 0755);
         },
         {}},
        {"the user's folder is a link to a folder of another user",
         [](VolumeTrashTest &t) {
             ASSERT_EQ(::mkdir(bytesOf(t.top("theirs")).constData(), 0700), 0);
             ASSERT_EQ(::symlink("theirs", bytesOf(t.top(t.own())).constData()), 0);
         },
         {}},
        {"its files folder is a link out of the trash",
         [](VolumeTrashTest &t) {
             ASSERT_EQ(::mkdir(bytesOf(t.top(t.own())).constData(), 0700), 0);
             ASSERT_EQ(::mkdir(bytesOf(t.top("theirs")).constData(), 0777), 0);
             // The target is resolved from inside the user's folder, so "../theirs" is the folder
             // at the volume's top. The trash itself is 0700, which leaves the link as the reason
             // to refuse.
             ASSERT_EQ(::symlink("../theirs", bytesOf(t.top(t.own() + "/files")).constData()), 0);
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty volume. Hidden is needed for names such as ".Trash", and
        // System for links whose target is already gone.
        for (const QString &entry : QDir(top()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            const QFileInfo info(top(entry));
            // isDir() follows links, so the second check makes sure a link is removed itself and
            // not the contents of its target.
            if (info.isDir() && !info.isSymLink())
                QDir(top(entry)).removeRecursively();
            else
                QFile::remove(top(entry));
        }
        // A failed ASSERT inside `prepare` returns from that lambda only; the loop still goes on
        // with the case.
        c.prepare(*this);
        writeFile(top("private.txt"), "mine alone");
        const std::optional<PlatformError> failed = PlatformError::capture([&] { Trash::moveToTrash(bytesOf(top("private.txt"))); });
        if (c.usedTrash.isEmpty()) {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->code, Trash::cannotTrashCode);
            EXPECT_EQ(failed->localizedDescription, "“private.txt” couldn’t be moved to the Trash.");
            EXPECT_EQ(readFile(top("private.txt")), "mine alone") << "the item stays where it was";
            // A folder that does not exist lists as empty, so the same four places serve every
            // refused case. The wildcard also finds a leftover "private.txt.trashinfo".
            for (const QString &elsewhere : {own() + "/files", own() + "/info", QStringLiteral("theirs"), QStringLiteral("theirs/files")})
                EXPECT_TRUE(QDir(top(elsewhere)).entryList({"private.txt*"}, QDir::AllEntries | QDir::Hidden).isEmpty())
                    << elsewhere.toStdString();
            continue;
        }
        ASSERT_FALSE(failed) << failed->localizedDescription.toStdString();
        EXPECT_EQ(readFile(top(c.usedTrash + "/files/private.txt")), "mine alone");
        // The record holds the absolute path, percent-encoded except for its slashes. Only the
        // beginning is compared, since more lines may follow.
        EXPECT_TRUE(readFile(top(c.usedTrash + "/info/private.txt.trashinfo"))
                        .startsWith("[Trash Info]\nPath=" + bytesOf(top("private.txt")).toPercentEncoding("/")));
        struct stat info {};
        // lstat looks at the entry itself, so a link to a folder would fail the S_ISDIR check.
        ASSERT_EQ(::lstat(bytesOf(top(c.usedTrash)).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::getuid());
        if (c.usedTrash == own()) {
            EXPECT_EQ(info.st_mode & 07777, 0700u) << "made closed to others";
        }
    }
}

} // namespace

namespace {

// Runs `work` in a child process as the user `uid` and returns its exit code (-1 when it
// could not run). The child does nothing but `work` and _exit.
int runAs(uid_t uid, gid_t gid, const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // The child leaves through _exit, so it runs no exit handlers, static destructors or fixture
    // teardown that belong to the parent.
    if (child == 0) {
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Setting the real, effective and saved ids leaves no way back to root. Exit code
        // 100 stays apart from the 0, 1 and 2 that `work` returns below.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    // A child ended by a signal has no exit code and counts as one that could not run.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// The same rules seen from a second user: the folder root left open at that user's trash name
// is refused, and a trash made by that user is closed to everyone else.
TEST_F(VolumeTrashTest, ASecondUserNeitherUsesAFolderLeftForItNorOpensItsOwnToOthers)
{
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    const QString theirName = ".Trash-" + QString::number(nobody->pw_uid);
    // The second user reaches the volume; root's own trash folder tests are left as they are.
    ::chmod(bytesOf(scratch.path()).constData(), 0711);
    ::chmod(bytesOf(top()).constData(), 0777);
    writeFile(top("theirs.txt"), "the second user's");
    ASSERT_EQ(::chown(bytesOf(top("theirs.txt")).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const auto trashAsThem = [&] {
        return runAs(nobody->pw_uid, nobody->pw_gid, [&] {
            const std::optional<PlatformError> failed =
                PlatformError::capture([&] { Trash::moveToTrash(bytesOf(top("theirs.txt"))); });
            // The exit code is all that comes back from the child: 0 for trashed, 1 for refused
            // with cannotTrashCode, 2 for another error.
            return !failed ? 0 : failed->code == Trash::cannotTrashCode ? 1 : 2;
        });
    };

    // Made by root, open to all: a place where root could read what the user trashes.
    ASSERT_EQ(::mkdir(bytesOf(top(theirName)).constData(), 0777), 0);
    ::chmod(bytesOf(top(theirName)).constData(), 0777);
    EXPECT_EQ(trashAsThem(), 1);
    EXPECT_EQ(readFile(top("theirs.txt")), "the second user's");
    EXPECT_TRUE(QDir(top(theirName)).isEmpty());

    // With root's folder gone, the second attempt finds nothing at that name and has to make the
    // folder itself.
    ASSERT_TRUE(QDir(top(theirName)).removeRecursively());
    EXPECT_EQ(trashAsThem(), 0);
    EXPECT_EQ(readFile(top(theirName + "/files/theirs.txt")), "the second user's");
    struct stat info {};
    ASSERT_EQ(::lstat(bytesOf(top(theirName)).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}
