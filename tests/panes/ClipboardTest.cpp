/*
 * Checks both directions of the clipboard exchange: one test writes through FileClipboard and
 * inspects the raw MIME formats before reading them back, the other puts hand-made formats there
 * and checks what FileClipboard makes of them. Both use the one application clipboard, so each
 * pass replaces its whole content before it reads.
 */
#include "platform/FileClipboard.h"

#include "support/TempHome.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using FileClipboardTest = TempHomeTest;

// What this program writes: every form other file managers read, for copy and for cut.
TEST_F(FileClipboardTest, writesEveryForm)
{
    // These names need escaping in a URI but not in plain text: the space becomes %20, ä its two
    // UTF-8 bytes %C3%A4, the percent sign %25 and the quote %22.
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a b.txt"), QUrl::fromLocalFile("/tmp/ä%\"q")};
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        FileClipboard::write(urls, cut);
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_EQ(mime->urls(), urls);
        EXPECT_EQ(mime->data("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%A4%25%22q\r\n");
        // The mode word comes first, then the URIs parted by bare line feeds with none at the end,
        // whereas each line of the URI list closes with CRLF.
        EXPECT_EQ(mime->data("x-special/gnome-copied-files"),
                  QByteArray(cut ? "cut" : "copy") + "\nfile:///tmp/a%20b.txt\nfile:///tmp/%C3%A4%25%22q");
        // A copy leaves this marker out altogether; a "0" written by another program is read as a
        // copy too.
        EXPECT_EQ(mime->hasFormat("application/x-kde-cutselection"), cut);
        if (cut) {
            EXPECT_EQ(mime->data("application/x-kde-cutselection"), "1");
        }
        EXPECT_EQ(mime->text(), "/tmp/a b.txt\n/tmp/ä%\"q");

        const FileClipboard::Contents read = FileClipboard::read();
        EXPECT_EQ(read.urls, urls);
        EXPECT_EQ(read.cut, cut);
        EXPECT_TRUE(read.ownedByThisProcess);
        EXPECT_TRUE(FileClipboard::hasFiles());
    }
}

// What other programs write, read back as files and a cut marker.
TEST_F(FileClipboardTest, readsOtherProgramsForms)
{
    const QUrl a = QUrl::fromLocalFile("/tmp/a b.txt");
    const QUrl b = QUrl::fromLocalFile("/tmp/b");
    struct Case {
        const char *what;
        QMap<QString, QByteArray> formats;
        QList<QUrl> urls;
        bool cut;
    };
    const QList<Case> cases = {
        {"GNOME cut", {{"x-special/gnome-copied-files", "cut\nfile:///tmp/a%20b.txt\nfile:///tmp/b\n"}}, {a, b}, true},
        {"GNOME copy", {{"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt"}}, {a}, false},
        {"GNOME form wins over the URI list",
         {{"x-special/gnome-copied-files", "cut\nfile:///tmp/b"}, {"text/uri-list", "file:///tmp/a%20b.txt\r\n"}},
         {b},
         true},
        {"KDE cut", {{"text/uri-list", "file:///tmp/a%20b.txt\r\n"}, {"application/x-kde-cutselection", "1"}}, {a}, true},
        {"KDE copy", {{"text/uri-list", "file:///tmp/a%20b.txt\r\n"}, {"application/x-kde-cutselection", "0"}}, {a}, false},
        {"URI list alone", {{"text/uri-list", "# comment\r\nfile:///tmp/a%20b.txt\r\nfile:///tmp/b\r\n"}}, {a, b}, false},
        {"only local files count",
         {{"text/uri-list", "https://example.org/x\r\nfile:///tmp/b\r\nsftp://host/y\r\n"}},
         {b},
         false},
        {"plain text paths are not files", {{"text/plain", "/tmp/a b.txt"}}, {}, false},
        {"unknown GNOME mode falls back to the URI list",
         {{"x-special/gnome-copied-files", "link\nfile:///tmp/b"}, {"text/uri-list", "file:///tmp/a%20b.txt\r\n"}},
         {a},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Not deleted here: setMimeData() hands the object to the clipboard.
        auto *mime = new QMimeData;
        for (auto it = c.formats.cbegin(); it != c.formats.cend(); ++it)
            mime->setData(it.key(), it.value());
        QGuiApplication::clipboard()->setMimeData(mime);
        const FileClipboard::Contents read = FileClipboard::read();
        EXPECT_EQ(read.urls, c.urls);
        EXPECT_EQ(read.cut, c.cut);
        // The data comes from this very process, yet not through FileClipboard::write(), and that
        // is enough for it not to count as owned.
        EXPECT_FALSE(read.ownedByThisProcess);
        EXPECT_EQ(FileClipboard::hasFiles(), !c.urls.isEmpty());
    }
}

} // namespace
