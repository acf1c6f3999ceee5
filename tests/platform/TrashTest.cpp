#include "platform/PlatformError.h"
#include "platform/Trash.h"
#include "support/SmallTmpfs.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString &path) { return QFile::encodeName(path); }

// Trashing on a volume other than the home folder's, where the trash folders are whatever
// somebody left at the volume's top.
class VolumeTrashTest : public TempHomeTest
{
public:
    void SetUp() override
    {
        disk = std::make_unique<SmallTmpfs>(scratch.filePath("volume"), "4m");
        if (!disk->isMounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        const passwd *nobody = ::getpwnam("nobody");
        ASSERT_TRUE(nobody);
        other = nobody->pw_uid;
        ASSERT_NE(other, ::getuid());
    }
    QString top(const QString &name = {}) const { return scratch.filePath("volume") + (name.isEmpty() ? "" : "/" + name); }
    QString own() const { return ".Trash-" + QString::number(::getuid()); }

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
             ASSERT_EQ(::mkdir(bytesOf(t.top(".Trash")).constData(), 01777), 0);
             ::chmod(bytesOf(t.top(".Trash")).constData(), 01777);
         },
         ".Trash/" + uid},
        {"a .Trash without the sticky bit is passed over",
         [](VolumeTrashTest &t) { ASSERT_EQ(::mkdir(bytesOf(t.top(".Trash")).constData(), 0777), 0); }, own()},
        {"a .Trash that is a link is passed over",
         [](VolumeTrashTest &t) {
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
             ASSERT_EQ(::symlink("../theirs", bytesOf(t.top(t.own() + "/files")).constData()), 0);
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &entry : QDir(top()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            const QFileInfo info(top(entry));
            if (info.isDir() && !info.isSymLink())
                QDir(top(entry)).removeRecursively();
            else
                QFile::remove(top(entry));
        }
        c.prepare(*this);
        writeFile(top("private.txt"), "mine alone");
        const std::optional<PlatformError> failed = PlatformError::capture([&] { Trash::moveToTrash(bytesOf(top("private.txt"))); });
        if (c.usedTrash.isEmpty()) {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->code, Trash::cannotTrashCode);
            EXPECT_EQ(failed->localizedDescription, "“private.txt” couldn’t be moved to the Trash.");
            EXPECT_EQ(readFile(top("private.txt")), "mine alone") << "the item stays where it was";
            for (const QString &elsewhere : {own() + "/files", own() + "/info", QStringLiteral("theirs"), QStringLiteral("theirs/files")})
                EXPECT_TRUE(QDir(top(elsewhere)).entryList({"private.txt*"}, QDir::AllEntries | QDir::Hidden).isEmpty())
                    << elsewhere.toStdString();
            continue;
        }
        ASSERT_FALSE(failed) << failed->localizedDescription.toStdString();
        EXPECT_EQ(readFile(top(c.usedTrash + "/files/private.txt")), "mine alone");
        EXPECT_TRUE(readFile(top(c.usedTrash + "/info/private.txt.trashinfo"))
                        .startsWith("[Trash Info]\nPath=" + bytesOf(top("private.txt")).toPercentEncoding("/")));
        struct stat info {};
        ASSERT_EQ(::lstat(bytesOf(top(c.usedTrash)).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::getuid());
        if (c.usedTrash == own()) {
            EXPECT_EQ(info.st_mode & 07777, 0700u) << "made closed to others";
        }
    }
}

} // namespace
