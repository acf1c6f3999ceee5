#include "panes/PaneTab.h"
#include "panes/PaneTabBarView.h"
#include "panes/PaneTabBarViewDelegate.h"
#include "panes/PaneViewController.h"
#include "panes/TabButton.h"
#include "panes/TabDragMimeData.h"

#include "support/FakeSFTPTabContent.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using TabRef = std::shared_ptr<PaneTab>;

// Writes down what the strip asks for, as short lines.
class RecordingDelegate : public PaneTabBarViewDelegate
{
public:
    explicit RecordingDelegate(const QString &paneId) : m_paneId(paneId) {}

    QStringList calls;
    const PaneTabBarView *strip = nullptr;

    void didSelectTab(const TabRef &tab) override { calls << QStringLiteral("select ") + tab->title(); }
    void didRequestCloseTab(const TabRef &tab) override { calls << QStringLiteral("close ") + tab->title(); }
    void didTogglePin(const TabRef &tab) override { calls << QStringLiteral("pin ") + tab->title(); }
    void didRequestNewTab() override { calls << QStringLiteral("new"); }
    std::optional<TabDragData> dragDataForTab(const TabRef &tab) override
    {
        TabDragData data;
        data.tabId = tab->id();
        data.sourcePaneId = m_paneId;
        data.sourceIndex = strip ? strip->tabs().indexOf(tab) : 0;
        data.tabTitle = tab->title();
        data.isRemoteTab = tab->isRemote();
        return data;
    }
    void didMoveTab(int from, int to) override { calls << QStringLiteral("move %1 %2").arg(from).arg(to); }
    void didReceiveTab(const TabDragData &data, int index) override
    {
        calls << QStringLiteral("receive %1 from %2 at %3").arg(data.tabTitle, data.sourcePaneId).arg(index);
    }
    void didTearOffTab(const TabRef &tab, const QPoint &point) override
    {
        calls << QStringLiteral("tearOff %1 at %2,%3").arg(tab->title()).arg(point.x()).arg(point.y());
    }
    void didRequestAddToFavorites(const TabRef &tab) override { calls << QStringLiteral("favorite ") + tab->title(); }
    void didRequestCopyPath(const TabRef &tab) override { calls << QStringLiteral("copyPath ") + tab->title(); }
    void didRequestCloseOtherTabs(const TabRef &tab) override { calls << QStringLiteral("closeOthers ") + tab->title(); }

private:
    QString m_paneId;
};

// Two strips shown side by side: "left" with tabs A, B and C (B active), "right" with tab R.
class TabStripTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        for (const char *name : {"A", "B", "C", "R"})
            tabs.insert(QString::fromLatin1(name), localTab(tempHome.home() + QLatin1Char('/') + QLatin1String(name)));
        left.strip = &leftStrip;
        right.strip = &rightStrip;
        leftStrip.setDelegate(&left);
        rightStrip.setDelegate(&right);
        leftStrip.reloadTabs({tabs["A"], tabs["B"], tabs["C"]}, tabs["B"]);
        rightStrip.reloadTabs({tabs["R"]}, tabs["R"]);
        // Away from the pointer, which would otherwise hover over a tab.
        int y = 200;
        for (PaneTabBarView *strip : {&leftStrip, &rightStrip}) {
            strip->setGeometry(300, y += 100, 800, PaneTabBarView::tabHeight);
            strip->show();
        }
        QApplication::processEvents();
    }

    static TabRef localTab(const QString &path)
    {
        QDir().mkpath(path);
        return PaneTab::makeLocal(std::make_unique<PaneViewController>(), QUrl::fromLocalFile(path));
    }

    // Sends a drag move (and, with `drop`, the drop) at `x` over the strip; answers whether the
    // last event was accepted.
    static bool dragOver(PaneTabBarView &strip, const QMimeData *mime, int x, bool drop)
    {
        const QPoint point(x, 10);
        QDragEnterEvent enter(point, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &enter);
        QDragMoveEvent move(point, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &move);
        if (!drop)
            return move.isAccepted();
        QDropEvent dropEvent(QPointF(point), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &dropEvent);
        return dropEvent.isAccepted() && dropEvent.dropAction() == Qt::MoveAction;
    }

    QHash<QString, TabRef> tabs;
    RecordingDelegate left{QStringLiteral("LEFT")};
    RecordingDelegate right{QStringLiteral("RIGHT")};
    PaneTabBarView leftStrip;
    PaneTabBarView rightStrip;
};

// Many tabs share a narrow strip: they shrink so that the first stays in reach, and grow back.
TEST_F(TabStripTest, TabsShrinkToFitTheStripAndGrowBack)
{
    QList<TabRef> many;
    for (int i = 0; i < 6; ++i)
        many << localTab(tempHome.home() + QStringLiteral("/many%1").arg(i));
    leftStrip.reloadTabs(many, many.last());
    const auto widths = [this] {
        QList<int> result;
        for (const TabButton *button : leftStrip.findChildren<TabButton *>()) {
            if (button->isVisible())
                result << button->width();
        }
        return result;
    };
    const auto firstTabShown = [this, &many] {
        for (const TabButton *button : leftStrip.findChildren<TabButton *>()) {
            if (button->tab() == many.first())
                return button->isVisible() && button->mapTo(&leftStrip, QPoint(0, 0)).x() >= 0;
        }
        return false;
    };
    leftStrip.resize(700, PaneTabBarView::tabHeight);
    QApplication::processEvents();
    ASSERT_EQ(widths().size(), 6);
    for (int width : widths()) {
        EXPECT_LT(width, PaneTabBarView::tabWidth);
        EXPECT_GE(width, PaneTabBarView::minimumTabWidth);
    }
    EXPECT_TRUE(firstTabShown()) << "the active last tab does not push the first one out";

    leftStrip.resize(1600, PaneTabBarView::tabHeight);
    QApplication::processEvents();
    for (int width : widths())
        EXPECT_EQ(width, PaneTabBarView::tabWidth);
    EXPECT_TRUE(firstTabShown());
}

TEST_F(TabStripTest, InsertionIndexAndIndicatorFollowThePointer)
{
    TabDragData payload;
    payload.tabId = QUuid::createUuid();
    TabDragMimeData mime(payload);
    // Buttons are 180 wide with 2 between them: middles at 90, 272 and 454. The indicator is
    // 3 wide and centred in the gap before the index (after the last tab for the end).
    struct Case {
        int x;
        int index;
        int indicatorX;
    };
    const Case cases[] = {
        {0, 0, -3}, {89, 0, -3}, {91, 1, 180}, {271, 1, 180}, {300, 2, 362}, {455, 3, 544}, {790, 3, 544},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(dragOver(leftStrip, &mime, c.x, false)) << c.x;
        ASSERT_TRUE(leftStrip.dropTargetIndex()) << c.x;
        EXPECT_EQ(*leftStrip.dropTargetIndex(), c.index) << c.x;
        ASSERT_TRUE(leftStrip.dropIndicatorView()) << c.x;
        EXPECT_EQ(leftStrip.dropIndicatorView()->geometry(), QRect(c.indicatorX, 4, 3, 20)) << c.x;
    }

    // An empty strip: index 0, indicator at the start.
    PaneTabBarView empty;
    empty.resize(400, PaneTabBarView::tabHeight);
    empty.show();
    EXPECT_TRUE(dragOver(empty, &mime, 120, false));
    EXPECT_EQ(empty.dropTargetIndex(), 0);
    EXPECT_EQ(empty.dropIndicatorView()->x(), 0);
}

TEST_F(TabStripTest, TheActiveTabIsScrolledIntoViewAtEveryReload)
{
    // Room for one and a half tabs.
    leftStrip.resize(300, PaneTabBarView::tabHeight);
    QApplication::processEvents();
    const QWidget *viewport = leftStrip.findChild<QScrollArea *>()->viewport();
    const QList<TabRef> row{tabs["A"], tabs["B"], tabs["C"]};
    for (const char *active : {"C", "C", "A", "C", "B"}) {
        leftStrip.reloadTabs(row, tabs[active]);
        const TabButton *button = leftStrip.buttonForTab(tabs[active]->id());
        const QRect shown(button->mapTo(viewport, QPoint()), button->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << active << " at " << shown.x();
    }
}

// A tab's title is the folder's name as text, whatever it looks like.
TEST_F(TabStripTest, ATitleIsShownAsTextNeverAsMarkup)
{
    const TabRef odd = localTab(tempHome.home() + QStringLiteral("/<b>bold"));
    leftStrip.reloadTabs({tabs["A"], odd}, odd);
    const TabButton *button = leftStrip.buttonForTab(odd->id());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(button->titleLabel()->text().startsWith(QStringLiteral("<b>")));
}

TEST_F(TabStripTest, DropsAreTakenByWhereTheDragStarted)
{
    struct Case {
        const char *name;
        std::function<QMimeData *()> makeDrag; // null: no drag data at all
        QStringList leftCalls;
        bool accepted;
    };
    const TabDragData payloadOfR = *right.dragDataForTab(tabs["R"]);
    const Case cases[] = {
        {"own tab, dropped after the last", [&] { return leftStrip.beginDragSession(tabs["A"]); }, {"move 0 3"}, true},
        {"tab of the other strip", [&] { return rightStrip.beginDragSession(tabs["R"]); },
         {"receive R from RIGHT at 3"}, true},
        {"tab payload from another program",
         [&] {
             auto *mime = new QMimeData;
             mime->setData(TabDragData::pasteboardType, payloadOfR.toJson());
             return mime;
         },
         {}, false},
        {"files",
         [&] {
             auto *mime = new QMimeData;
             mime->setUrls({QUrl::fromLocalFile(tempHome.home())});
             return mime;
         },
         {}, false},
        {"own drag whose payload lacks a member",
         [&] {
             QMimeData *mime = leftStrip.beginDragSession(tabs["A"]);
             mime->setData(TabDragData::pasteboardType, R"({"tabId":"0F8FAD5B-D9CB-469F-A165-70867728950E"})");
             return mime;
         },
         {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        left.calls.clear();
        std::unique_ptr<QMimeData> mime(c.makeDrag());
        ASSERT_TRUE(mime);
        EXPECT_EQ(dragOver(leftStrip, mime.get(), 790, true), c.accepted);
        EXPECT_EQ(left.calls, c.leftCalls);
        EXPECT_FALSE(leftStrip.dropIndicatorView());
        EXPECT_FALSE(leftStrip.dropTargetIndex());
        EXPECT_FALSE(leftStrip.draggingTab()) << "a drop concludes the drag here";
        leftStrip.endDragSession(c.accepted ? Qt::MoveAction : Qt::IgnoreAction, QPoint());
        rightStrip.endDragSession(Qt::MoveAction, QPoint());
    }
    EXPECT_TRUE(right.calls.isEmpty()) << "the source strip reports no tear-off for a drop it saw taken";
}

TEST_F(TabStripTest, ADragEndingWhereNoStripTookItAsksForATearOff)
{
    std::unique_ptr<QMimeData> mime(leftStrip.beginDragSession(tabs["C"]));
    ASSERT_TRUE(mime);
    EXPECT_TRUE(leftStrip.isDragging());
    leftStrip.endDragSession(Qt::IgnoreAction, QPoint(1500, 40));
    EXPECT_EQ(left.calls, QStringList{QStringLiteral("tearOff C at 1500,40")});
    EXPECT_FALSE(leftStrip.isDragging());
    EXPECT_FALSE(leftStrip.draggingTab());

    // Taken by a strip: nothing to report.
    left.calls.clear();
    mime.reset(leftStrip.beginDragSession(tabs["C"]));
    leftStrip.endDragSession(Qt::MoveAction, QPoint(1500, 40));
    EXPECT_TRUE(left.calls.isEmpty());

    // A tab the strip does not show starts no drag.
    EXPECT_EQ(leftStrip.beginDragSession(tabs["R"]), nullptr);
    EXPECT_FALSE(leftStrip.isDragging());
}

TEST_F(TabStripTest, APressThatBarelyMovesSelectsTheTab)
{
    TabButton *button = leftStrip.buttonForTab(tabs["C"]->id());
    ASSERT_TRUE(button);
    auto mouse = [button](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, button->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    };
    mouse(QEvent::MouseButtonPress, {20, 10}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {23, 14}, Qt::LeftButton); // 5 points: still a click
    mouse(QEvent::MouseButtonRelease, {23, 14}, Qt::NoButton);
    EXPECT_EQ(left.calls, QStringList{QStringLiteral("select C")});
}

TEST_F(TabStripTest, ButtonsAndMenuOfEachKindOfTab)
{
    // The active tab shows its close button; others only under the pointer; a pin always shows.
    EXPECT_TRUE(leftStrip.buttonForTab(tabs["B"]->id())->closeButton()->isVisibleTo(&leftStrip));
    EXPECT_FALSE(leftStrip.buttonForTab(tabs["A"]->id())->closeButton()->isVisibleTo(&leftStrip));
    tabs["A"]->setPinned(true);
    leftStrip.reloadTabs({tabs["A"], tabs["B"], tabs["C"]}, tabs["B"]);
    QToolButton *pin = leftStrip.buttonForTab(tabs["A"]->id())->closeButton();
    EXPECT_TRUE(pin->isVisibleTo(&leftStrip));
    EXPECT_EQ(pin->toolTip(), QStringLiteral("Click to unpin tab"));
    pin->click();
    leftStrip.buttonForTab(tabs["B"]->id())->closeButton()->click();
    EXPECT_EQ(left.calls, (QStringList{QStringLiteral("pin A"), QStringLiteral("close B")}));

    auto menuOf = [](PaneTabBarView &strip, const TabRef &tab) {
        std::unique_ptr<QMenu> menu(strip.makeContextMenu(tab));
        QStringList items;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                items << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return items;
    };
    EXPECT_EQ(menuOf(leftStrip, tabs["A"]), (QStringList{"Add to Favorites", "Copy Path", "Unpin Tab", "Close", "Close Other Tabs"}));
    EXPECT_EQ(menuOf(rightStrip, tabs["R"]),
              (QStringList{"Add to Favorites", "Copy Path", "Pin Tab", "Close (off)", "Close Other Tabs (off)"}));

    auto browser = std::make_unique<FakeSFTPTabContent>();
    const TabRef remote = PaneTab::makeSFTP(std::move(browser), {QUuid::createUuid(), QStringLiteral("srv")});
    rightStrip.reloadTabs({tabs["R"], remote}, remote);
    EXPECT_EQ(menuOf(rightStrip, remote), (QStringList{"Copy Path", "Pin Tab", "Close", "Close Other Tabs"}));
    EXPECT_EQ(PaneTabBarView::tabIconSymbolName(*remote), QStringLiteral("server.rack"));
    EXPECT_TRUE(rightStrip.buttonForTab(remote->id())->statusDot());
    EXPECT_FALSE(rightStrip.buttonForTab(tabs["R"]->id())->statusDot());

    std::unique_ptr<QMenu> menu(leftStrip.makeContextMenu(tabs["C"]));
    menu->actions().last()->trigger();
    EXPECT_EQ(left.calls.last(), QStringLiteral("closeOthers C"));
}

TEST_F(TabStripTest, IconsFollowTheFolder)
{
    const QString home = QDir::homePath();
    const std::pair<QString, const char *> cases[] = {
        {home, "house.fill"},
        {home + "/", "house.fill"},
        {home + "/Desktop", "menubar.dock.rectangle"},
        {home + "/Documents", "doc.fill"},
        {home + "/Documents/Letters", "folder.fill"},
        {home + "/Downloads", "arrow.down.circle.fill"},
        {home + "/.local/share/applications", "square.grid.2x2.fill"},
        {"/usr/share/applications", "square.grid.2x2.fill"},
        {"/usr/share/applications/", "square.grid.2x2.fill"},
        {"/usr/share", "folder.fill"},
        {"/tmp", "folder.fill"},
    };
    for (const auto &[path, symbol] : cases) {
        const TabRef tab = PaneTab::makeLocal(nullptr, QUrl::fromLocalFile(path));
        EXPECT_EQ(PaneTabBarView::tabIconSymbolName(*tab), QString::fromLatin1(symbol)) << path.toStdString();
    }
}

} // namespace
