#include "filesystem/IconCacheManager.h"

#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>

#include <gtest/gtest.h>

namespace {

class IconCacheManagerTest : public ::testing::Test
{
protected:
    qint64 key(const QString &path, bool isDirectory = false, const std::optional<QString> &override = std::nullopt)
    {
        return cache.icon(QUrl::fromLocalFile(path), isDirectory, override).cacheKey();
    }

    IconCacheManager cache;
};

} // namespace

TEST_F(IconCacheManagerTest, OneIconPerLowerCasedExtension)
{
    EXPECT_EQ(key("/data/a.QQX"), key("/data/b.qqx"));
    EXPECT_TRUE(cache.hasCachedExtension("qqx"));
    EXPECT_NE(key("/data/a.QQX"), key("/data/a.qqy"));
    // Files without an extension share the first one's icon.
    EXPECT_EQ(key("/data/Makefile"), key("/data/LICENSE"));
    EXPECT_EQ(key("/data/.bashrc"), key("/data/Makefile"));
    EXPECT_FALSE(cache.icon(QUrl::fromLocalFile("/data/Makefile"), false).isNull());
}

TEST_F(IconCacheManagerTest, FoldersShareOneIconWhateverTheirName)
{
    const qint64 folder = cache.folderIcon().cacheKey();
    EXPECT_NE(folder, 0);
    EXPECT_EQ(key("/data/photos.app", true), folder);
    EXPECT_EQ(key("/data/plain", true), folder);
    EXPECT_NE(key("/data/plain.txt"), folder);
}

TEST_F(IconCacheManagerTest, AppEntriesAreRememberedPerPathOutsideTheExtensionCache)
{
    const qint64 x = key("/data/x.app");
    const qint64 y = key("/data/y.app");
    EXPECT_NE(x, y);
    EXPECT_EQ(key("/data/x.app"), x);
    EXPECT_FALSE(cache.hasCachedExtension("app"));
}

TEST_F(IconCacheManagerTest, PrecachedExtensionsAndOverridesUseTheCachedIcon)
{
    cache.waitForPrecaching();
    for (const QString &extension : IconCacheManager::commonExtensions())
        EXPECT_TRUE(cache.hasCachedExtension(extension)) << qPrintable(extension);

    const qint64 pdf = key("/data/report.pdf");
    EXPECT_EQ(key("/elsewhere/Other.PDF"), pdf);
    EXPECT_EQ(key("/data/data.bin", false, QStringLiteral("PDF")), pdf);
    EXPECT_FALSE(cache.hasCachedExtension("bin"));
}

TEST_F(IconCacheManagerTest, ConcurrentCallersAgreeOnceAnExtensionIsCached)
{
    QList<int> indexes(400);
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [this](int i) {
        const QString path = QStringLiteral("/data/f%1.ext%2").arg(i).arg(i % 17);
        cache.icon(QUrl::fromLocalFile(path), i % 5 == 0);
    });
    for (int e = 0; e < 17; ++e)
        EXPECT_EQ(key(QStringLiteral("/x/a.ext%1").arg(e)), key(QStringLiteral("/y/b.EXT%1").arg(e)));
}
