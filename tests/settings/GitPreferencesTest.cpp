#include "git/GitIconOverlayManager.h"
#include "git/GitStatusManager.h"
#include "settings/ui/GitPreferencesView.h"
#include "settings/ui/PreferencesWindowController.h"
#include "platform/SettingsStore.h"

#include "support/GitFixture.h"
#include "support/GitOnTestThread.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class GitPreferencesTest : public TempHomeTest
{
protected:
    void SetUp() override { alerts = &ScriptedAlertPresenter::installNew(); }
    ScriptedAlertPresenter *alerts = nullptr;
};

TEST_F(GitPreferencesTest, ThePreferencesWindowHasAGitTab)
{
    PreferencesWindowController window;
    ASSERT_EQ(window.tabViewController()->count(), 2);
    EXPECT_EQ(window.tabViewController()->tabText(1), QStringLiteral("Git"));
    EXPECT_TRUE(window.tabViewController()->widget(1)->findChild<GitPreferencesView *>());
}

TEST_F(GitPreferencesTest, AuthorFieldsStoreTrimmedTextAndBlanksRemoveTheKey)
{
    GitPreferencesView pane;
    pane.authorNameField()->setText(QStringLiteral("  Ann Example  "));
    pane.authorNameChanged();
    EXPECT_EQ(SettingsStore::value(GitPreferencesView::authorNameKey).toString(), QStringLiteral("Ann Example"));
    EXPECT_EQ(pane.authorNameField()->text(), QStringLiteral("  Ann Example  "));
    pane.authorNameField()->setText(QStringLiteral("   "));
    pane.authorNameChanged();
    EXPECT_FALSE(SettingsStore::contains(GitPreferencesView::authorNameKey));
    pane.authorEmailField()->setText(QStringLiteral("ann@example.com\n"));
    pane.authorEmailChanged();
    EXPECT_EQ(GitPreferencesView().authorEmailField()->text(), QStringLiteral("ann@example.com"));
}

TEST_F(GitPreferencesTest, TheBadgeSwitchFollowsTheCheckBox)
{
    GitPreferencesView pane;
    EXPECT_EQ(pane.enableOverlaysCheckbox()->isChecked(), GitIconOverlayManager::shared().overlaysEnabled());
    pane.enableOverlaysCheckbox()->setChecked(false);
    pane.overlaysCheckboxChanged();
    EXPECT_FALSE(GitIconOverlayManager::shared().overlaysEnabled());
    EXPECT_FALSE(SettingsStore::boolValue(GitIconOverlayManager::overlaysEnabledKey, true));
    pane.enableOverlaysCheckbox()->click();
    EXPECT_TRUE(GitIconOverlayManager::shared().overlaysEnabled());
}

TEST_F(GitPreferencesTest, ClearingTheCacheEmptiesItAndSaysSo)
{
    GitFixture fixture;
    const GitRepositoryPtr repository = GitRepository::open(fixture.makeRepository("work"));
    GitOnTestThread::run([&] { return GitStatusManager::shared().getStatus(*repository); });
    GitPreferencesView pane;
    pane.clearCacheButton()->click();
    EXPECT_FALSE(GitStatusManager::shared().hasCachedStatus(*repository));
    ASSERT_EQ(alerts->shown().size(), 1);
    EXPECT_EQ(alerts->shown().front().title, QStringLiteral("Cache Cleared"));
    EXPECT_EQ(alerts->shown().front().message,
              QStringLiteral("Git status cache has been cleared. File statuses will be refreshed."));
}

} // namespace
