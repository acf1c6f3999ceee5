/*
 * Checks how git status entries become overlay kinds and how a manager paints those kinds onto
 * icons. The first two tests are pure: they build entries by hand under an imaginary root "/repo"
 * and compare the resulting kind, first for single entries, then for files and folders looked up
 * by path. The others drive a manager through stored settings and the shared notification hub, so
 * a setting is written before the manager that should pick it up is constructed.
 */
#include "git/GitIconOverlayManager.h"
#include "git/GitOverlayStatus.h"
#include "git/GitStatusManager.h"
#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"

#include "support/TempHome.h"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// The URL is always below "/repo", the same root the folder test passes to forFile; an entry built
// for another root would not match there.
GitFileStatusEntry entry(const QString &path, GitFileStatus index, GitFileStatus working)
{
    return GitFileStatusEntry{path, QUrl::fromLocalFile("/repo/" + path), index, working, path.toUtf8()};
}

TEST(GitOverlayStatusTest, KindOfAnEntry)
{
    using S = GitFileStatus;
    // Each row pairs an index state with a working tree state, and the rows settle which side
    // wins. Modified on both sides gives staged, yet copied in the index and modified in the
    // working tree gives modified, and a conflict in the working tree beats an addition in the
    // index.
    const struct {
        GitFileStatusEntry entry;
        GitOverlayStatus::Kind kind;
    } cases[] = {
        {entry("a", S::modified(), S::modified()), GitOverlayStatus::staged},
        {entry("a", S::added(), S::conflicted()), GitOverlayStatus::conflicted},
        {entry("a", S::renamed("b"), S::unmodified()), GitOverlayStatus::renamed},
        {entry("a", S::copied("b"), S::modified()), GitOverlayStatus::modified},
        {entry("a", S::unmodified(), S::untracked()), GitOverlayStatus::untracked},
        {entry("a", S::deleted(), S::unmodified()), GitOverlayStatus::deleted},
        {entry("a", S::unmodified(), S::typeChanged()), GitOverlayStatus::normal},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GitOverlayStatus::forEntry(c.entry).kind(), c.kind) << c.entry.path.toStdString();
    // A type change maps to modified here, while the same state inside an entry gave normal above;
    // the two conversions are separate rules, so changing one must not be assumed to change the
    // other.
    EXPECT_EQ(GitOverlayStatus::fromFileStatus(S::typeChanged()).kind(), GitOverlayStatus::modified);
    EXPECT_EQ(GitOverlayStatus::fromFileStatus(S::copied("x")).kind(), GitOverlayStatus::added);
}

TEST(GitOverlayStatusTest, AFolderShowsTheMostImportantStateBelowIt)
{
    using S = GitFileStatus;
    // "mixedup.txt" starts with the same letters as the folder "mixed" without lying in it, and
    // "mixed/deep/b.txt" sits two levels down, so its conflict has to travel up past the nearer
    // modified file.
    const QList<GitFileStatusEntry> entries{
        entry("mixed/a.txt", S::unmodified(), S::modified()),
        entry("mixed/deep/b.txt", S::unmodified(), S::conflicted()),
        entry("fresh/u.txt", S::unmodified(), S::untracked()),
        entry("fresh/s.txt", S::modified(), S::unmodified()),
        entry("quiet/x.log", S::unmodified(), S::ignored()),
        entry("file.txt", S::added(), S::unmodified()),
        entry("mixedup.txt", S::deleted(), S::unmodified()),
    };
    // A trailing slash makes no difference, and in "fresh" the staged file outranks the untracked
    // one. The root itself stays normal even though a conflict lies below it. "/repo2/mixed"
    // shares the text "/repo" but is outside the root, so a bare prefix comparison would get it
    // wrong.
    const std::pair<QString, GitOverlayStatus::Kind> cases[] = {
        {"/repo/mixed", GitOverlayStatus::conflicted},
        {"/repo/mixed/", GitOverlayStatus::conflicted},
        {"/repo/fresh", GitOverlayStatus::staged},
        {"/repo/quiet", GitOverlayStatus::ignored},
        {"/repo/file.txt", GitOverlayStatus::added},
        {"/repo", GitOverlayStatus::normal},
        {"/repo/clean", GitOverlayStatus::normal},
        {"/elsewhere/mixed", GitOverlayStatus::normal},
        {"/repo2/mixed", GitOverlayStatus::normal},
    };
    for (const auto &[path, kind] : cases)
        EXPECT_EQ(GitOverlayStatus::forFile(path, entries, "/repo").kind(), kind) << path.toStdString();
    // The way back to a file status is coarser: staged becomes a plain modification.
    EXPECT_EQ(GitOverlayStatus::folderStatus(GitOverlayStatus::staged), S::modified());
    EXPECT_EQ(GitOverlayStatus::folderStatus(GitOverlayStatus::normal), S::unmodified());
}

class GitIconOverlayManagerTest : public TempHomeTest
{
protected:
    // One flat colour, so a pixel that differs from it after compositing can come only from the
    // badge.
    static QIcon plainIcon(QColor color = Qt::white)
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(color);
        return QIcon(pixmap);
    }
};

TEST_F(GitIconOverlayManagerTest, BadgeSitsInTheConfiguredCorner)
{
    SettingsStore::setValue(GitIconOverlayManager::overlayPositionKey, "topLeft");
    GitIconOverlayManager manager;
    EXPECT_EQ(manager.overlayPosition(), GitIconOverlayManager::OverlayPosition::topLeft);
    const QImage image = manager.iconWithOverlay(plainIcon(), GitOverlayStatus::deleted, 32).pixmap(32, 32).toImage();
    // In a 32-pixel image (6, 6) and (25, 25) mirror each other, since 31 - 6 = 25; a badge in the
    // default bottom right corner would fail both checks.
    EXPECT_NE(image.pixelColor(6, 6), QColor(Qt::white)) << "badge at the top left";
    EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::white));
    // A 16-point icon at scale 0.4 gets a 6.4-point badge, cached under its whole side.
    manager.overlayImage(GitOverlayStatus::modified, 16 * 0.4);
    // 6.4 and 6.9 share the whole side 6; rounding instead of cutting would make this 7.
    EXPECT_EQ(manager.overlayImage(GitOverlayStatus::modified, 6.9).width(), 6);

    // An unknown stored value falls back to bottomRight. A new manager is built to read it.
    SettingsStore::setValue(GitIconOverlayManager::overlayPositionKey, "middle");
    EXPECT_EQ(GitIconOverlayManager().overlayPosition(), GitIconOverlayManager::OverlayPosition::bottomRight);
}

TEST_F(GitIconOverlayManagerTest, SwitchPersistsAndIsAnnounced)
{
    QObject context;
    QList<NotificationHub::Notification> posts;
    NotificationHub::shared().observe(GitIconOverlayManager::settingsChangedNotification, &context,
                                      [&](const NotificationHub::Notification &note) { posts.append(note); });
    GitIconOverlayManager manager;
    EXPECT_TRUE(manager.overlaysEnabled());
    const QIcon icon = plainIcon();
    // Puts a badged icon in the cache first, so that the size of 0 after switching off shows it
    // was emptied.
    manager.iconWithOverlay(icon, GitOverlayStatus::modified);
    manager.setOverlaysEnabled(false);
    EXPECT_EQ(manager.compositedCacheSize(), 0);
    // Copies of a QIcon share their cache key, so equal keys mean the icon came back untouched and
    // not as a repainted look-alike.
    EXPECT_EQ(manager.iconWithOverlay(icon, GitOverlayStatus::modified).cacheKey(), icon.cacheKey());
    // Must stop the test on failure, because first() on an empty list is invalid.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().sender, &manager);
    EXPECT_FALSE(posts.first().userInfo.value("overlaysEnabled").toBool());
    EXPECT_FALSE(GitIconOverlayManager().overlaysEnabled()) << "remembered for the next start";
}

TEST_F(GitIconOverlayManagerTest, CachesAreBoundedAndAStatusChangeDropsTheBadgedIcons)
{
    GitIconOverlayManager manager;
    QList<QIcon> icons; // kept alive so every cache key stays distinct
    for (int i = 0; i < 501; ++i) {
        // The second channel keeps colours distinct past 255: icon 256 is (0, 1, 0) and icon 500
        // is (244, 1, 0).
        icons.append(plainIcon(QColor(i % 256, i / 256, 0)));
        manager.iconWithOverlay(icons.last(), GitOverlayStatus::added);
    }
    // 501 different icons went in and 401 remain, so passing the limit drops a batch of 100 and
    // not the whole cache.
    EXPECT_EQ(manager.compositedCacheSize(), 401);
    const qsizetype badges = manager.overlayCacheSize();
    // Checked right after the post with no event loop in between, so the manager has to react
    // before post returns. Badge images depend on kind and size, not on a file's state, and
    // therefore stay.
    NotificationHub::shared().post(GitStatusManager::statusChangedNotification);
    EXPECT_EQ(manager.compositedCacheSize(), 0);
    EXPECT_EQ(manager.overlayCacheSize(), badges);
}

} // namespace
