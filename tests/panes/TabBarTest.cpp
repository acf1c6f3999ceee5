/*
 * Checks the JSON form of a dragged tab, the titles made from paths, and the tab bar's handling of
 * its tabs. Most list behaviour is tested by short scripts: run() turns the words into calls on a
 * real PaneTabBarController, and state() writes the resulting tabs as one line to compare. The
 * later tests call the controller directly, where they need the pane behind a tab, its folder, the
 * clipboard or a delayed callback. Panes and remote browsers are supplied through callbacks that
 * the fixture sets, the browser being a fake.
 */
#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneViewController.h"
#include "panes/TabDragData.h"

#include "support/EventLoop.h"
#include "support/FakeSFTPTabContent.h"
#include "support/TempHome.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using TabRef = std::shared_ptr<PaneTab>;

// The values exercise the format: the tab id is given in lower case though it is written in upper
// case, and the title holds quotes that need escaping.
TabDragData samplePayload()
{
    TabDragData data;
    data.tabId = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    data.sourcePaneId = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    data.sourceIndex = 3;
    data.tabTitle = QStringLiteral("Docs \"2024\"");
    data.isRemoteTab = true;
    return data;
}

TEST(TabDragDataTest, RoundTripsInTheWrittenForm)
{
    const TabDragData data = samplePayload();
    const QByteArray json = data.toJson();
    // Comparing the bytes makes the order of members, the upper case id without braces and the
    // absence of spaces part of the format.
    EXPECT_EQ(json, QByteArray(R"({"tabId":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                               R"("sourcePaneId":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","sourceIndex":3,)"
                               R"("tabTitle":"Docs \"2024\"","isRemoteTab":true})"));
    const std::optional<TabDragData> read = TabDragData::fromJson(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tabId, data.tabId);
    EXPECT_EQ(read->sourcePaneId, data.sourcePaneId);
    EXPECT_EQ(read->sourceIndex, 3);
    EXPECT_EQ(read->tabTitle, data.tabTitle);
    EXPECT_TRUE(read->isRemoteTab);
}

TEST(TabDragDataTest, APayloadWithAMissingOrMistypedMemberIsRefusedWhole)
{
    // The unchanged object is checked first, so that a refusal below can be put down to the one
    // member that was altered.
    const QJsonObject valid = QJsonDocument::fromJson(samplePayload().toJson()).object();
    ASSERT_TRUE(TabDragData::fromJson(QJsonDocument(valid).toJson()));

    struct Change {
        const char *member;
        QJsonValue value; // undefined: the member is left out
    };
    // Some values are close to valid: 1.5 is a JSON number but no whole index, "3" is a string,
    // and the id in braces is one that QUuid::fromString accepts, so the reader has to be stricter
    // than Qt.
    const Change changes[] = {
        {"tabId", QJsonValue::Undefined},
        {"sourcePaneId", QJsonValue::Undefined},
        {"sourceIndex", QJsonValue::Undefined},
        {"tabTitle", QJsonValue::Undefined},
        {"isRemoteTab", QJsonValue::Undefined},
        {"tabId", 7},
        {"tabId", QStringLiteral("not-a-uuid")},
        {"tabId", QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")},
        {"sourcePaneId", QJsonValue::Null},
        {"sourceIndex", QStringLiteral("3")},
        {"sourceIndex", 1.5},
        {"tabTitle", false},
        {"isRemoteTab", QStringLiteral("true")},
    };
    for (const Change &change : changes) {
        // Starts from the valid object again, so changes do not pile up.
        QJsonObject object = valid;
        if (change.value.isUndefined())
            object.remove(QLatin1String(change.member));
        else
            object.insert(QLatin1String(change.member), change.value);
        EXPECT_FALSE(TabDragData::fromJson(QJsonDocument(object).toJson()))
            << change.member << " " << QJsonDocument(object).toJson(QJsonDocument::Compact).constData();
    }
    // No JSON object comes out of these: "{" is cut off, "[]" is an array, and null and "text" are
    // bare values.
    for (const char *garbage : {"", "[]", "{", "null", "\"text\""})
        EXPECT_FALSE(TabDragData::fromJson(garbage)) << garbage;
}

TEST(PaneTabTest, TitleIsTheLastPathComponent)
{
    // The root has no last component and is titled "/" itself. A trailing slash does not count, so
    // "/tmp/" gives "tmp" and not an empty title.
    const std::pair<const char *, const char *> cases[] = {
        {"/", "/"}, {"/tmp", "tmp"}, {"/tmp/", "tmp"}, {"/home/me/My Files", "My Files"},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(PaneTab::lastPathComponent(QUrl::fromLocalFile(QString::fromUtf8(path))), QString::fromUtf8(title)) << path;
}

// One tab bar on its home folder, with folders "A" to "L" to open tabs on. Tabs are named by
// their titles; the home tab is "~".
class TabBarTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        root = tempHome.home() + QStringLiteral("/tree");
        for (char c = 'A'; c <= 'L'; ++c)
            QDir().mkpath(root + QLatin1Char('/') + QLatin1Char(c));
        tabBar = std::make_unique<PaneTabBarController>();
        // Both callbacks are set before view() is called, so the bar can get a pane or browser as
        // soon as it asks for one.
        tabBar->onNewTabRequested = [] { return std::make_unique<PaneViewController>(); };
        tabBar->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
            return std::make_unique<FakeSFTPTabContent>();
        };
        tabBar->view();
    }

    void TearDown() override
    {
        // The bar goes first, then the events it left queued are processed while the temporary
        // home still exists.
        tabBar.reset();
        QCoreApplication::processEvents();
    }

    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(root + QLatin1Char('/') + name); }
    QString nameOf(const TabRef &tab) const
    {
        // The home tab is titled after the temporary home folder, so that title is replaced by a
        // fixed "~" the expected strings can use.
        return tab->title() == PaneTab::lastPathComponent(QUrl::fromLocalFile(QDir::homePath())) ? QStringLiteral("~")
                                                                                                 : tab->title();
    }
    TabRef tabNamed(const QString &name) const
    {
        // Tabs in the bar come before detached ones of the same name. A name found in neither
        // place gives a null TabRef.
        for (const TabRef &tab : tabBar->tabs()) {
            if (nameOf(tab) == name)
                return tab;
        }
        return detached.value(name);
    }

    // "~ A *B^": the tabs in order, the active one starred, pinned ones marked.
    QString state() const
    {
        QStringList parts;
        for (const TabRef &tab : tabBar->tabs()) {
            QString part = nameOf(tab);
            if (tab == tabBar->activeTab())
                part.prepend(QLatin1Char('*'));
            if (tab->isPinned())
                part.append(QLatin1Char('^'));
            parts.append(part);
        }
        return parts.join(QLatin1Char(' '));
    }

    // Runs steps separated by ";", each an operation followed by its arguments. For "move 0 3" the
    // words are the operation, the index to move from and the one to move to. An unknown operation
    // fails the test but does not stop the script.
    void run(const QString &script)
    {
        for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const QString &op = words.first();
            // value() gives an empty string when the word is missing, as in "reopen", where
            // indexing would be out of range.
            const QString arg = words.value(1);
            if (op == QLatin1String("open"))
                tabBar->addNewTab(folder(arg));
            else if (op == QLatin1String("close"))
                tabBar->closeTab(tabNamed(arg));
            else if (op == QLatin1String("select"))
                tabBar->selectTab(tabNamed(arg));
            else if (op == QLatin1String("reopen"))
                tabBar->reopenClosedTab();
            else if (op == QLatin1String("pin"))
                tabBar->pinTab(tabNamed(arg));
            else if (op == QLatin1String("unpin"))
                tabBar->unpinTab(tabNamed(arg));
            else if (op == QLatin1String("move"))
                tabBar->moveTab(arg.toInt(), words.value(2).toInt());
            else if (op == QLatin1String("next"))
                tabBar->selectNextTab();
            else if (op == QLatin1String("prev"))
                tabBar->selectPreviousTab();
            else if (op == QLatin1String("closeOthers"))
                tabBar->didRequestCloseOtherTabs(tabNamed(arg));
            else if (op == QLatin1String("detach")) {
                // The bar may refuse and return null, as it does for a lone home tab, and then
                // there is nothing to keep.
                if (const TabRef tab = tabBar->detachTab(tabNamed(arg)))
                    detached.insert(arg, tab);
            } else if (op == QLatin1String("insert"))
                tabBar->insertTab(detached.value(arg), words.value(2).toInt());
            else
                ADD_FAILURE() << "unknown step " << step.toStdString();
        }
    }

    QString root;
    std::unique_ptr<PaneTabBarController> tabBar;
    // Tabs taken out by "detach", by name. The shared pointer keeps the tab alive, so "insert"
    // puts the very same tab back.
    QHash<QString, TabRef> detached;
};

TEST_F(TabBarTest, TabListSequences)
{
    // Closing the active tab activates the one to its right, or the one to its left at the end:
    // from "~ A B C", closing B leaves C active and closing C leaves B. The last tab, "~", cannot
    // be closed. Reopening takes the latest closed tab first and appends it, still pinned if it
    // was: closing A, then B, and reopening twice gives "~ B *A".
    struct Case {
        const char *script;
        const char *state;
    };
    // The move target is a gap counted before the tab is taken out: in "~ A B", "move 0 3" puts
    // "~" past B. Gap 4, source -1 and source 3 are out of range and change nothing. Inserting is
    // clamped instead: 99 means the end and -5 the front. A newly pinned tab goes behind those
    // already pinned, and an unpinned one to the front of the rest, so "C^ A^ B" becomes "A^ C B".
    // Closing the others spares pinned tabs.
    const Case cases[] = {
        {"", "*~"},
        {"close ~", "*~"},
        {"open A; open B; open C; select B; close B", "~ A *C"},
        {"open A; open B; open C; close C", "~ A *B"},
        {"open A; open B; open C; select B; close A", "~ *B C"},
        {"open A; open B; close A; close B; reopen", "~ *B"},
        {"open A; open B; close A; close B; reopen; reopen", "~ B *A"},
        {"open A; pin A; open B; close A; reopen", "~ B *A^"},
        {"open A; open B; open C; close ~; pin C", "*C^ A B"},
        {"open A; open B; open C; close ~; pin C; pin A", "*C^ A^ B"},
        {"open A; open B; open C; close ~; pin C; pin A; unpin C", "A^ *C B"},
        {"open A; open B; open C; pin A; closeOthers B", "A^ *B"},
        {"open A; open B; move 0 3", "A *B ~"},
        {"open A; open B; move 2 0", "*B ~ A"},
        {"open A; open B; move 2 2; move 0 4; move -1 1; move 3 0", "~ A *B"},
        {"open A; open B; next", "*~ A B"},
        {"open A; open B; select ~; prev", "~ A *B"},
        {"open A; open B; detach A; insert A 99", "~ B *A"},
        {"open A; open B; detach A; insert A -5", "*A ~ B"},
        {"open A; open B; detach B", "~ *A"},
        {"detach ~", "*~"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // Called by hand to give each script a new bar. The folders of the round before are still
        // there, which mkpath accepts.
        TearDown();
        SetUp();
        run(QString::fromUtf8(c.script));
        EXPECT_EQ(state(), QString::fromUtf8(c.state));
        // The star in state() comes from activeTab(). This counts the tabs' own flags, so a flag
        // left set on the former active tab would make 2.
        int active = 0;
        for (const TabRef &tab : tabBar->tabs())
            active += tab->isActive() ? 1 : 0;
        EXPECT_EQ(active, 1) << "one active tab, and it is the active one";
    }
}

TEST_F(TabBarTest, TenClosedTabsStayReopenableWithTheirPanes)
{
    // The panes of eleven tabs, A at index 0 to K at index 10. The pointers are kept to compare
    // identity and are not followed.
    QList<PaneTabContent *> contents;
    for (char c = 'A'; c <= 'K'; ++c)
        contents.append(tabBar->addNewTab(folder(QString(QLatin1Char(c))))->contentController());
    // Closed in the order they were opened, so A is the oldest entry when the eleventh closing
    // exceeds the limit of ten.
    for (char c = 'A'; c <= 'K'; ++c)
        tabBar->closeTab(tabNamed(QString(QLatin1Char(c))));
    ASSERT_EQ(tabBar->recentlyClosedTabs().size(), PaneTabBarController::maxRecentlyClosedTabs);

    // Newest first; "A", closed first, was dropped.
    for (int i = 10; i >= 1; --i) {
        // Index 10 expects K and index 1 expects B. Each reopened tab must hold its former pane,
        // not a new one on the same folder, and be both active and last.
        const TabRef tab = tabBar->reopenClosedTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->contentController(), contents.at(i)) << "the same pane comes back";
        EXPECT_EQ(tabBar->activeTab(), tab);
        EXPECT_EQ(tabBar->tabs().last(), tab);
    }
    EXPECT_FALSE(tabBar->reopenClosedTab());
}

TEST_F(TabBarTest, NewTabsOpenTheActiveLocalFolderOrHome)
{
    run(QStringLiteral("open C"));
    // Without an argument the new tab takes its folder from the active tab, here C.
    EXPECT_EQ(tabBar->addNewTab()->contentType().url(), folder(QStringLiteral("C")));

    const TabRef remote = tabBar->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    ASSERT_TRUE(remote);
    // The remote tab just added is active and has no local folder to offer, so the new tab falls
    // back to the home folder.
    EXPECT_EQ(tabBar->addNewTab()->contentType().url(), QUrl::fromLocalFile(QDir::homePath()));

    // A selected file stands for its folder.
    const TabRef tab = tabBar->activeTab();
    QFile file(root + QStringLiteral("/C/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This tab was opened on the home folder, so its later folder and title can come from this
    // call alone.
    tabBar->updateTabURL(tab, QUrl::fromLocalFile(file.fileName()));
    EXPECT_EQ(tab->contentType().url(), folder(QStringLiteral("C")));
    EXPECT_EQ(tab->title(), QStringLiteral("C"));
    EXPECT_EQ(tabBar->addNewTab()->contentType().url(), folder(QStringLiteral("C")));
    tabBar->copyTabPath(tab);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), root + QStringLiteral("/C"));
}

TEST_F(TabBarTest, RemoteTabsAreDisconnectedOnCloseAndNeverKept)
{
    QList<QUuid> disconnected;
    tabBar->onDisconnectRequested = [&disconnected](const QUuid &id) { disconnected.append(id); };
    const QUuid server = QUuid::createUuid();
    const TabRef remote = tabBar->addSFTPTab({server, QStringLiteral("build box")});
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->title(), QStringLiteral("build box"));
    EXPECT_EQ(tabBar->makeTabDragData(remote)->isRemoteTab, true);
    // The cast holds because the callback set in SetUp makes a FakeSFTPTabContent for each remote
    // tab.
    auto *browser = static_cast<FakeSFTPTabContent *>(remote->sftpBrowser());
    // A title reported by the browser replaces the connection's name that the tab started with.
    browser->reportTitle(QStringLiteral("build box (2)"));
    EXPECT_EQ(remote->title(), QStringLiteral("build box (2)"));
    tabBar->copyTabPath(remote);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/srv/data"));

    tabBar->closeTab(remote);
    EXPECT_EQ(state(), QStringLiteral("*~"));
    // A closed remote tab is left out of the list that reopening draws from, unlike a local one.
    EXPECT_TRUE(tabBar->recentlyClosedTabs().isEmpty());
    EXPECT_TRUE(disconnected.isEmpty()) << "the disconnect runs later";
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    // Comparing the whole list also shows that the server was disconnected once and not twice.
    EXPECT_EQ(disconnected, QList<QUuid>{server});

    // A lone remote tab may leave; the pane can then open tabs again, on the home folder.
    const TabRef again = tabBar->addSFTPTab({server, QStringLiteral("build box")});
    tabBar->closeTab(tabNamed(QStringLiteral("~")));
    EXPECT_EQ(tabBar->tabs().size(), 1);
    // The detached tab is the last one, which a local tab would not be allowed to be. The bar is
    // then empty and has no active tab, a state addNewTab() has to cope with.
    EXPECT_EQ(tabBar->detachTab(again), again);
    EXPECT_TRUE(tabBar->tabs().isEmpty());
    EXPECT_FALSE(tabBar->activeTab());
    EXPECT_EQ(tabBar->addNewTab()->contentType().url(), QUrl::fromLocalFile(QDir::homePath()));

    // Without a browser to show it, no remote tab opens.
    tabBar->onSFTPBrowserRequested = nullptr;
    // The refusal gives a null tab and leaves the list alone: the one tab counted next is the home
    // tab opened above.
    EXPECT_FALSE(tabBar->addSFTPTab({server, QStringLiteral("build box")}));
    EXPECT_EQ(tabBar->tabs().size(), 1);
}

} // namespace
