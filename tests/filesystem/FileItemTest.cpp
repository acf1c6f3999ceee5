#include "filesystem/FileItem.h"
#include "filesystem/FileSystemError.h"
#include "filesystem/FileSystemModel.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

struct KindCase {
    const char *name;
    bool isDirectory;
    FileKind expected;
};

FileItem sampleItem()
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile("/tmp/a.txt"));
    item.name = "a.txt";
    item.size = 10;
    item.dateModified = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    item.dateCreated = QDateTime::fromMSecsSinceEpoch(500, Qt::UTC);
    item.kind = FileKind::document();
    item.tags = {"Red"};
    item.permissions = {true, true, false};
    return item;
}

} // namespace

TEST(FileKind, KindRuleLooksAtTheLastLowerCasedExtensionOfNonDirectories)
{
    const KindCase cases[] = {
        {"Photo.JPG", false, FileKind::image()},
        {"notes.TXT", false, FileKind::document()},
        {"backup.tar.gz", false, FileKind::archive()},
        {"song.aiff", false, FileKind::audio()},
        {"song.aif", false, FileKind::other("aif")},
        {"clip.webm", false, FileKind::other("webm")},
        {"clip.MKV", false, FileKind::video()},
        {"disk.iso", false, FileKind::other("iso")},
        {"Makefile", false, FileKind::other("")},
        {"photos.zip", true, FileKind::folder()},
        {"tool.app", false, FileKind::application()},
        {"tool.app", true, FileKind::folder()},
        {"Deck.Keynote", false, FileKind::document()},
        {"README.md", false, FileKind::other("md")},
    };
    for (const KindCase &c : cases) {
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/") + c.name);
        EXPECT_EQ(FileSystemModel::fileKind(url, c.isDirectory), c.expected) << c.name;
    }
}

TEST(FileKind, OtherComparesItsTextExactly)
{
    EXPECT_EQ(FileKind::other("md"), FileKind::other("md"));
    EXPECT_NE(FileKind::other("md"), FileKind::other("MD"));
    EXPECT_NE(FileKind::other(""), FileKind::document());
    EXPECT_EQ(qHash(FileKind::other("md")), qHash(FileKind::other("md")));
}

TEST(FileItem, EqualityIgnoresTheIconAndHashingUsesOnlyTheFirstFields)
{
    const FileItem a = sampleItem();
    FileItem b = a;
    b.icon = QIcon::fromTheme("folder");
    EXPECT_EQ(a, b);

    FileItem withStatus = a;
    withStatus.gitStatus = GitFileStatus::modified();
    EXPECT_NE(a, withStatus);
    EXPECT_EQ(qHash(a), qHash(withStatus));

    FileItem otherTags = a;
    otherTags.tags = {"Blue"};
    EXPECT_NE(a, otherTags);

    FileItem later = a;
    later.dateModified = later.dateModified.addSecs(1);
    EXPECT_NE(a, later);

    // A folder replaced by a link to a folder is a new item for the list to show.
    FileItem link = a;
    link.isSymbolicLink = true;
    EXPECT_NE(a, link);
    EXPECT_EQ(qHash(a), qHash(link));
}

TEST(FileItem, ALocationKeepsTheFileSystemsBytesAndMakesTheSameUrlAsAListing)
{
    struct Case {
        QByteArray folder;
        QByteArray name;
    };
    const Case cases[] = {
        {"/tmp/", "a.txt"},
        {"/tmp/", "caf\xc3\xa9 notes.txt"},
        {"/tmp/", "x\xff.txt"},
        {"/tmp/b\xe9/", "x.txt"},
        {"/", "etc"},
    };
    for (const Case &c : cases) {
        FileItem listed;
        listed.setLocation(c.folder, c.name);
        const QByteArray path = c.folder + c.name;
        EXPECT_EQ(listed.nativePath(), path);
        EXPECT_EQ(listed.url(), NativePath::toUrl(path)) << path.toStdString();
        EXPECT_EQ(NativePath::fromUrl(listed.url()), path);

        FileItem placed;
        placed.setUrl(listed.url());
        EXPECT_EQ(placed.nativeFolder(), c.folder);
        EXPECT_EQ(placed.nativeName(), c.name);
        EXPECT_EQ(placed, listed);
    }

    // A name that is not UTF-8 and the real name its text shows are two items.
    FileItem raw;
    raw.setLocation("/tmp/", "x\xff.txt");
    FileItem text;
    text.setLocation("/tmp/", QStringLiteral(u"x\uFFFD.txt").toUtf8());
    EXPECT_NE(raw.url(), text.url());
    EXPECT_NE(raw, text);

    FileItem root;
    root.setUrl(QUrl::fromLocalFile(QStringLiteral("/")));
    EXPECT_EQ(root.nativePath(), "/");
    EXPECT_EQ(root.url(), QUrl::fromLocalFile(QStringLiteral("/")));
}

TEST(FileSystemError, MessagesNameThePathOrTheUnderlyingError)
{
    const QUrl url = QUrl::fromLocalFile("/tmp/x");
    EXPECT_EQ(FileSystemError::notFound(url).errorMessage(), "File or directory not found: /tmp/x");
    EXPECT_EQ(FileSystemError::permissionDenied(url).errorMessage(), "Permission denied accessing: /tmp/x");
    EXPECT_EQ(FileSystemError::invalidPath(url).errorMessage(), "Invalid path: /tmp/x");
    EXPECT_EQ(FileSystemError::unknown("Input/output error").errorMessage(), "Unknown error: Input/output error");
}
