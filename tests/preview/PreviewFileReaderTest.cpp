/*
 * Checks that PreviewFileReader returns text for regular files holding valid UTF-8 within a byte
 * limit, and std::nullopt for the other inputs tried here. The fixture writes files into a
 * temporary home through system calls, so that names and contents can be any bytes, and hands back
 * the byte path that the reader takes.
 */
#include "preview/PreviewFileReader.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PreviewFileReaderTest : public TempHomeTest
{
protected:
    // The path as the file system's bytes; `name` may be any bytes but "/" and NUL.
    QByteArray write(const QByteArray &name, const QByteArray &bytes)
    {
        const QByteArray path = QFile::encodeName(tempHome.home()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        // EXPECT is used because GoogleTest's ASSERT macros return without a value, which does not
        // compile in a function that returns one.
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
        return path;
    }
};

TEST_F(PreviewFileReaderTest, ReadsUtf8TextUpToTheLimit)
{
    EXPECT_EQ(PreviewFileReader::readText(write("a.txt", "h\xC3\xA9llo\n")), QStringLiteral("héllo\n"));
    // An empty file is readable text, so the result holds an empty string and is not std::nullopt.
    EXPECT_EQ(PreviewFileReader::readText(write("empty.txt", "")), QString());

    const QByteArray exact(PreviewFileReader::maxPreviewBytes, 'a');
    EXPECT_EQ(PreviewFileReader::readText(write("exact.txt", exact))->size(), PreviewFileReader::maxPreviewBytes);
    // The limit is inclusive: 5,000,000 bytes are read, and one more refuses the whole file
    // instead of cutting it short.
    EXPECT_EQ(PreviewFileReader::readText(write("over.txt", exact + 'b')), std::nullopt);
    EXPECT_TRUE(PreviewFileReader::isWithinLimit(5'000'000));
    EXPECT_FALSE(PreviewFileReader::isWithinLimit(5'000'001));
}

TEST_F(PreviewFileReaderTest, RefusesWhatIsNotUtf8Text)
{
    // In turn: a lone 0xE9 with no continuation bytes, an overlong form of "/", an encoded
    // surrogate, and a three-byte sequence cut after two. One bad sequence refuses the file;
    // nothing is replaced by U+FFFD.
    EXPECT_EQ(PreviewFileReader::readText(write("latin1.txt", "caf\xE9\n")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(write("overlong.txt", "\xC0\xAF")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(write("surrogate.txt", "\xED\xA0\x80")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(write("cut.txt", "ab\xE2\x82")), std::nullopt);
}

TEST_F(PreviewFileReaderTest, StopsReadingPastTheLimitWhateverTheSizeSaid)
{
    // The limit is checked on the bytes read, not only on the size listed before.
    const QByteArray path = write("grown.txt", "0123456789A");
    EXPECT_EQ(PreviewFileReader::readText(path, 10), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(path, 11), QStringLiteral("0123456789A"));
    // A regular file whose size says 0 but which yields more than the limit.
    EXPECT_EQ(PreviewFileReader::readText(QByteArrayLiteral("/proc/self/status"), 10), std::nullopt);
}

TEST_F(PreviewFileReaderTest, RefusesFoldersFifosAndDevicesWithoutBlocking)
{
    const QString folder = QDir(tempHome.home()).filePath("dir.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(PreviewFileReader::readText(QFile::encodeName(folder)), std::nullopt);

    const QString fifo = QDir(tempHome.home()).filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No process writes to this FIFO, so a plain blocking open for reading would wait for ever and
    // hang the test.
    EXPECT_EQ(PreviewFileReader::readText(QFile::encodeName(fifo)), std::nullopt);
    EXPECT_EQ(PreviewFileReader::openRegularFile(QFile::encodeName(fifo)), nullptr);

    // This device never reports an end, so it has to be refused by its type or by the limit.
    EXPECT_EQ(PreviewFileReader::readText(QByteArrayLiteral("/dev/zero")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(QFile::encodeName(QDir(tempHome.home()).filePath("missing.txt"))), std::nullopt);
}

TEST_F(PreviewFileReaderTest, OpensANameThatIsNotUtf8AsItsOwnBytes)
{
    // "caf\xE9.txt" shows as "caf\uFFFD.txt", a name that may exist too: the bytes decide.
    const QByteArray latin1 = write("caf\xE9.txt", "latin-1 name\n");
    const QByteArray twin = write("caf\xEF\xBF\xBD.txt", "its twin\n");
    EXPECT_EQ(PreviewFileReader::readText(latin1), QStringLiteral("latin-1 name\n"));
    EXPECT_EQ(PreviewFileReader::readText(twin), QStringLiteral("its twin\n"));
    // The name has the bytes FF FE, which no UTF-8 text contains. The returned pointer owns the
    // open file, which is positioned at its start.
    const std::unique_ptr<QFile> file = PreviewFileReader::openRegularFile(write("x\xFF\xFE.bin", "\x01\x02"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->readAll(), QByteArray("\x01\x02"));
}

} // namespace
