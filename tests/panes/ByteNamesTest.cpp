#include "PaneTestFixture.h"

#include "filesystem/FileSystemModel.h"
#include "panes/PaneCellText.h"
#include "panes/PaneColumnView.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneIconView.h"
#include "panes/PaneTab.h"
#include "panes/PathBarComponents.h"
#include "platform/NativePath.h"

#include <QListView>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Names are bytes: a pane shows each one so that no two look alike and none breaks its row,
// and acts on the item's own bytes.
class ByteNamesTest : public PaneTest
{
protected:
    // The temporary home is removed through text, which cannot reach these names: they go first.
    void TearDown() override
    {
        pane.reset();
        if (DIR *folder = ::opendir(rootBytes().constData())) {
            while (const dirent *entry = ::readdir(folder)) {
                const QByteArray name(entry->d_name);
                if (name == "." || name == "..")
                    continue;
                const QByteArray path = rootBytes() + '/' + name;
                if (::unlink(path.constData()) != 0)
                    ::rmdir(path.constData());
            }
            ::closedir(folder);
        }
        PaneTest::TearDown();
    }

    QByteArray rootBytes() const { return QFile::encodeName(root); }

    void make(const QByteArray &name, bool folder = false) const
    {
        const QByteArray path = rootBytes() + '/' + name;
        if (folder) {
            ASSERT_EQ(::mkdir(path.constData(), 0777), 0) << path.toStdString();
            return;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0) << path.toStdString();
        ::close(fd);
    }
    bool present(const QByteArray &name) const
    {
        struct stat info {};
        return ::lstat((rootBytes() + '/' + name).constData(), &info) == 0;
    }
    QUrl urlOf(const QByteArray &name) const { return NativePath::toUrl(rootBytes() + '/' + name); }

    // The text each view shows for the item, list, icons and columns in turn.
    QStringList shownEverywhere(const QByteArray &name)
    {
        const int row = pane->itemModel()->rowOf(urlOf(name));
        if (row < 0)
            return {QStringLiteral("<no row>")};
        QStringList shown;
        pane->setViewMode(ViewMode::list);
        shown << pane->tableView()->model()->index(row, 0).data().toString();
        pane->setViewMode(ViewMode::icon);
        auto *icons = pane->view()->findChild<PaneIconView *>();
        shown << icons->model()->index(row, icons->modelColumn()).data().toString();
        pane->setViewMode(ViewMode::column);
        QListView *first = pane->view()->findChild<PaneColumnView *>()->columnAt(0);
        shown << first->model()->index(row, 0).data().toString();
        pane->setViewMode(ViewMode::list);
        return shown;
    }

    void selectOnly(const QByteArray &name)
    {
        const int row = pane->itemModel()->rowOf(urlOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        click(pane->tableView()->viewport(), rowCenter(row));
        ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    }
};

TEST_F(ByteNamesTest, everyViewShowsEachNameApartAndOnOneRow)
{
    struct Case {
        QByteArray name;
        QString shown;
    };
    const QList<Case> cases = {
        {"plain.txt", "plain.txt"},
        {"caf\xff.txt", "caf\\xFF.txt"},
        {"caf\xfe.txt", "caf\\xFE.txt"},
        {"caf\xef\xbf\xbd.txt", "caf\uFFFD.txt"}, // a real replacement character is itself
        {"caf\xc3\xa9.txt", "caf\u00E9.txt"},
        {"line\nbreak.txt", "line\u21B5break.txt"},
        {"tab\there", "tab\\x09here"},
        {"-leading.txt", "-leading.txt"},
        {"rlo-\xe2\x80\xaetxt.exe", "rlo-\\u202Etxt.exe"}, // would read as "rlo-exe.txt"
    };
    for (const Case &c : cases)
        make(c.name);
    ASSERT_TRUE(show(root));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(shownEverywhere(c.name), QStringList({c.shown, c.shown, c.shown}));
    }
    // The row still carries the item's own bytes.
    const int row = pane->itemModel()->rowOf(urlOf("caf\xff.txt"));
    EXPECT_EQ(NativePath::fromUrl(pane->itemModel()->index(row, 0).data(PaneItemModel::UrlRole).toUrl()),
              rootBytes() + "/caf\xff.txt");
}

// A folder whose name is not UTF-8: the tab and the path bar show it as it is and lead back to
// the folder itself, not to one whose name decodes alike.
TEST_F(ByteNamesTest, thePathBarAndTheTabTitleShowTheFolderAsItIs)
{
    make("dir\xff", true);
    make("dir\xef\xbf\xbd", true);
    const QUrl folder = urlOf("dir\xff");
    pane->navigate(folder);
    ASSERT_TRUE(settle());
    ASSERT_EQ(pane->currentDirectory(), folder) << pane->currentDirectory()->toString(QUrl::FullyEncoded).toStdString() << " " << folder.toString(QUrl::FullyEncoded).toStdString();

    EXPECT_EQ(PaneTab::lastPathComponent(folder), QStringLiteral("dir\\xFF"));
    const QList<PathBarComponents::Component> components = PathBarComponents::forUrl(folder);
    ASSERT_FALSE(components.isEmpty());
    EXPECT_EQ(components.last().title, QStringLiteral("dir\\xFF"));
    EXPECT_EQ(components.last().url, folder);
    EXPECT_EQ(components.first().title, QStringLiteral("/"));
    EXPECT_EQ(components.at(components.size() - 2).url, QUrl::fromLocalFile(root));

    // Go to Folder: the prefilled path left as it is stays here, a relative path starts here,
    // and going up leads to the folder above, not elsewhere.
    ASSERT_EQ(::mkdir((rootBytes() + "/dir\xff/sub").constData(), 0777), 0);
    alerts->answer(0, pane->currentDirectory()->toLocalFile());
    pane->showGoToFolderDialog();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), folder);
    alerts->answer(0, QStringLiteral("sub"));
    pane->showGoToFolderDialog();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), urlOf("dir\xff/sub"));
    pane->goUp();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), folder);
    ::rmdir((rootBytes() + "/dir\xff/sub").constData());
}

// A folder whose name is not UTF-8 is watched as itself, not as the folder whose name reads the
// same: what changes in it shows.
TEST_F(ByteNamesTest, aFolderWhoseNameIsNotUtf8FollowsItsChanges)
{
    make("dir\xff", true);
    make("dir\xef\xbf\xbd", true);
    ASSERT_TRUE(show(root));
    pane->navigate(urlOf("dir\xff"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(pane->currentDirectory(), urlOf("dir\xff"));
    ASSERT_TRUE(pane->fileSystemModel().isWatching());

    make("dir\xff/new.txt");
    EXPECT_TRUE(waitUntil([&] { return pane->itemModel()->rowOf(urlOf("dir\xff/new.txt")) >= 0; }, 5000));
    ::unlink((rootBytes() + "/dir\xff/new.txt").constData());
}

// Rename keeps an untouched name as it is; trash and delete reach names that are not UTF-8.
TEST_F(ByteNamesTest, renameTrashAndDeleteActOnTheItemsOwnBytes)
{
    const QList<QByteArray> odd = {"caf\xff.txt", " leading space", "line\nbreak.txt", "trailing\n"};
    for (const QByteArray &name : odd)
        make(name);
    ASSERT_TRUE(show(root));

    // An untouched field renames nothing, whatever the name holds; the prompt names the item as
    // the row shows it.
    for (const QByteArray &name : odd) {
        SCOPED_TRACE(name.toStdString());
        selectOnly(name);
        const size_t before = alerts->shown().size();
        const QString shown = NativePath::visibleName(name);
        alerts->answer(0, shown);
        pane->fileCommands().handleRename();
        ASSERT_EQ(alerts->shown().size(), before + 1);
        EXPECT_EQ(alerts->shown()[before].message, QStringLiteral("Enter a new name for \"%1\":").arg(shown));
        EXPECT_EQ(alerts->shown()[before].textField, shown) << "the field shows what a changed name becomes";
        ASSERT_TRUE(settle());
        EXPECT_TRUE(present(name));
        EXPECT_EQ(alerts->shown().size(), before + 1) << "no failure";
    }

    // A typed name is the name made.
    selectOnly("caf\xff.txt");
    alerts->answer(0, QStringLiteral("caf\u00E9.txt"));
    pane->fileCommands().handleRename();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(present("caf\xff.txt"));
    EXPECT_TRUE(present("caf\xc3\xa9.txt"));
    // An edited field is taken as it reads: the symbol the user saw, not a hidden line break.
    selectOnly("line\nbreak.txt");
    const QString edited = "line" + NativePath::visibleName("\n") + "break.md";
    alerts->answer(0, edited);
    pane->fileCommands().handleRename();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(present("line\nbreak.txt"));
    EXPECT_TRUE(present(edited.toUtf8()));

    // Delete permanently reaches the item whose name is not UTF-8, and only it.
    make("caf\xfe.txt");
    make("caf\xef\xbf\xbd.txt");
    pane->refresh();
    ASSERT_TRUE(settle());
    selectOnly("caf\xfe.txt");
    alerts->answer(0);
    pane->fileCommands().deletePermanently();
    ASSERT_TRUE(waitUntil([&] { return !present("caf\xfe.txt"); }));
    EXPECT_TRUE(present("caf\xef\xbf\xbd.txt"));
}

// An edited field keeps the bytes that are not UTF-8 where the user left them: no text is such
// a name, and its mark typed back would make another name that looks the same.
TEST_F(ByteNamesTest, anEditedNameKeepsTheBytesThatAreNotUtf8)
{
    const struct {
        QByteArray name;
        QString added; // typed before the extension, or at the end
        QByteArray renamed;
    } cases[] = {
        {"caf\xe9.txt", " 2", "caf\xe9 2.txt"},
        {"bad\xff\xfename", " 1", "bad\xff\xfename 1"},
        // The line break's symbol is taken as it reads, the byte beside it is kept.
        {"line\nbreak\xff", "x", "line\xe2\x86\xb5" "break\xffx"},
    };
    for (const auto &c : cases)
        make(c.name);
    ASSERT_TRUE(show(root));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        selectOnly(c.name);
        QString edited = NativePath::visibleName(c.name);
        const qsizetype dot = edited.lastIndexOf(QLatin1Char('.'));
        edited.insert(dot < 0 ? edited.size() : dot, c.added);
        const size_t before = alerts->shown().size();
        alerts->answer(0, edited);
        pane->fileCommands().handleRename();
        ASSERT_TRUE(settle());
        EXPECT_EQ(alerts->shown().size(), before + 1) << "no failure";
        EXPECT_FALSE(present(c.name));
        EXPECT_TRUE(present(c.renamed));
        EXPECT_FALSE(present(edited.toUtf8())) << "the mark became text";
    }
}

TEST(PaneCellTextTest, aUrlsLastComponentAsShown)
{
    struct Case {
        QUrl url;
        QString shown;
    };
    const QList<Case> cases = {
        {QUrl::fromLocalFile("/"), "/"},
        {QUrl::fromLocalFile("/home/me/notes.txt"), "notes.txt"},
        {QUrl::fromLocalFile("/home/me/folder/"), "folder"},
        {NativePath::toUrl("/tmp/x\xff\ny"), "x\\xFF\u21B5y"},
        {QUrl("sftp://host/srv/data/"), "data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(PaneCellText::nameText(c.url), c.shown);
    }
}

} // namespace
