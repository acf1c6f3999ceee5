#include "MainWindowTestFixture.h"

#include "filesystem/FileOperationsManager.h"
#include "filesystem/ui/FileInfoView.h"
#include "filesystem/ui/ProgressView.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/ClickableTableView.h"
#include "panes/PaneTabBarController.h"
#include "settings/ExternalToolsManager.h"
#include "settings/PreferencesManager.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowFileCommands.h"
#include "shell/ToolbarController.h"

#include "support/EnvironmentOverride.h"
#include "support/FakeSFTPTabContent.h"
#include "support/UserInput.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// One window with its left pane on "alpha" (active) and its right pane on "beta". Applications
// are desktop entries in the test's data folder whose program records each call's arguments.
class FileCommandsWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        calls = tempHome.home() + QStringLiteral("/calls");
        QDir().mkpath(calls);
        QDir().mkpath(applications());
        recorder = tempHome.home() + QStringLiteral("/record.sh");
        // One file per call, the arguments NUL-separated; the rename makes it appear whole.
        writeText(recorder, "#!/bin/sh\nf=$(mktemp '" + calls.toUtf8() + "/call.XXXXXX')\n"
                            "pwd -P > \"$f.cwd\"\nprintf '%s\\0' \"$@\" > \"$f\"\nmv \"$f\" \"$f.done\"\n");
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ExternalToolsManager::shared().toolPreferences().clear();

        window = openWindow();
        ASSERT_TRUE(show(left(), at(QStringLiteral("alpha"))));
        ASSERT_TRUE(show(right(), at(QStringLiteral("beta"))));
        commands().folderChooser = [this](QWidget *, const QString &title, const QString &message,
                                          MainWindowFileCommands::FolderChoice done) {
            panels << title + QLatin1Char('|') + message;
            done(chosenFolder);
        };
        commands().applicationChooser = [this](QWidget *, const QString &title, const QString &message,
                                               MainWindowFileCommands::ApplicationChoice done) {
            panels << title + QLatin1Char('|') + message;
            done(chosenApplication);
        };
        commands().urlOpener = [this](const QUrl &url) { opened << url; };
    }

    void TearDown() override
    {
        window.reset();
        ExternalToolsManager::shared().toolPreferences().clear();
        FileOperationsManager::setProgressSheetFactory({});
        MainWindowTest::TearDown();
    }

    static void writeText(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QString applications() const { return tempHome.dataHome() + QStringLiteral("/applications"); }

    // A desktop entry running the recorder with `arguments` before its field codes.
    QString installEntry(const QString &id, const QString &arguments)
    {
        const QString path = applications() + QLatin1Char('/') + id + QStringLiteral(".desktop");
        writeText(path, ("[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + recorder + " " + arguments + "\n")
                            .toUtf8());
        return path;
    }
    void chooseTool(ExternalTool tool, const QString &entry)
    {
        ExternalToolsManager::shared().toolPreferences()[tool] = ExternalApp{QStringLiteral("Recorder"), entry, {}};
    }

    // The argument lists of the calls made so far, once `count` have arrived.
    QList<QStringList> recordedCalls(int count) const
    {
        QList<QStringList> result;
        if (!waitUntil([&] { return QDir(calls).entryList({QStringLiteral("*.done")}).size() >= count; }))
            return result;
        for (const QString &call : QDir(calls).entryList({QStringLiteral("*.done")})) {
            QStringList arguments;
            for (const QByteArray &argument : contents(calls + QLatin1Char('/') + call).split('\0'))
                arguments << QString::fromUtf8(argument);
            arguments.removeLast(); // after the last NUL
            result << arguments;
        }
        return result;
    }
    void forgetCalls() const
    {
        for (const QString &call : QDir(calls).entryList(QDir::Files))
            QFile::remove(calls + QLatin1Char('/') + call);
    }

    PaneViewController *left() const { return leftPane(*window); }
    PaneViewController *right() const { return rightPane(*window); }
    MainWindowFileCommands &commands() const { return window->fileCommands(); }

    // Selects the named items of the left pane.
    void select(const QStringList &names)
    {
        ASSERT_TRUE(waitUntil([this] { return !left()->isListing(); }));
        ClickableTableView *table = left()->tableView();
        table->clearSelection();
        for (int row = 0; row < left()->displayedItems().size(); ++row) {
            if (names.contains(left()->displayedItems().at(row).name))
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        ASSERT_EQ(left()->selectionManager().selectedCount(), names.size());
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (const FileItem &item : left()->displayedItems())
            names << item.name;
        return names;
    }
    bool alertTitled(const QString &title) const
    {
        for (const AlertPresenter::Alert &alert : alerts->shown()) {
            if (alert.title == title)
                return true;
        }
        return false;
    }
    int alertsTitled(const QString &title) const
    {
        int count = 0;
        for (const AlertPresenter::Alert &alert : alerts->shown())
            count += alert.title == title ? 1 : 0;
        return count;
    }

    std::unique_ptr<MainWindowController> window;
    QString calls;
    QString recorder;
    std::optional<QUrl> chosenFolder;
    std::optional<QString> chosenApplication;
    QStringList panels;
    QList<QUrl> opened;
};

TEST_F(FileCommandsWindowTest, TrashGoesItemByItemAndReportsOnlyTheFailure)
{
    write(at(QStringLiteral("alpha/three.txt")), 3);
    left()->refresh();
    select({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
    // The item the command meets first vanishes before it runs.
    const QList<FileItem> order = left()->selectionManager().selectedItems();
    ASSERT_TRUE(QFile::remove(order.first().path()));
    const qsizetype errorsBefore = ErrorAlertHelper::shared().recentErrors().size();

    ASSERT_TRUE(window->performAction("moveToTrash:"));
    const QString trash = tempHome.dataHome() + QStringLiteral("/Trash/files/");
    for (const FileItem &item : order.mid(1)) {
        EXPECT_TRUE(QFileInfo::exists(trash + item.name)) << item.name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(item.path()));
    }
    EXPECT_EQ(ErrorAlertHelper::shared().recentErrors().size(), errorsBefore + 1);
    ASSERT_TRUE(waitUntil([this] { return alertTitled(QStringLiteral("Move to Trash Failed")); }));
    EXPECT_EQ(alertsTitled(QStringLiteral("Move to Trash Failed")), 1);
    EXPECT_TRUE(alerts->shown().back().message.contains(order.first().name)) << "names the item that failed";
    EXPECT_TRUE(waitUntil([this] { return !left()->isListing() && shownNames().isEmpty(); })) << "refreshed";
}

TEST_F(FileCommandsWindowTest, ToolsAndOpenWithReceiveTheFilesAsExactArguments)
{
    const QString odd = QStringLiteral("it's \"odd\" $(x).txt");
    write(at(QStringLiteral("alpha/") + odd), 1);
    left()->refresh();
    const QString one = at(QStringLiteral("alpha/one.txt"));
    const QString oddPath = at(QStringLiteral("alpha/") + odd);

    // Compare: one program gets both files, also from an entry that takes one file at a time.
    struct Case {
        const char *exec;
        QStringList before;
    };
    const Case cases[] = {
        {"--diff %F", {QStringLiteral("--diff")}},
        {"--diff %f", {QStringLiteral("--diff")}},
        {"", {}}, // no field code: the files come last
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec);
        forgetCalls();
        chooseTool(ExternalTool::diffTool, installEntry(QStringLiteral("differ"), QString::fromLatin1(c.exec)));
        select({QStringLiteral("one.txt"), odd});
        ASSERT_TRUE(window->performAction("compareFiles:"));
        const QList<QStringList> recorded = recordedCalls(1);
        spinEventLoop(100); // a second call would show up by now
        ASSERT_EQ(QDir(calls).entryList({QStringLiteral("*.done")}).size(), 1);
        ASSERT_EQ(recorded.size(), 1);
        const QStringList files = recorded.first().mid(c.before.size());
        EXPECT_EQ(recorded.first().mid(0, c.before.size()), c.before);
        EXPECT_EQ(QSet<QString>(files.cbegin(), files.cend()), (QSet<QString>{one, oddPath}));
    }

    // Edit: the text editor gets the selection.
    forgetCalls();
    chooseTool(ExternalTool::textEditor, installEntry(QStringLiteral("editor"), QStringLiteral("--edit %F")));
    select({odd});
    ASSERT_TRUE(window->performAction("editFile:"));
    EXPECT_EQ(recordedCalls(1), (QList<QStringList>{{QStringLiteral("--edit"), oddPath}}));

    // Open With: one chooser per item, each item opened on its own with the chosen entry.
    forgetCalls();
    chosenApplication = installEntry(QStringLiteral("viewer"), QStringLiteral("--view %f"));
    select({QStringLiteral("one.txt"), odd});
    ASSERT_TRUE(window->performAction("openSelectedFileWith:"));
    EXPECT_EQ(QSet<QString>(panels.cbegin(), panels.cend()),
              (QSet<QString>{QStringLiteral("Open With|Choose an application to open \"one.txt\""),
                             QStringLiteral("Open With|Choose an application to open \"") + odd + QLatin1Char('"')}));
    const QList<QStringList> viewed = recordedCalls(2);
    EXPECT_EQ(QSet<QStringList>(viewed.cbegin(), viewed.cend()),
              (QSet<QStringList>{{QStringLiteral("--view"), one}, {QStringLiteral("--view"), oddPath}}));

    // Without a chosen application nothing starts.
    forgetCalls();
    chosenApplication.reset();
    ASSERT_TRUE(window->performAction("openSelectedFileWith:"));
    spinEventLoop(100);
    EXPECT_TRUE(QDir(calls).entryList(QDir::Files).isEmpty());
}

TEST_F(FileCommandsWindowTest, CompareNeedsExactlyTwoFilesAndADiffTool)
{
    write(at(QStringLiteral("alpha/three.txt")), 3);
    left()->refresh();
    for (const QStringList &names : {QStringList{QStringLiteral("one.txt")},
                                     QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")}}) {
        select(names);
        ASSERT_TRUE(window->performAction("compareFiles:"));
    }
    ASSERT_EQ(alertsTitled(QStringLiteral("Select Exactly Two Files")), 2);
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Please select exactly two files to compare."));

    // No diff tool chosen and none installed.
    EnvironmentOverride dataDirs("XDG_DATA_DIRS", tempHome.home() + QStringLiteral("/none"));
    EnvironmentOverride path("PATH", tempHome.home() + QStringLiteral("/none"));
    select({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    ASSERT_TRUE(window->performAction("compareFiles:"));
    EXPECT_TRUE(alertTitled(QStringLiteral("No Diff Tool Available")));
    EXPECT_EQ(alerts->shown().back().message, QStringLiteral("Please configure a diff tool in Preferences."));
}

TEST_F(FileCommandsWindowTest, NewFolderAndNewFileTakeTheDefaultNameAndNeverReplace)
{
    chooseTool(ExternalTool::textEditor, installEntry(QStringLiteral("editor"), QStringLiteral("--edit %F")));
    writeText(at(QStringLiteral("alpha/notes.txt")), "keep me");
    QDir().mkpath(at(QStringLiteral("alpha/Existing")));
    struct Case {
        const char *action;
        int button;
        QString text;
        QString created;  // none when nothing is created
        QString failure;  // the failure alert's title, none without one
    };
    const Case cases[] = {
        {"newFolder:", 0, QStringLiteral("  "), QStringLiteral("Untitled Folder"), {}},
        {"newFolder:", 0, QStringLiteral(" Reports \n"), QStringLiteral("Reports"), {}},
        {"newFolder:", 0, QStringLiteral("Existing"), {}, QStringLiteral("Create folder Failed")},
        {"newFolder:", 1, QStringLiteral("Cancelled"), {}, {}},
        {"newFolder:", 0, QStringLiteral("a/b"), {}, QStringLiteral("Create folder Failed")},
        {"newFile:", 0, QString(), QStringLiteral("untitled.txt"), {}},
        {"newFile:", 0, QStringLiteral("notes.txt"), {}, QStringLiteral("Create file Failed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " '" + c.text.toStdString() + "'");
        forgetCalls();
        const int failuresBefore = c.failure.isEmpty() ? 0 : alertsTitled(c.failure);
        const QStringList before = QDir(at(QStringLiteral("alpha"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        alerts->answer(c.button, c.text);
        ASSERT_TRUE(window->performAction(c.action));
        const bool folder = QByteArray(c.action) == "newFolder:";
        const QStringList after = QDir(at(QStringLiteral("alpha"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (c.created.isEmpty()) {
            EXPECT_EQ(after, before);
        } else {
            const QFileInfo info(at(QStringLiteral("alpha/") + c.created));
            EXPECT_TRUE(folder ? info.isDir() : info.isFile());
            EXPECT_TRUE(waitUntil([&] { return shownNames().contains(c.created); })) << "refreshed";
        }
        if (!c.failure.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return alertsTitled(c.failure) == failuresBefore + 1; }));
        }
        if (!folder && !c.created.isEmpty()) {
            const QList<QStringList> expected{{QStringLiteral("--edit"), at(QStringLiteral("alpha/") + c.created)}};
            EXPECT_EQ(recordedCalls(1), expected) << "opened in the editor";
        }
    }
    EXPECT_EQ(contents(at(QStringLiteral("alpha/notes.txt"))), QByteArray("keep me"));
    EXPECT_EQ(alerts->shown().front().title, QStringLiteral("New Folder"));
    EXPECT_EQ(alerts->shown().front().placeholder, QStringLiteral("Untitled Folder"));
}

// The copy of a large file runs while the window goes on answering; its sheet shows the item.
TEST_F(FileCommandsWindowTest, CopyToRunsOffTheGuiThreadWithTheProgressSheet)
{
    ProgressView::installAsProgressSheet();
    {
        QFile big(at(QStringLiteral("alpha/big.bin")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'v');
        for (int i = 0; i < 32; ++i)
            big.write(block);
    }
    left()->refresh();
    select({QStringLiteral("big.bin")});
    chosenFolder = url(at(QStringLiteral("gamma")));

    // The worker holds at its last progress value until the test has seen the sheet.
    std::atomic<bool> atEnd{false};
    std::atomic<bool> release{false};
    std::atomic<bool> onGuiThread{false};
    commands().onTransferProgress = [&](const Progress &progress) {
        if (QThread::currentThread() == qApp->thread())
            onGuiThread = true;
        if (onGuiThread || progress.itemsCompleted < progress.totalItems)
            return;
        atEnd = true;
        while (!release)
            QThread::msleep(2);
    };
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);

    ASSERT_TRUE(window->performAction("copyTo:"));
    ASSERT_FALSE(onGuiThread);
    EXPECT_EQ(panels, QStringList{QStringLiteral("Copy To|Choose a destination folder")});
    ProgressView *sheet = nullptr;
    const bool seen = waitUntil([&] {
        sheet = window->window()->findChild<ProgressView *>();
        return atEnd && sheet && sheet->isVisible() && sheet->currentItemLabel()->text() == QStringLiteral("Copying: big.bin");
    });
    const int ticksWhileCopying = ticks;
    release = true;
    ASSERT_TRUE(seen);
    EXPECT_GT(ticksWhileCopying, 0) << "the GUI thread went on running";
    EXPECT_EQ(sheet->itemsLabel()->text(), QStringLiteral("0 of 1 items"));

    ASSERT_TRUE(waitUntil([&] { return !window->window()->findChild<ProgressView *>(); }));
    EXPECT_EQ(QFileInfo(at(QStringLiteral("gamma/big.bin"))).size(), qint64(32) << 20);
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/big.bin"))));
}

TEST_F(FileCommandsWindowTest, MoveToMovesOrReportsAndCancelDoesNothing)
{
    QDir().mkpath(at(QStringLiteral("alpha/box/inner")));
    left()->refresh();

    // Cancelled in the panel.
    select({QStringLiteral("one.txt")});
    ASSERT_TRUE(window->performAction("moveTo:"));
    spinEventLoop(50);
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));

    chosenFolder = url(at(QStringLiteral("beta")));
    ASSERT_TRUE(window->performAction("moveTo:"));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("beta/one.txt"))); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));
    EXPECT_TRUE(waitUntil([this] { return !left()->isListing() && !shownNames().contains(QStringLiteral("one.txt")); }));

    // Into the folder it is already in: nothing moves and nothing is renamed.
    select({QStringLiteral("two.txt")});
    chosenFolder = url(at(QStringLiteral("alpha")));
    ASSERT_TRUE(window->performAction("moveTo:"));
    spinEventLoop(200);
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("alpha/two.txt"))));
    EXPECT_EQ(QDir(at(QStringLiteral("alpha"))).entryList(QDir::Files), QStringList{QStringLiteral("two.txt")});
    EXPECT_FALSE(alertTitled(QStringLiteral("Move Failed")));

    // A folder into its own subfolder is refused and reported with the destination.
    select({QStringLiteral("box")});
    chosenFolder = url(at(QStringLiteral("alpha/box/inner")));
    ASSERT_TRUE(window->performAction("moveTo:"));
    ASSERT_TRUE(waitUntil([this] { return alertTitled(QStringLiteral("Move Failed")); }));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("alpha/box/inner"))).isDir());
    EXPECT_EQ(panels, (QStringList(4, QStringLiteral("Move To|Choose a destination folder"))));
}

TEST_F(FileCommandsWindowTest, ShareOffersMailCopyAndReveal)
{
    QList<QStringList> started;
    QList<QList<QUrl>> revealed;
    commands().programStarter = [&](const QString &program, const QStringList &arguments) {
        started << (QStringList{program} + arguments);
        return true;
    };
    commands().revealer = [&](const QList<QUrl> &items) { revealed << items; };
    QStringList titles;
    commands().menuPresenter = [&](QMenu &menu, const QPoint &) {
        for (QAction *action : menu.actions()) {
            titles << action->text();
            if (action->isEnabled())
                action->trigger();
        }
    };
    select({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    ASSERT_TRUE(window->performAction("shareFile:"));

    EXPECT_EQ(titles, (QStringList{QStringLiteral("Email"), QStringLiteral("Copy Paths"),
                                   QStringLiteral("Show in File Manager")}));
    const QString one = at(QStringLiteral("alpha/one.txt"));
    const QString two = at(QStringLiteral("alpha/two.txt"));
    const QStringList clipboard = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    EXPECT_EQ(QSet<QString>(clipboard.cbegin(), clipboard.cend()), (QSet<QString>{one, two}));
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(QSet<QUrl>(revealed.first().cbegin(), revealed.first().cend()), (QSet<QUrl>{url(one), url(two)}));
    // The mail entry is enabled only where xdg-email is installed; a disabled action does not trigger.
    if (!started.isEmpty()) {
        ASSERT_EQ(started.size(), 1);
        EXPECT_EQ(started.first().first(), QStringLiteral("xdg-email"));
        EXPECT_EQ(started.first().size(), 5);
    }
    EXPECT_EQ(MainWindowFileCommands::emailArguments({url(one), url(two)}),
              (QStringList{QStringLiteral("--attach"), one, QStringLiteral("--attach"), two}));
}

TEST_F(FileCommandsWindowTest, ConnectToServerOpensOnlyServerAddresses)
{
    struct Case {
        int button;
        QString text;
        std::optional<QUrl> opened;
        bool reported;
    };
    const Case cases[] = {
        {0, QStringLiteral("  smb://fileserver/share \n"), QUrl(QStringLiteral("smb://fileserver/share")), false},
        {0, QStringLiteral("ftp://me@host:2121/home"), QUrl(QStringLiteral("ftp://me@host:2121/home")), false},
        // SFTP servers are the program's own: the connection sheet opens instead.
        {0, QStringLiteral("sftp://me@host:2222/home"), std::nullopt, false},
        {0, QStringLiteral("   "), std::nullopt, false},
        {1, QStringLiteral("smb://fileserver/share"), std::nullopt, false},
        {0, QStringLiteral("not a server"), std::nullopt, true},
        {0, QStringLiteral("fileserver"), std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        opened.clear();
        const qsizetype errorsBefore = ErrorAlertHelper::shared().recentErrors().size();
        alerts->answer(c.button, c.text);
        ASSERT_TRUE(window->performAction("connectServer:"));
        EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Connect to Server"));
        EXPECT_EQ(opened, c.opened ? QList<QUrl>{*c.opened} : QList<QUrl>());
        const QList<ErrorAlertHelper::ErrorRecord> &errors = ErrorAlertHelper::shared().recentErrors();
        ASSERT_EQ(errors.size(), errorsBefore + (c.reported ? 1 : 0));
        if (c.reported) {
            EXPECT_EQ(errors.last().context, QStringLiteral("Connect to server"));
            EXPECT_EQ(errors.last().error.localizedDescription,
                      QStringLiteral("Please enter a valid server address (e.g., smb://server/share)"));
        }
    }
}

TEST_F(FileCommandsWindowTest, OpenTerminalStartsTheChosenTerminalInTheFolder)
{
    chooseTool(ExternalTool::terminal, installEntry(QStringLiteral("term"), QStringLiteral("--new-window")));
    ASSERT_TRUE(window->performAction("openTerminal:"));
    EXPECT_EQ(recordedCalls(1), (QList<QStringList>{{QStringLiteral("--new-window")}}));
    const QStringList cwd = QDir(calls).entryList({QStringLiteral("*.cwd")});
    ASSERT_EQ(cwd.size(), 1);
    EXPECT_EQ(contents(calls + QLatin1Char('/') + cwd.first()).trimmed(),
              QFile::encodeName(QFileInfo(at(QStringLiteral("alpha"))).canonicalFilePath()));
}

TEST_F(FileCommandsWindowTest, InfoAndOpen)
{
    // Open: each selected item through the desktop.
    select({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    ASSERT_TRUE(window->performAction("openSelectedFile:"));
    EXPECT_EQ(QSet<QUrl>(opened.cbegin(), opened.cend()),
              (QSet<QUrl>{url(at(QStringLiteral("alpha/one.txt"))), url(at(QStringLiteral("alpha/two.txt")))}));

    // With nothing selected, Get Info shows the folder; without a local pane nothing happens.
    left()->tableView()->clearSelection();
    ASSERT_EQ(left()->selectionManager().selectedCount(), 0);
    const qsizetype windowsBefore = FileInfoView::openInfoWindows().size();
    ASSERT_TRUE(window->performAction("getInfo:"));
    ASSERT_EQ(FileInfoView::openInfoWindows().size(), windowsBefore + 1);
    for (FileInfoView *info : FileInfoView::openInfoWindows())
        info->close();
}

// The toolbar's Delete, Rename, Sync and Layout buttons do what the menu items of those names do.
TEST_F(FileCommandsWindowTest, ToolbarButtonsNamedLikeMenuItemsDoTheirWork)
{
    ToolbarController *toolbar = window->toolbarController();
    toolbar->setShownItems({QStringLiteral("delete"), QStringLiteral("rename"), QStringLiteral("sync.alt"),
                            QStringLiteral("layout")});
    const auto press = [toolbar](const QString &identifier) {
        toolbar->validateItems();
        auto *button = qobject_cast<QToolButton *>(toolbar->itemView(identifier));
        ASSERT_NE(button, nullptr) << qPrintable(identifier);
        ASSERT_TRUE(button->isEnabled()) << qPrintable(identifier);
        button->click();
        QCoreApplication::processEvents();
    };

    // Nothing selected: the buttons that act on the selection are off.
    left()->tableView()->clearSelection();
    toolbar->validateItems();
    for (const QString &identifier : {QStringLiteral("delete"), QStringLiteral("rename")})
        EXPECT_FALSE(qobject_cast<QToolButton *>(toolbar->itemView(identifier))->isEnabled()) << qPrintable(identifier);

    select({QStringLiteral("one.txt")});
    press(QStringLiteral("delete"));
    ASSERT_TRUE(waitUntil([this] { return !QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))); }));
    EXPECT_TRUE(QFileInfo::exists(tempHome.dataHome() + QStringLiteral("/Trash/files/one.txt")));
    ASSERT_TRUE(waitUntil([this] { return !left()->isListing() && left()->displayedItems().size() == 1; }));

    select({QStringLiteral("two.txt")});
    alerts->answer(0, QStringLiteral("renamed.txt"));
    press(QStringLiteral("rename"));
    ASSERT_TRUE(waitUntil([this] { return QFileInfo::exists(at(QStringLiteral("alpha/renamed.txt"))); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/two.txt"))));

    ASSERT_FALSE(window->syncBrowsingEnabled());
    press(QStringLiteral("sync.alt"));
    EXPECT_TRUE(window->syncBrowsingEnabled());
    ASSERT_TRUE(waitUntil([this] { return right()->currentDirectory() == url(at(QStringLiteral("alpha"))); }))
        << "synchronised browsing starts with both panes on the active pane's folder";
    press(QStringLiteral("sync.alt"));
    EXPECT_FALSE(window->syncBrowsingEnabled());

    const bool horizontal = PreferencesManager::shared().horizontalPanes();
    press(QStringLiteral("layout"));
    EXPECT_EQ(PreferencesManager::shared().horizontalPanes(), !horizontal);
    press(QStringLiteral("layout"));
    EXPECT_EQ(PreferencesManager::shared().horizontalPanes(), horizontal);
}

// The buttons on the selection turn on and off as the user changes it with clicks and keys, all
// within the list, so no change of focus revalidates them on the way.
TEST_F(FileCommandsWindowTest, SelectionButtonsFollowTheSelectionAsTheUserChangesIt)
{
    ToolbarController *toolbar = window->toolbarController();
    toolbar->setShownItems({QStringLiteral("delete"), QStringLiteral("rename")});
    window->window()->show();
    ClickableTableView *table = left()->tableView();
    ASSERT_TRUE(UserInput::activate(window->window()));
    ASSERT_TRUE(waitUntil([this] { return !left()->isListing() && !left()->displayedItems().isEmpty(); }));
    table->clearSelection();
    table->setFocus();
    ASSERT_TRUE(waitUntil([table] { return table->hasFocus(); }));
    toolbar->validateItems();
    const auto enabled = [toolbar](const char *identifier) {
        return qobject_cast<QToolButton *>(toolbar->itemView(QLatin1String(identifier)))->isEnabled();
    };
    ASSERT_FALSE(enabled("delete"));

    const QModelIndex first = table->model()->index(0, 0);
    UserInput::click(table->viewport(), table->visualRect(first).center());
    EXPECT_TRUE(waitUntil([&] { return enabled("delete") && enabled("rename"); })) << "a clicked row";
    const QRect last = table->visualRect(table->model()->index(table->model()->rowCount() - 1, 0));
    UserInput::click(table->viewport(), QPoint(last.center().x(), last.bottom() + 20));
    EXPECT_TRUE(waitUntil([&] { return !enabled("delete") && !enabled("rename"); })) << "a click below the rows";
    ASSERT_TRUE(UserInput::key(Qt::Key_Down));
    EXPECT_TRUE(waitUntil([&] { return enabled("delete"); })) << "a row chosen with the keyboard";
}

// The selection of a local tab behind an active remote one is not the command's to use.
TEST_F(FileCommandsWindowTest, AnSFTPTabActiveHasNoSelectionAndNoFolder)
{
    select({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    spinEventLoop(20); // the click notices of the selection
    PaneTabBarController *tabs = window->leftPaneController()->tabBarController();
    tabs->onSFTPBrowserRequested = [](const TabContentType::Connection &) {
        return std::make_unique<FakeSFTPTabContent>();
    };
    tabs->addSFTPTab({QUuid::createUuid(), QStringLiteral("server")});
    ASSERT_EQ(left(), nullptr);
    EXPECT_TRUE(commands().selection().isEmpty());
    EXPECT_FALSE(commands().currentFolder());

    chosenFolder = url(at(QStringLiteral("beta")));
    const size_t alertsBefore = alerts->shown().size();
    const qsizetype windowsBefore = FileInfoView::openInfoWindows().size();
    for (const char *action : {"moveToTrash:", "copyTo:", "moveTo:", "newFolder:", "newFile:", "getInfo:",
                               "openSelectedFile:", "openSelectedFileWith:", "editFile:", "shareFile:",
                               "compressFiles:"})
        ASSERT_TRUE(window->performAction(action)) << action;
    spinEventLoop(100);
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(alerts->shown().size(), alertsBefore) << "no name prompt without a folder";
    EXPECT_EQ(FileInfoView::openInfoWindows().size(), windowsBefore);
    for (const char *name : {"alpha/one.txt", "alpha/two.txt"})
        EXPECT_TRUE(QFileInfo::exists(at(QString::fromLatin1(name)))) << name;
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("beta/one.txt"))));

    ASSERT_EQ(left(), nullptr);
    ASSERT_TRUE(window->performAction("compareFiles:"));
    ASSERT_EQ(alerts->shown().size(), alertsBefore + 1);
    EXPECT_EQ(alerts->shown().back().title, QStringLiteral("Select Exactly Two Files"));
}

// The File and Go menus' items reach the window's commands from the real menu bar.
TEST_F(FileCommandsWindowTest, MenuBarItemsReachTheFileCommands)
{
    window.reset();
    AppDelegate delegate;
    delegate.setupMenuBar();
    MainMenuBar *bar = delegate.mainMenuBar();
    MainWindowController *key = openKeyWindow(delegate, url(at(QStringLiteral("alpha"))));
    ASSERT_FALSE(HasFailure());
    QList<QUrl> shown;
    key->fileCommands().urlOpener = [&shown](const QUrl &target) { shown << target; };
    const auto trigger = [bar](const char *action) {
        bar->validateItems();
        QAction *item = bar->findAction(action);
        return item && item->isEnabled() && bar->trigger(item);
    };

    alerts->answer(0, QStringLiteral("  made \n"));
    ASSERT_TRUE(trigger("newFolder:"));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("alpha/made"))).isDir());

    alerts->answer(0, QStringLiteral("smb://server/share"));
    ASSERT_TRUE(trigger("connectServer:"));
    EXPECT_EQ(shown, QList<QUrl>{QUrl(QStringLiteral("smb://server/share"))});

    PaneViewController *pane = leftPane(*key);
    ASSERT_TRUE(waitUntil([pane] { return !pane->isListing(); }));
    ClickableTableView *table = pane->tableView();
    for (int row = 0; row < pane->displayedItems().size(); ++row) {
        if (pane->displayedItems().at(row).name == QLatin1String("one.txt"))
            table->selectRow(row);
    }
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    ASSERT_TRUE(trigger("moveToTrash:"));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/one.txt"))));
    EXPECT_TRUE(QFileInfo::exists(tempHome.dataHome() + QStringLiteral("/Trash/files/one.txt")));
}

} // namespace
