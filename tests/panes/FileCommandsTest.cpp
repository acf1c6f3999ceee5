/*
 * Runs the pane's file commands on real files and then checks the disk, the clipboard and the
 * alerts. A test writes its files, lists their folder with show(), selects rows and calls a
 * command or sends a key; the listing has to come first, because only listed items have rows to
 * select. Answers to prompts are queued with alerts->answer() before the command runs, since the
 * prompt takes its answer during the call. Alerts add up over a test, so checks count from the
 * number shown before. A cut is visible both in cutURLs() and on the process-wide clipboard, and
 * the tests check that the two agree.
 */
#include "PaneTestFixture.h"

#include "panes/PaneFileCommands.h"
#include "platform/FileClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelection>
#include <QMimeData>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileCommandsTest : public PaneTest
{
protected:
    // Takes the pane as a parameter so that a test can also select in a second one. The paths must
    // already be listed there.
    static void selectIn(PaneViewController &target, const QStringList &paths)
    {
        ClickableTableView *table = target.tableView();
        const PaneItemModel *model = target.itemModel();
        QItemSelection selection;
        for (const QString &path : paths) {
            // A negative row means that the item is not listed; the check below stops before it is
            // used as an index.
            const int row = model->rowOf(QUrl::fromLocalFile(path));
            ASSERT_GE(row, 0) << qPrintable(path);
            selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
        }
        table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Makes sure the pane's selection manager followed the table before a command is run on
        // the selection.
        ASSERT_EQ(target.selectionManager().selectedCount(), paths.size());
    }
    void select(const QStringList &paths) { selectIn(*pane, paths); }

    PaneFileCommands &commands() { return pane->fileCommands(); }

    // Pastes into the pane's folder and waits for the copy or move to end.
    static bool pasteIn(PaneViewController &target)
    {
        int finished = 0;
        // Declared after the counter and so destroyed before it, which ends the connection while
        // the counter still exists.
        QObject context;
        // Connected before paste() so that a signal sent during the call is counted too.
        QObject::connect(&target.fileCommands(), &PaneFileCommands::pasteFinished, &context, [&] { ++finished; });
        target.fileCommands().paste();
        return waitUntil([&] { return finished > 0; });
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // The marker keeps a file that can't be opened apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void writeText(const QString &path, const QByteArray &text)
    {
        // Creates the parent folders too, so tests can write to nested paths directly.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // QFileInfo::exists() follows links, so a link without a target would count as absent; the
    // second test catches it.
    static bool exists(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

    QStringList alertTitles() const
    {
        QStringList titles;
        for (const auto &alert : alerts->shown())
            titles.append(alert.title);
        return titles;
    }
};

// Plays the part of another program: exactly the given formats are offered, without FileClipboard
// adding any of its own.
void putOnClipboard(const QMap<QString, QByteArray> &formats)
{
    auto *mime = new QMimeData;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        mime->setData(it.key(), it.value());
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Whether a paste copies or moves, by what the clipboard holds and who put it there.
TEST_F(FileCommandsTest, pasteCopiesOrMoves)
{
    // A second pane with commands of its own but the same clipboard, for the cut made elsewhere.
    PaneViewController other;
    other.view()->resize(600, 400);
    other.view()->show();

    // prepare runs while the pane lists src. pasted names the files that must arrive in dest, and
    // moved tells whether they must also leave src.
    struct Case {
        const char *what;
        std::function<void(const QString &src)> prepare;
        QStringList pasted;
        bool moved;
    };
    // Gives the percent-encoded bytes that programs put on the clipboard.
    const auto fileUrl = [](const QString &path) { return QUrl::fromLocalFile(path).toEncoded(); };
    const QList<Case> cases = {
        {"cut, then paste", [&](const QString &src) {
             select({src + "/a.txt", src + "/b.txt"});
             commands().cut();
         }, {"a.txt", "b.txt"}, true},
        {"copy, then paste", [&](const QString &src) {
             select({src + "/a.txt"});
             commands().handleCopy();
         }, {"a.txt"}, false},
        {"cut, then copy of another item", [&](const QString &src) {
             // The later copy has to cancel the cut, or a.txt would be moved as well.
             select({src + "/a.txt"});
             commands().cut();
             select({src + "/b.txt"});
             commands().handleCopy();
         }, {"b.txt"}, false},
        {"cut in the other pane", [&](const QString &src) {
             other.navigate(url(src));
             // Navigation finishes later, and rows can be selected only once the new folder is
             // listed. A failed assertion leaves just this lambda.
             ASSERT_TRUE(waitUntil([&] { return !other.isListing() && other.currentDirectory() == url(src); }));
             selectIn(other, {src + "/a.txt"});
             other.fileCommands().cut();
         }, {"a.txt"}, true},
        {"clipboard changed to part of the cut", [&](const QString &src) {
             select({src + "/a.txt", src + "/b.txt"});
             commands().cut();
             // The pane cut two files, but the clipboard now names one. The clipboard decides, so
             // b.txt must stay where it is.
             FileClipboard::write({url(src + "/a.txt")}, true);
         }, {"a.txt"}, true},
        {"another program's GNOME cut", [&](const QString &src) {
             // In this format the first line says "cut" or "copy" and the URLs follow, so the
             // operation travels with the files.
             putOnClipboard({{"x-special/gnome-copied-files", "cut\n" + fileUrl(src + "/a.txt")},
                             {"text/uri-list", fileUrl(src + "/a.txt") + "\r\n"}});
         }, {"a.txt"}, true},
        {"another program's GNOME copy", [&](const QString &src) {
             putOnClipboard({{"x-special/gnome-copied-files", "copy\n" + fileUrl(src + "/a.txt")}});
         }, {"a.txt"}, false},
        {"another program's KDE cut", [&](const QString &src) {
             // Here the URL list says nothing about the operation; the cut is a separate format
             // holding "1".
             putOnClipboard({{"text/uri-list", fileUrl(src + "/a.txt") + "\r\n"},
                             {"application/x-kde-cutselection", "1"}});
         }, {"a.txt"}, true},
        {"another program's URI list", [&](const QString &src) {
             // A bare list gives no sign of a cut, so it has to be treated as a copy and the
             // source kept.
             putOnClipboard({{"text/uri-list", fileUrl(src + "/a.txt") + "\r\n"}});
         }, {"a.txt"}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses case0/src and case0/dest, the next case1, so files left by one can't
        // clash with another.
        const QString src = at(QString("case%1/src").arg(n));
        const QString dest = at(QString("case%1/dest").arg(n));
        ++n;
        writeText(src + "/a.txt", "A");
        writeText(src + "/b.txt", "B");
        QDir().mkpath(dest);
        ASSERT_TRUE(show(src));
        c.prepare(src);
        // The pane leaves the source folder before it pastes, so the cut has to outlast a change
        // of folder.
        ASSERT_TRUE(show(dest));
        ASSERT_TRUE(pasteIn(*pane));
        for (const QString &name : {QString("a.txt"), QString("b.txt")}) {
            const bool pasted = c.pasted.contains(name);
            EXPECT_EQ(exists(dest + "/" + name), pasted) << qPrintable(name);
            // With a.txt cut, a.txt must be gone from src and b.txt still there. With a copy moved
            // is false, so both remain.
            EXPECT_EQ(exists(src + "/" + name), !(pasted && c.moved)) << qPrintable(name);
            if (pasted) {
                // The contents differ so that a file arriving under the wrong name would be
                // noticed.
                EXPECT_EQ(contents(dest + "/" + name), name == "a.txt" ? "A" : "B");
            }
        }
        // A move uses the cut up: a second paste finds nothing to move.
        if (c.moved) {
            EXPECT_TRUE(commands().cutURLs().isEmpty());
            EXPECT_TRUE(FileClipboard::read().urls.isEmpty());
        }
        EXPECT_TRUE(alerts->shown().empty());
    }
}

// Folders never land inside themselves: the user is told, nothing is written.
TEST_F(FileCommandsTest, pasteIntoItselfIsRefusedWithAnAlert)
{
    writeText(at("Folder/sub/inner.txt"), "x");
    ASSERT_TRUE(show(root));

    select({at("Folder")});
    commands().handleCopy();
    ASSERT_TRUE(show(at("Folder")));
    ASSERT_TRUE(pasteIn(*pane));
    // The end of the paste and the alert are waited for separately, so the test doesn't depend on
    // which comes first.
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown().empty(); }));
    EXPECT_EQ(alertTitles(), QStringList{"Copy Failed"});
    EXPECT_FALSE(exists(at("Folder/Folder")));

    ASSERT_TRUE(show(root));
    select({at("Folder")});
    commands().cut();
    // Pastes two levels down, so the refusal has to hold for any folder inside the cut one and not
    // just for its direct content.
    ASSERT_TRUE(show(at("Folder/sub")));
    ASSERT_TRUE(pasteIn(*pane));
    // The alert about the copy is still in the list, so the move's alert is the second.
    ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == 2; }));
    EXPECT_EQ(alertTitles().last(), "Move Failed");
    EXPECT_TRUE(exists(at("Folder/sub/inner.txt")));
    EXPECT_FALSE(exists(at("Folder/sub/Folder")));
    // The cut stays for another try elsewhere.
    EXPECT_EQ(commands().cutURLs(), QList<QUrl>{url(at("Folder"))});
}

// A cut pasted back into its own folder leaves the items as they are.
TEST_F(FileCommandsTest, cutPastedIntoItsOwnFolderStays)
{
    writeText(at("a.txt"), "A");
    ASSERT_TRUE(show(root));
    select({at("a.txt")});
    commands().cut();
    // Called directly and followed by settle(), so the test doesn't rely on pasteFinished when
    // there is nothing to move.
    commands().paste();
    settle();
    EXPECT_TRUE(exists(at("a.txt")));
    // A numbered copy would mean that the file was taken for a name clash with itself.
    EXPECT_FALSE(exists(at("a 1.txt")));
    // The cut is used up although no file changed its place.
    EXPECT_TRUE(commands().cutURLs().isEmpty());
}

// Items that vanished after they were listed are not acted on.
TEST_F(FileCommandsTest, commandsSkipVanishedItems)
{
    struct Case {
        const char *what;
        std::function<void()> run;
    };
    const QList<Case> cases = {
        {"copy", [&] { commands().handleCopy(); }},
        {"cut", [&] { commands().cut(); }},
        {"trash", [&] { commands().handleMoveToTrash(); }},
        {"delete", [&] { commands().deletePermanently(); }},
        {"duplicate", [&] { commands().handleDuplicate(); }},
        {"rename", [&] { commands().handleRename(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeText(at("gone.txt"), "x");
        ASSERT_TRUE(show(root));
        select({at("gone.txt")});
        // Gives the clipboard a known content. A command that acted on the vanished file would
        // replace it, and the check below would see that.
        FileClipboard::write({url("/tmp/marker")}, false);
        // Removed behind the pane's back, after the selection, so the command still finds the item
        // selected.
        ASSERT_TRUE(QFile::remove(at("gone.txt")));
        c.run();
        // Delivers pending events, so an alert queued for later would show up before the check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts->shown().empty());
        EXPECT_EQ(FileClipboard::read().urls, QList<QUrl>{url("/tmp/marker")});
        EXPECT_TRUE(commands().cutURLs().isEmpty());
        EXPECT_FALSE(exists(at("gone copy.txt")));
        // Lets the pane catch up with the removal before the next case creates the same file
        // again.
        settle();
    }

    // Of several items, those still there are handled.
    writeText(at("keep.txt"), "k");
    writeText(at("gone.txt"), "g");
    ASSERT_TRUE(show(root));
    select({at("keep.txt"), at("gone.txt")});
    ASSERT_TRUE(QFile::remove(at("gone.txt")));
    commands().handleCopy();
    // Only the surviving file reaches the clipboard; the vanished one is dropped without stopping
    // the command.
    EXPECT_EQ(FileClipboard::read().urls, QList<QUrl>{url(at("keep.txt"))});
    commands().handleMoveToTrash();
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_FALSE(exists(at("keep.txt")));
    // The trash lies in the test's own data folder, so the user's trash is not touched.
    EXPECT_TRUE(exists(tempHome.dataHome() + "/Trash/files/keep.txt"));
}

// New Folder and New File: refused names, taken names, no overwrite.
TEST_F(FileCommandsTest, newFolderAndNewFileNames)
{
    writeText(at("taken.txt"), "keep me");
    QDir().mkpath(at("taken folder"));
    // The link points to nothing. Opening it for writing would follow it and create
    // link-target.txt, which is checked for after the cases.
    ASSERT_EQ(::symlink(qPrintable(at("link-target.txt")), qPrintable(at("dangling"))), 0);
    ASSERT_TRUE(show(root));

    // The message can be left out of a row, and then only the alert's title is compared. A row
    // with neither created nor failure expects that nothing happens.
    struct Case {
        const char *what;
        bool folder;
        QString answer;
        QString created;  // the new item, empty when none
        QString failure;  // the alert's title, empty when none
        QString message = {};
    };
    const QList<Case> cases = {
        {"folder", true, "New Stuff", "New Stuff", ""},
        {"file", false, "notes.md", "notes.md", ""},
        {"trimmed", false, "  spaced.txt \n", "spaced.txt", ""},
        {"slash in folder name", true, "a/b", "", "Create Folder Failed", "The name “a/b” can’t be used."},
        {"slash in file name", false, "taken folder/x", "", "Create File Failed",
         "The name “taken folder/x” can’t be used."},
        {"dot", true, ".", "", "Create Folder Failed", "The name “.” can’t be used."},
        {"dot dot", false, "..", "", "Create File Failed", "The name “..” can’t be used."},
        {"NUL", false, QString("a") + QChar(0) + "b", "", "Create File Failed"},
        {"taken file", false, "taken.txt", "", "Create File Failed"},
        {"taken folder", true, "taken folder", "", "Create Folder Failed"},
        {"dangling link", false, "dangling", "", "Create File Failed"},
        {"spaces only", false, "   ", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // With three alerts shown so far, the prompt becomes number 3, counted from 0, and a
        // failure alert number 4.
        const size_t before = alerts->shown().size();
        // The number is the position in the button list, so 0 presses Create and 1 Cancel.
        alerts->answer(0, c.answer);
        c.folder ? commands().handleNewFolder() : commands().handleNewFile();
        ASSERT_GT(alerts->shown().size(), before);
        const auto &prompt = alerts->shown()[before];
        EXPECT_EQ(prompt.title, c.folder ? "New Folder" : "New File");
        EXPECT_EQ(prompt.message, c.folder ? "Enter a name for the new folder:" : "Enter a name for the new file:");
        EXPECT_EQ(prompt.textField, c.folder ? "untitled folder" : "untitled.txt");
        EXPECT_EQ(prompt.buttons, (QStringList{"Create", "Cancel"}));
        // Covers a created item and also the name made of spaces, which is dropped without a word.
        if (c.failure.isEmpty()) {
            EXPECT_EQ(alerts->shown().size(), before + 1);
        } else {
            ASSERT_EQ(alerts->shown().size(), before + 2);
            EXPECT_EQ(alerts->shown().back().title, c.failure);
            EXPECT_EQ(alerts->shown().back().buttons, QStringList{"OK"});
            if (!c.message.isEmpty()) {
                EXPECT_EQ(alerts->shown().back().message, c.message);
            }
        }
        if (!c.created.isEmpty()) {
            EXPECT_TRUE(QFileInfo(at(c.created)).exists());
            // Guards against a file made where a folder was asked for, and the reverse.
            EXPECT_EQ(QFileInfo(at(c.created)).isDir(), c.folder);
            if (!c.folder) {
                EXPECT_EQ(QFileInfo(at(c.created)).size(), 0);
            }
        }
    }
    // Taken names must keep their content, and "a/b" must not have created "a" on the way to a
    // refusal.
    EXPECT_EQ(contents(at("taken.txt")), "keep me");
    EXPECT_FALSE(exists(at("link-target.txt")));
    EXPECT_FALSE(exists(at("a")));
    EXPECT_FALSE(exists(at("taken folder/x")));

    // Cancel creates nothing.
    alerts->answer(1, "cancelled");
    // The text typed before Cancel must be ignored.
    commands().handleNewFolder();
    EXPECT_FALSE(exists(at("cancelled")));
}

// Rename through its prompt: the new name, no-ops, refusals, a taken name.
TEST_F(FileCommandsTest, renameThroughThePrompt)
{
    writeText(at("old.txt"), "old");
    writeText(at("other.txt"), "other");
    ASSERT_TRUE(show(root));

    // Two selected items: no prompt.
    select({at("old.txt"), at("other.txt")});
    // The prompt has room for one name, so a selection of two is left alone.
    commands().handleRename();
    EXPECT_TRUE(alerts->shown().empty());

    select({at("old.txt")});
    // button is the one pressed in the prompt, and failure the title of the alert that follows,
    // empty when none is expected.
    struct Case {
        const char *what;
        int button;
        QString answer;
        QString failure;
    };
    const QList<Case> cases = {
        {"cancelled", 1, "x.txt", ""},
        {"unchanged", 0, "old.txt", ""},
        {"spaces only", 0, "  ", ""},
        {"slash", 0, "sub/x.txt", "Rename Failed"},
        {"taken", 0, "other.txt", "Rename Failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = alerts->shown().size();
        alerts->answer(c.button, c.answer);
        commands().handleRename();
        // Only the prompt is there when the call returns, even for a name that will be refused.
        // The failure alert arrives later and is waited for below.
        ASSERT_EQ(alerts->shown().size(), before + 1);
        EXPECT_EQ(alerts->shown()[before].title, "Rename");
        EXPECT_EQ(alerts->shown()[before].message, "Enter a new name for \"old.txt\":");
        EXPECT_EQ(alerts->shown()[before].textField, "old.txt");
        // In "old.txt" the three letters before the dot are selected, so typing replaces them and
        // keeps the extension.
        EXPECT_EQ(alerts->shown()[before].selectedLength, 3) << "the name without its extension";
        EXPECT_EQ(alerts->shown()[before].buttons, (QStringList{"Rename", "Cancel"}));
        if (!c.failure.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return alerts->shown().size() == before + 2; }));
            EXPECT_EQ(alerts->shown().back().title, c.failure);
        }
        // None of these cases may change either file, which is also why the selection made before
        // the loop serves them all.
        EXPECT_EQ(contents(at("old.txt")), "old");
        EXPECT_EQ(contents(at("other.txt")), "other");
    }

    alerts->answer(0, " new name.txt ");
    commands().handleRename();
    // The file is renamed by the time the call returns, but the pane's list needs the settle()
    // below to show it.
    EXPECT_EQ(contents(at("new name.txt")), "old");
    EXPECT_FALSE(exists(at("old.txt")));
    // The blanks the name lost are not lost silently.
    EXPECT_EQ(alerts->shown().back().title, "Blanks Removed");
    EXPECT_EQ(alerts->shown().back().message,
              "The spaces at the start and end of the name were removed. The item is now named \"new name.txt\".");
    settle();
    EXPECT_TRUE(names().contains("new name.txt"));
}

// Trash and permanent deletion through the commands and the pane's keys.
TEST_F(FileCommandsTest, trashAndDelete)
{
    writeText(at("one.txt"), "1");
    writeText(at("two.txt"), "2");
    writeText(at("three.txt"), "3");
    ASSERT_TRUE(show(root));

    select({at("one.txt"), at("two.txt")});
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent() handles the key before it returns, so the disk can be checked at once.
    QCoreApplication::sendEvent(pane->tableView(), &del);
    EXPECT_TRUE(del.isAccepted());
    // Moving to the trash can be undone, so it happens without a question.
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_FALSE(exists(at("one.txt")));
    EXPECT_EQ(contents(tempHome.dataHome() + "/Trash/files/two.txt"), "2");
    // The trashed rows must not stay selected, or the next command would start from items that are
    // gone.
    EXPECT_EQ(pane->selectionManager().selectedCount(), 0);
    settle();
    EXPECT_EQ(names(), QStringList{"three.txt"});

    select({at("three.txt")});
    // Presses Cancel first: the question must come up and the file must survive it.
    alerts->answer(1);
    commands().deletePermanently();
    // The trash showed no alert, so this question is the first of the whole test.
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, "Permanently Delete Files?");
    EXPECT_EQ(alerts->shown()[0].message,
              "Are you sure you want to permanently delete 1 item(s)? This action cannot be undone.");
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(alerts->shown()[0].style, AlertPresenter::Style::Critical);
    EXPECT_TRUE(exists(at("three.txt")));

    // Now confirms, and uses the key in place of the direct call, so both ways into permanent
    // deletion are covered.
    alerts->answer(0);
    QKeyEvent shiftDelete(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
    QCoreApplication::sendEvent(pane->tableView(), &shiftDelete);
    EXPECT_TRUE(shiftDelete.isAccepted());
    EXPECT_FALSE(exists(at("three.txt")));
    // Permanent deletion must not leave a copy in the trash.
    EXPECT_FALSE(exists(tempHome.dataHome() + "/Trash/files/three.txt"));
    EXPECT_EQ(pane->selectionManager().selectedCount(), 0);
}

// Duplicate names its copies next to the items; Ctrl+C and Ctrl+X reach the clipboard.
TEST_F(FileCommandsTest, duplicateAndKeys)
{
    writeText(at("doc.txt"), "d");
    ASSERT_TRUE(show(root));
    select({at("doc.txt")});
    // The duplicate key needs both Ctrl and Alt.
    QKeyEvent duplicate(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(pane->tableView(), &duplicate);
    EXPECT_TRUE(duplicate.isAccepted());
    EXPECT_EQ(contents(at("doc copy.txt")), "d");

    QKeyEvent cutKey(QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    QCoreApplication::sendEvent(pane->tableView(), &cutKey);
    EXPECT_TRUE(cutKey.isAccepted());
    // The cut names doc.txt, so making the copy did not move the selection to "doc copy.txt".
    EXPECT_EQ(commands().cutURLs(), QList<QUrl>{url(at("doc.txt"))});
    EXPECT_TRUE(FileClipboard::read().cut);
    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(pane->tableView(), &copyKey);
    EXPECT_TRUE(copyKey.isAccepted());
    // Copying the same file ends its cut in the commands and on the clipboard alike, so a later
    // paste would leave the original in place.
    EXPECT_TRUE(commands().cutURLs().isEmpty());
    EXPECT_FALSE(FileClipboard::read().cut);
    EXPECT_EQ(FileClipboard::read().urls, QList<QUrl>{url(at("doc.txt"))});
}

// The rename prompt selects what a new name usually replaces.
TEST(RenameSelectionTest, theNameWithoutItsExtensionIsSelected)
{
    // Only the last extension is left out: "archive.tar.gz" selects the 11 characters of
    // "archive.tar". A dot at the start begins no extension, so ".bashrc" is selected whole, while
    // ".config.old" stops after 7. For a folder the dot means nothing, and "photos.2024" is
    // selected in full.
    const struct {
        const char *name;
        bool folder;
        int length;
    } cases[] = {
        {"report.txt", false, 6}, {"archive.tar.gz", false, 11}, {".bashrc", false, 7},
        {"Makefile", false, 8},   {"photos.2024", true, 11},     {".config.old", false, 7},
    };
    // The length is worked out from the name and the folder flag alone, so no pane is needed here.
    for (const auto &c : cases)
        EXPECT_EQ(PaneFileCommands::renameSelectionLength(c.name, c.folder), c.length) << c.name;
}

} // namespace
