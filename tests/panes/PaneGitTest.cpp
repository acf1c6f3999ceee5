#include "PaneTestFixture.h"

#include "git/GitIconOverlayManager.h"
#include "panes/PaneGitDecorations.h"

#include "support/GitFixture.h"

#include <QLabel>

namespace {

TEST(PaneGitLabelTest, LabelText)
{
    GitRepositoryStatus both;
    both.currentBranch = QStringLiteral("main");
    both.stagedCount = 2;
    both.modifiedCount = 1;
    GitRepositoryStatus detached;
    detached.untrackedCount = 3;
    const std::pair<std::optional<GitRepositoryStatus>, const char *> cases[] = {
        {both, " main [+2 ~1]"},
        {detached, " detached [?3]"},
        {GitRepositoryStatus{QStringLiteral("dev")}, " dev"},
        {std::nullopt, " unknown"},
    };
    for (const auto &[status, text] : cases)
        EXPECT_EQ(PaneGitDecorations::statusLabelText(status).toStdString(), text);
}

class PaneGitTest : public PaneTest
{
protected:
    GitFixture fixture;
};

TEST_F(PaneGitTest, ARepositoryFolderShowsBadgesAndTheGitLabel)
{
    const QString repository = fixture.makeRepository(at("repo"));
    write(at("repo/new.txt"), 3);
    ASSERT_TRUE(show(repository));
    // The status arrives after the listing and brings the items again.
    ASSERT_TRUE(waitUntil([this] {
        for (const FileItem &item : pane->displayedItems())
            if (item.name == QLatin1String("new.txt") && item.gitStatus == GitFileStatus::untracked())
                return true;
        return false;
    }));
    ASSERT_TRUE(waitUntil([this] {
        auto *label = pane->view()->findChild<QLabel *>(QStringLiteral("pane.gitStatusLabel"));
        return label && label->text() == QLatin1String(" main [?1]") && pane->actionToolbar()->isVisible();
    }));

    const FileItem item = pane->displayedItems().at(pane->itemModel()->rowOf(url(at("repo/new.txt"))));
    const QIcon shown = pane->itemModel()->index(pane->itemModel()->rowOf(url(at("repo/new.txt"))), 0)
                            .data(Qt::DecorationRole)
                            .value<QIcon>();
    EXPECT_NE(shown.cacheKey(), item.icon.cacheKey()) << "the icon carries a badge";
    GitIconOverlayManager::shared().setOverlaysEnabled(false);
    const QIcon plain = pane->itemModel()->index(pane->itemModel()->rowOf(url(at("repo/new.txt"))), 0)
                            .data(Qt::DecorationRole)
                            .value<QIcon>();
    EXPECT_EQ(plain.cacheKey(), item.icon.cacheKey());
    GitIconOverlayManager::shared().setOverlaysEnabled(true);

    write(at("plain/x.txt"));
    ASSERT_TRUE(show(at("plain")));
    EXPECT_TRUE(waitUntil([this] { return !pane->actionToolbar()->isVisible(); }));
}

} // namespace
