#include "platform/FileCopier.h"
#include "platform/PlatformError.h"

#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::lstat(native(path).constData(), &info);
    return info;
}

// A file of `size` bytes holding `head` at its start and `tail` at its end, with a hole between.
void writeSparse(const QString &path, off_t size, const QByteArray &head, const QByteArray &tail)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.constData(), size_t(head.size()), 0), head.size());
    ASSERT_EQ(::pwrite(fd, tail.constData(), size_t(tail.size()), size - tail.size()), tail.size());
    ::close(fd);
}

// The tmpfs under /dev/shm when it is another file system than `home`.
std::unique_ptr<QTemporaryDir> otherFileSystem(const QString &home)
{
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable() || FileCopier::sameDevice(home, QStringLiteral("/dev/shm")))
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/velmora-test-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

class FileCopierTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        root = tempHome.home() + QStringLiteral("/work");
        QDir().mkpath(root);
        other = otherFileSystem(tempHome.home());
    }
    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    // Where copies go: the same file system, and another one when there is one.
    QStringList targets(const QString &name) const
    {
        QStringList list{path(QStringLiteral("same-") + name)};
        if (other)
            list.append(other->path() + QStringLiteral("/other-") + name);
        return list;
    }

    QString root;
    std::unique_ptr<QTemporaryDir> other;
};

TEST_F(FileCopierTest, sparseFilesKeepTheirHoles)
{
    constexpr off_t size = off_t(64) << 20;
    const QByteArray head(1 << 20, 'h');
    const QByteArray tail(4096, 't');
    writeSparse(path("disk.img"), size, head, tail);
    if (statOf(path("disk.img")).st_blocks * 512 >= size / 2)
        GTEST_SKIP() << "this file system does not keep holes";

    for (const QString &target : targets("disk.img")) {
        SCOPED_TRACE(qPrintable(target));
        ASSERT_EQ(FileCopier::copy(path("disk.img"), target), FileCopier::Outcome::Copied);
        const struct stat copy = statOf(target);
        EXPECT_EQ(copy.st_size, size);
        EXPECT_LT(copy.st_blocks * 512, size / 2) << "the hole was filled";
        const QByteArray contents = readFile(target);
        ASSERT_EQ(contents.size(), size);
        EXPECT_EQ(contents.left(head.size()), head);
        EXPECT_EQ(contents.right(tail.size()), tail);
        EXPECT_EQ(contents.mid(head.size(), 1 << 20), QByteArray(1 << 20, '\0'));
    }
}

TEST_F(FileCopierTest, hardLinksWithinOneTreeStayLinked)
{
    writeFile(path("tree/a.txt"), "shared");
    writeFile(path("tree/alone.txt"), "alone");
    writeFile(path("outside.txt"), "outside");
    QDir().mkpath(path("tree/sub"));
    ASSERT_EQ(::link(native(path("tree/a.txt")).constData(), native(path("tree/sub/b.txt")).constData()), 0);
    // A name whose other name lies outside the tree is an ordinary copy.
    ASSERT_EQ(::link(native(path("outside.txt")).constData(), native(path("tree/c.txt")).constData()), 0);

    for (const QString &target : targets("tree")) {
        SCOPED_TRACE(qPrintable(target));
        ASSERT_EQ(FileCopier::copy(path("tree"), target), FileCopier::Outcome::Copied);
        const struct stat a = statOf(target + "/a.txt");
        const struct stat b = statOf(target + "/sub/b.txt");
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(a.st_nlink, 2u);
        EXPECT_EQ(readFile(target + "/sub/b.txt"), "shared");
        EXPECT_EQ(statOf(target + "/c.txt").st_nlink, 1u);
        EXPECT_EQ(readFile(target + "/c.txt"), "outside");
        EXPECT_NE(statOf(target + "/alone.txt").st_ino, a.st_ino);
    }
}

TEST_F(FileCopierTest, aMoveRemovesOnlyWhatItCopied)
{
    writeFile(path("src/a.txt"), "alpha");
    writeFile(path("src/b.txt"), "beta");
    writeFile(path("src/sub/c.txt"), "gamma");
    writeFile(path("src/empty/.keep"), "");
    ASSERT_EQ(::link(native(path("src/b.txt")).constData(), native(path("src/sub/b-again.txt")).constData()), 0);

    // Once the whole tree is copied, and before the source goes, the source changes.
    const QByteArray top = native(path("src"));
    FileCopier::Options options;
    options.onCopied = [&](const QByteArray &source) {
        if (source != top)
            return;
        writeFile(path("src/new.txt"), "written during the move");
        writeFile(path("src/sub/new.txt"), "also new");
        QFile appended(path("src/a.txt"));
        ASSERT_TRUE(appended.open(QIODevice::Append));
        appended.write(" and more");
    };
    QList<FileCopier::Leftover> leftovers;
    ASSERT_EQ(FileCopier::moveAcross(top, native(path("dest")), options, &leftovers), FileCopier::Outcome::Copied);

    QStringList left;
    for (const FileCopier::Leftover &leftover : leftovers) {
        EXPECT_EQ(leftover.error, 0);
        left.append(QDir(root).relativeFilePath(QFile::decodeName(leftover.path)));
    }
    left.sort();
    EXPECT_EQ(left.join(", ").toStdString(), "src/a.txt, src/new.txt, src/sub/new.txt");
    // What stays is exactly what the copy does not hold; everything copied is gone.
    EXPECT_EQ(readFile(path("src/a.txt")), "alpha and more");
    EXPECT_EQ(readFile(path("src/new.txt")), "written during the move");
    EXPECT_EQ(readFile(path("src/sub/new.txt")), "also new");
    EXPECT_FALSE(FileCopier::exists(path("src/b.txt")));
    EXPECT_FALSE(FileCopier::exists(path("src/sub/b-again.txt"))); // both names of one file were copied
    EXPECT_FALSE(FileCopier::exists(path("src/sub/c.txt")));
    EXPECT_FALSE(FileCopier::exists(path("src/empty")));
    EXPECT_EQ(readFile(path("dest/a.txt")), "alpha");
    EXPECT_EQ(readFile(path("dest/sub/c.txt")), "gamma");
    EXPECT_FALSE(FileCopier::exists(path("dest/new.txt")));
}

} // namespace
