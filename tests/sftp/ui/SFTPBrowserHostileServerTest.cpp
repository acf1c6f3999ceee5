#include "../HostileServerFixture.h"

#include "filesystem/ByteCountFormatter.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/ui/SFTPBrowserViewController.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/UserInput.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <limits>

#include <unistd.h>

class SFTPBrowserHostileServerTest : public HostileServerTest
{
protected:
    void SetUp() override
    {
        HostileServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ::unlink("/tmp/velmora-hostile-absolute.txt");
        ScriptedAlertPresenter::installNew();
    }
    void TearDown() override
    {
        HostileServerTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(localDir.path()).toStdString()), ignored);
    }

    std::unique_ptr<SFTPBrowserViewController> openBrowser(const SFTPConnection &connection)
    {
        auto browser = std::make_unique<SFTPBrowserViewController>(connection);
        browser->view()->show();
        EXPECT_TRUE(waitUntil([&] { return !browser->isLoading(); }, 60000));
        return browser;
    }
    static int rowNamed(const SFTPBrowserViewController &browser, const QString &name)
    {
        for (int row = 0; row < browser.items().size(); ++row) {
            if (browser.items().at(row).name == name)
                return row;
        }
        return -1;
    }

    QTemporaryDir localDir;
};

// The browser shows the names as the server gave them (escaped where they are not text) and
// leaves out the ones without a name; a download of the folder writes only inside the chosen
// folder, and its outcome names every entry it passed over.
TEST_F(SFTPBrowserHostileServerTest, AFolderOfNamesThatCannotBeUsedIsShownSafelyAndDownloadsInsideItsTarget)
{
    const SFTPConnection connection = connectAs("plain", "/hostile");
    auto browser = openBrowser(connection);
    QStringList shown;
    for (const SFTPFileItem &item : browser->items())
        shown << SFTPRemoteName::display(item.name);
    shown.sort();
    EXPECT_EQ(shown.join(" | ").toStdString(),
              "../escape.txt | ../up | /tmp/velmora-hostile-absolute.txt | caf\\xE9 \\xFF.txt | inner | nul | plain.txt | "
              "sub/inner.txt | twice.txt | twice.txt");
    EXPECT_TRUE(browser->statusText().endsWith("; 2 entries without a name skipped")) << browser->statusText().toStdString();

    browser->goUp();
    ASSERT_TRUE(waitUntil([&] { return !browser->isLoading() && rowNamed(*browser, "hostile") >= 0; }));
    waitForFuture(browser->downloadItems({browser->items().at(rowNamed(*browser, "hostile"))},
                                         QUrl::fromLocalFile(localDir.filePath("in"))));
    const QString status = browser->statusText();
    EXPECT_TRUE(status.startsWith("Download completed with 1 error(s): hostile: ")) << status.toStdString();
    for (const QString &refused : hostileNamesRefused())
        EXPECT_TRUE(status.contains(refused)) << refused.toStdString() << " in " << status.toStdString();
    EXPECT_EQ(treeOf(localDir.path()), hostileTreeArrived("in/hostile"));
    EXPECT_FALSE(QFile::exists("/tmp/velmora-hostile-absolute.txt"));
}

// A folder whose listing never ends: its first rows show while the rest come, Cancel stops it on
// the server's connection, and so does closing the tab, so the connection serves the next
// request (of another tab of the same server) instead of going on with the listing.
TEST_F(SFTPBrowserHostileServerTest, AListingWithoutEndCanBeCancelledAndEndsWithItsTab)
{
    const SFTPConnection connection = connectAs("plain", "/");
    auto browser = openBrowser(connection);
    const QList<SFTPFileItem> before = browser->items();
    const auto openEndless = [&] {
        browser->rowActivated(rowNamed(*browser, "endless"));
        EXPECT_TRUE(waitUntil([&] { return browser->statusText() == "Loading... 500 items so far"; }))
            << browser->statusText().toStdString();
        EXPECT_TRUE(browser->isLoading());
        EXPECT_EQ(browser->items().size(), 500);
    };
    const auto closes = [&] { return int(journal().count("close /endless")); };

    openEndless();
    auto *cancel = browser->view()->findChild<QPushButton *>("sftpCancel");
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(UserInput::activate(cancel));
    UserInput::click(cancel);
    EXPECT_FALSE(browser->isLoading());
    EXPECT_EQ(browser->statusText(), "Cancelled");
    EXPECT_EQ(browser->items().size(), before.size()) << "the folder shown before stays";
    EXPECT_TRUE(waitUntil([&] { return closes() == 1; })) << journal().join('\n').toStdString();

    openEndless();
    browser.reset();
    EXPECT_TRUE(waitUntil([&] { return closes() == 2; })) << journal().join('\n').toStdString();
    const QFuture<SFTPResult<QList<SFTPFileItem>>> next = manager().listDirectory("/", connection.id);
    ASSERT_TRUE(waitForFuture(next));
    EXPECT_TRUE(next.result().ok()) << next.result().errorDescription().toStdString();
}

// A folder without an end to its listing, downloaded or deleted: Cancel stops the listing on the
// server's connection (which then serves the next request), not only the wait for it.
TEST_F(SFTPBrowserHostileServerTest, AFolderWithoutEndCanBeCancelledInADownloadAndInADelete)
{
    const SFTPConnection connection = connectAs("plain", "/");
    auto browser = openBrowser(connection);
    auto *cancel = browser->view()->findChild<QPushButton *>("sftpCancel");
    ASSERT_TRUE(cancel);
    const SFTPFileItem endless = browser->items().at(rowNamed(*browser, "endless"));
    const auto opened = [&] { return int(journal().count("opendir /endless")); };
    const auto closed = [&] { return int(journal().count("close /endless")); };
    const struct {
        const char *what;
        std::function<QFuture<void>()> start;
        QString outcome;
    } cases[] = {
        {"download", [&] { return browser->downloadItems({endless}, QUrl::fromLocalFile(localDir.path())); },
         "Download cancelled"},
        {"delete", [&] { return browser->deleteItems({endless}); }, "Delete cancelled after 0 item(s)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = closed();
        const int openedBefore = opened();
        const QFuture<void> running = c.start();
        ASSERT_TRUE(waitUntil([&] { return opened() > openedBefore; })) << journal().join('\n').toStdString();
        ASSERT_TRUE(UserInput::activate(cancel));
        UserInput::click(cancel);
        EXPECT_TRUE(waitForFuture(running));
        EXPECT_TRUE(browser->statusText().startsWith(c.outcome)) << browser->statusText().toStdString();
        EXPECT_TRUE(waitUntil([&] { return closed() == before + 1; })) << journal().join('\n').toStdString();
        const QFuture<SFTPResult<QList<SFTPFileItem>>> next = manager().listDirectory("/", connection.id);
        ASSERT_TRUE(waitForFuture(next));
        EXPECT_TRUE(next.result().ok()) << next.result().errorDescription().toStdString();
    }
}

// Sizes no file has (past what a signed count holds, and adding up past it): each row and the
// folder's summary show the largest size there is, not a negative one or none.
TEST_F(SFTPBrowserHostileServerTest, SizesNoFileHasShowAsTheLargestThereIs)
{
    const SFTPConnection connection = connectAs("plain", "/huge");
    auto browser = openBrowser(connection);
    ASSERT_EQ(browser->items().size(), 3);
    const QString largest = ByteCountFormatter::kilobytesAndUp(std::numeric_limits<qint64>::max());
    for (const SFTPFileItem &item : browser->items())
        EXPECT_EQ(item.size, std::numeric_limits<qint64>::max()) << item.name.toStdString();
    EXPECT_EQ(browser->statusText().toStdString(), ("3 files (" + largest + ")").toStdString());
}
