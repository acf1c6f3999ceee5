#include "preview/PreviewFileReader.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PreviewFileReaderTest : public TempHomeTest
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(tempHome.home()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(PreviewFileReaderTest, ReadsUtf8TextUpToTheLimit)
{
    EXPECT_EQ(PreviewFileReader::readText(write("a.txt", "h\xC3\xA9llo\n")), QStringLiteral("héllo\n"));
    EXPECT_EQ(PreviewFileReader::readText(write("empty.txt", "")), QString());

    const QByteArray exact(PreviewFileReader::maxPreviewBytes, 'a');
    EXPECT_EQ(PreviewFileReader::readText(write("exact.txt", exact))->size(), PreviewFileReader::maxPreviewBytes);
    EXPECT_EQ(PreviewFileReader::readText(write("over.txt", exact + 'b')), std::nullopt);
    EXPECT_TRUE(PreviewFileReader::isWithinLimit(5'000'000));
    EXPECT_FALSE(PreviewFileReader::isWithinLimit(5'000'001));
}

TEST_F(PreviewFileReaderTest, RefusesWhatIsNotUtf8Text)
{
    EXPECT_EQ(PreviewFileReader::readText(write("latin1.txt", "caf\xE9\n")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(write("overlong.txt", "\xC0\xAF")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(write("surrogate.txt", "\xED\xA0\x80")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(write("cut.txt", "ab\xE2\x82")), std::nullopt);
}

TEST_F(PreviewFileReaderTest, StopsReadingPastTheLimitWhateverTheSizeSaid)
{
    // The limit is checked on the bytes read, not only on the size listed before.
    const QString path = write("grown.txt", "0123456789A");
    EXPECT_EQ(PreviewFileReader::readText(path, 10), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(path, 11), QStringLiteral("0123456789A"));
    // A regular file whose size says 0 but which yields more than the limit.
    EXPECT_EQ(PreviewFileReader::readText(QStringLiteral("/proc/self/status"), 10), std::nullopt);
}

TEST_F(PreviewFileReaderTest, RefusesFoldersFifosAndDevicesWithoutBlocking)
{
    const QString folder = QDir(tempHome.home()).filePath("dir.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(PreviewFileReader::readText(folder), std::nullopt);

    const QString fifo = QDir(tempHome.home()).filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(PreviewFileReader::readText(fifo), std::nullopt);
    EXPECT_EQ(PreviewFileReader::openRegularFile(fifo), nullptr);

    EXPECT_EQ(PreviewFileReader::readText(QStringLiteral("/dev/zero")), std::nullopt);
    EXPECT_EQ(PreviewFileReader::readText(QDir(tempHome.home()).filePath("missing.txt")), std::nullopt);
}

} // namespace
