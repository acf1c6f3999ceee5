/*
 * Sends made-up key, drag and drop events to the list view of a real pane and checks both what the
 * pane reports and what happens to files on disk. The key test walks a table of cases through one
 * pane: it replaces the command handlers with recorders, resets the selection and the records,
 * sends the key and then checks the one result the case names. The drop tests build a drag in
 * memory, deliver it to the table's viewport and look at the accepted action. File work can finish
 * after the drop event has returned, so those tests wait before they read the disk.
 */
#include "PaneTestFixture.h"

#include "platform/FileClipboard.h"

#include "panes/PaneDragDrop.h"
#include "panes/PaneSftpDropHandler.h"

#include <QKeyEvent>
#include <QMimeData>

namespace {

// Every key of the pane's table, pressed in the list: what it does.
TEST_F(PaneTest, keyTable)
{
    // Listed in name order these are rows 0, 1 and 2. The row numbers in the cases count on that,
    // and so does the b.txt expected when row 1 is opened, so another file here would shift them.
    write(at("a.txt"));
    write(at("b.txt"));
    write(at("c.txt"));
    ASSERT_TRUE(show(root));
    // The selection is prepared through pane->tableView() while the keys go to this pointer, so
    // the test relies on the pane keeping the same table through its view mode switches.
    ClickableTableView *table = pane->tableView();

    // The commands that would open windows or change files only say that they ran.
    QList<QByteArray> forwarded;
    // Paste runs only with files on the clipboard.
    FileClipboard::write({url(at("a.txt"))}, false);
    // History on both sides of the shown folder, for the back and forward keys.
    const QString elsewhere = tempHome.home() + "/elsewhere";
    QDir().mkpath(elsewhere);
    // The visits are root, elsewhere, root, elsewhere. One step back then stops at the second
    // root, with elsewhere both behind and ahead of it.
    ASSERT_TRUE(show(elsewhere));
    ASSERT_TRUE(show(root));
    ASSERT_TRUE(show(elsewhere));
    pane->goBack();
    ASSERT_TRUE(settle());
    ASSERT_EQ(pane->currentDirectory(), url(root));
    // Recording the name instead of running the command keeps the three files in place for the
    // later cases. The action is captured by value because the handler outlives the loop turn,
    // while the list is captured by reference and so has to outlive the key presses.
    for (const char *action : {"quickLook:", "deletePermanently:", "copy:", "paste:", "cut:", "duplicate:",
                               "renameFile:", "moveToTrash:", "navigateUp:", "navigateBack:", "navigateForward:",
                               "refreshContents:"})
        pane->commands().setHandler(action, [&forwarded, action] { forwarded.append(action); });
    QStringList posted;
    QVariantMap favorite;
    for (const QString &name : {PaneViewController::switchPaneFocusNotification,
                                PaneViewController::addToFavoritesNotification}) {
        // The observer reads note.name, not the loop's name, which is gone by the time a
        // notification arrives. The favourite's details are kept apart from the posted names
        // because those are cleared for each case, while the details are read after the loop.
        NotificationHub::shared().observe(name, &observerContext, [&](const NotificationHub::Notification &note) {
            EXPECT_EQ(note.sender, pane->notificationSender());
            posted.append(note.name);
            if (note.name == PaneViewController::addToFavoritesNotification)
                favorite = note.userInfo;
        });
    }

    // Picks the branch of the switch that checks a case. Being scoped, the enum can have a value
    // called opened next to the fixture's list of that name.
    enum class Expect { command, viewMode, notification, selectedRows, goToFolderAlert, opened, nothing };
    // Cases are filled in by position, so {} holds the place of fields that do not matter: Ctrl+O
    // passes four of them to reach before = {1}. A written {} for mode gives the enum's zero value
    // and not the default list, which has no effect because mode is read only when a view mode is
    // expected.
    struct Case {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        Expect expect;
        QByteArray command = {};
        ViewMode mode = ViewMode::list;
        QString notification = {};
        QList<int> rows = {};
        // Rows selected before the key (none: no selection).
        QList<int> before = {};
    };
    using M = Qt::KeyboardModifier;
    // Moving keys start away from their goal, so that a key that does nothing fails: Home starts
    // on row 2 and expects 0, End starts on 0 and expects 2. With three rows a page reaches the
    // far end, so Page Down expects the same row as End.
    const QList<Case> cases = {
        {"Space", Qt::Key_Space, M::NoModifier, Expect::command, "quickLook:"},
        {"Ctrl+Space", Qt::Key_Space, M::ControlModifier, Expect::command, "quickLook:"},
        {"Shift+Delete", Qt::Key_Delete, M::ShiftModifier, Expect::command, "deletePermanently:"},
        {"Ctrl+Shift+Backspace never deletes", Qt::Key_Backspace, M::ControlModifier | M::ShiftModifier,
         Expect::command, "navigateUp:"},
        {"Ctrl+A", Qt::Key_A, M::ControlModifier, Expect::selectedRows, {}, {}, {}, {0, 1, 2}},
        {"Ctrl+B", Qt::Key_B, M::ControlModifier, Expect::notification, {}, {},
         PaneViewController::addToFavoritesNotification},
        {"Ctrl+C", Qt::Key_C, M::ControlModifier, Expect::command, "copy:"},
        {"Ctrl+V", Qt::Key_V, M::ControlModifier, Expect::command, "paste:"},
        {"Ctrl+X", Qt::Key_X, M::ControlModifier, Expect::command, "cut:"},
        {"Ctrl+Alt+D", Qt::Key_D, M::ControlModifier | M::AltModifier, Expect::command, "duplicate:"},
        {"Ctrl+D is the menu's", Qt::Key_D, M::ControlModifier, Expect::nothing},
        {"Ctrl+G", Qt::Key_G, M::ControlModifier, Expect::goToFolderAlert},
        {"Ctrl+O", Qt::Key_O, M::ControlModifier, Expect::opened, {}, {}, {}, {}, {1}},
        {"Ctrl+1", Qt::Key_1, M::ControlModifier, Expect::viewMode, {}, ViewMode::icon},
        {"Ctrl+3", Qt::Key_3, M::ControlModifier, Expect::viewMode, {}, ViewMode::column},
        {"Ctrl+2", Qt::Key_2, M::ControlModifier, Expect::viewMode, {}, ViewMode::list},
        {"Return opens", Qt::Key_Return, M::NoModifier, Expect::opened, {}, {}, {}, {}, {1}},
        {"Enter opens", Qt::Key_Enter, M::NoModifier, Expect::opened, {}, {}, {}, {}, {1}},
        {"F2 renames", Qt::Key_F2, M::NoModifier, Expect::command, "renameFile:"},
        {"F5 refreshes", Qt::Key_F5, M::NoModifier, Expect::command, "refreshContents:"},
        {"Tab", Qt::Key_Tab, M::NoModifier, Expect::notification, {}, {},
         PaneViewController::switchPaneFocusNotification},
        {"Shift+Tab", Qt::Key_Backtab, M::ShiftModifier, Expect::notification, {}, {},
         PaneViewController::switchPaneFocusNotification},
        {"Delete", Qt::Key_Delete, M::NoModifier, Expect::command, "moveToTrash:"},
        {"Ctrl+Delete", Qt::Key_Delete, M::ControlModifier, Expect::command, "moveToTrash:"},
        {"Backspace goes up", Qt::Key_Backspace, M::NoModifier, Expect::command, "navigateUp:"},
        {"Alt+Up goes up", Qt::Key_Up, M::AltModifier, Expect::command, "navigateUp:"},
        {"Ctrl+Up goes up", Qt::Key_Up, M::ControlModifier, Expect::command, "navigateUp:"},
        {"Alt+Left goes back", Qt::Key_Left, M::AltModifier, Expect::command, "navigateBack:"},
        {"Alt+Right goes forward", Qt::Key_Right, M::AltModifier, Expect::command, "navigateForward:"},
        {"Ctrl+[ goes back", Qt::Key_BracketLeft, M::ControlModifier, Expect::command, "navigateBack:"},
        {"Home", Qt::Key_Home, M::NoModifier, Expect::selectedRows, {}, {}, {}, {0}, {2}},
        {"End", Qt::Key_End, M::NoModifier, Expect::selectedRows, {}, {}, {}, {2}, {0}},
        {"Page Down", Qt::Key_PageDown, M::NoModifier, Expect::selectedRows, {}, {}, {}, {2}, {0}},
        {"Page Up", Qt::Key_PageUp, M::NoModifier, Expect::selectedRows, {}, {}, {}, {0}, {2}},
        {"Down without selection", Qt::Key_Down, M::NoModifier, Expect::selectedRows, {}, {}, {}, {0}},
        {"Up without selection", Qt::Key_Up, M::NoModifier, Expect::selectedRows, {}, {}, {}, {2}},
        {"Down", Qt::Key_Down, M::NoModifier, Expect::selectedRows, {}, {}, {}, {2}, {1}},
        {"Down at the end", Qt::Key_Down, M::NoModifier, Expect::selectedRows, {}, {}, {}, {2}, {2}},
        {"Up at the top", Qt::Key_Up, M::NoModifier, Expect::selectedRows, {}, {}, {}, {0}, {0}},
        {"Ctrl+Down falls through to the arrow", Qt::Key_Down, M::ControlModifier, Expect::selectedRows, {}, {}, {},
         {1}, {0}},
        {"Ctrl+Q is not the pane's", Qt::Key_Q, M::ControlModifier, Expect::nothing},
        {"a letter is not the pane's", Qt::Key_K, M::NoModifier, Expect::nothing},
    };

    // The cases share one pane, so the records, the view mode, the selection and the current index
    // are put back before each key. Without that, a result left by one case could pass or fail the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        forwarded.clear();
        posted.clear();
        opened.clear();
        // The mode before the key must differ from the one expected. Ctrl+2 expects the list and
        // so starts in columns; Ctrl+1 expects icons and starts in the list.
        pane->setViewMode(c.expect == Expect::viewMode && c.mode == ViewMode::list ? ViewMode::column : ViewMode::list);
        pane->tableView()->clearSelection();
        // clearSelection() leaves the current index where it was. A leftover one would give the
        // arrow keys a starting row, and the cases without a selection expect Down to land on row
        // 0 and Up on row 2.
        pane->tableView()->selectionModel()->clearCurrentIndex();
        // A file command runs only with something selected.
        const QList<int> before = c.expect == Expect::command && c.before.isEmpty() ? QList<int>{0} : c.before;
        for (int row : before)
            pane->tableView()->selectionModel()->select(pane->itemModel()->index(row, 0),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Qt's arrow handling starts from the current index, not from the selection, so both have
        // to name the same row. NoUpdate keeps the selection made above as it is.
        if (!before.isEmpty())
            pane->tableView()->selectionModel()->setCurrentIndex(pane->itemModel()->index(before.last(), 0),
                                                                 QItemSelectionModel::NoUpdate);
        // The list of shown alerts is not cleared between cases, so the Go to Folder case compares
        // its length before and after the key.
        const size_t alertsBefore = alerts->shown().size();
        if (c.expect == Expect::goToFolderAlert)
            alerts->answer(1);

        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        // sendEvent() returns after delivery, so the event can live on the stack and its accepted
        // flag can be read afterwards. Work that was only queued by the key runs in
        // processEvents(), before the results are checked.
        QCoreApplication::sendEvent(table, &press);
        QCoreApplication::processEvents();

        const bool handled = press.isAccepted();
        switch (c.expect) {
        case Expect::command:
            // Comparing the whole list also catches a key that runs a second command or runs the
            // right one twice.
            EXPECT_EQ(forwarded, (QList<QByteArray>{c.command}));
            break;
        case Expect::viewMode:
            EXPECT_EQ(pane->viewMode(), c.mode);
            break;
        case Expect::notification:
            EXPECT_EQ(posted, (QStringList{c.notification}));
            break;
        case Expect::selectedRows: {
            QList<int> rows;
            for (const QModelIndex &index : table->selectionModel()->selectedRows())
                rows.append(index.row());
            // selectedRows() promises no order, so the rows are sorted before they are compared
            // with the ascending lists in the cases.
            std::sort(rows.begin(), rows.end());
            EXPECT_EQ(rows, c.rows);
            // The pane's own selection count has to follow the view: after Ctrl+A both must tell
            // of three rows.
            EXPECT_EQ(pane->selectionManager().selectedCount(), c.rows.size());
            break;
        }
        case Expect::goToFolderAlert:
            // Must be fatal: without a new alert, back() would read an alert from earlier or an
            // empty list.
            ASSERT_EQ(alerts->shown().size(), alertsBefore + 1);
            EXPECT_EQ(alerts->shown().back().title, "Go to Folder");
            break;
        case Expect::opened:
            // Cases that open something start with row 1 selected, which is b.txt.
            EXPECT_EQ(opened, (QList<QUrl>{url(at("b.txt"))}));
            break;
        case Expect::nothing:
            EXPECT_TRUE(forwarded.isEmpty());
            EXPECT_TRUE(posted.isEmpty());
            break;
        }
        // For keys that are not the pane's, acceptance is left open, since the table or a parent
        // widget may still take them.
        if (c.expect != Expect::nothing) {
            EXPECT_TRUE(handled);
        }
    }
    // Ctrl+B ran with no row selected, so the favourite is the shown folder itself, under its own
    // folder name.
    EXPECT_EQ(favorite.value("url").toUrl(), url(root));
    EXPECT_EQ(favorite.value("name").toString(), "tree");

    // A key whose command cannot run now is still the pane's: it does not reach the table, and
    // the menus see the command as off.
    pane->tableView()->clearSelection();
    forwarded.clear();
    QKeyEvent rename(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(table, &rename);
    EXPECT_TRUE(rename.isAccepted());
    EXPECT_TRUE(forwarded.isEmpty());
    // A handler alone is not enough for a command to count as available: renameFile: was given one
    // above but lacks a selection, while selectAll: needs no selection.
    EXPECT_FALSE(pane->respondsToAction("renameFile:"));
    EXPECT_FALSE(pane->commands().disabledReason("copy:").isEmpty());
    EXPECT_FALSE(pane->respondsToAction("noSuchCommand:"));
    EXPECT_TRUE(pane->respondsToAction("selectAll:"));
}

// Adds the two kinds of row a drop can hit, a folder and a plain file, and a separate source
// folder to drag from, so a test can tell whether a file stayed, moved or was linked.
class PaneDropTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // Written before the folder is shown, so that rowOf() finds rows for Target and file.txt
        // in the first listing.
        write(at("Target/keep.txt"));
        write(at("file.txt"));
        source = tempHome.home() + QStringLiteral("/source");
        write(source + QStringLiteral("/x.txt"), 3);
        write(source + QStringLiteral("/y.txt"), 4);
        ASSERT_TRUE(show(root));
    }

    // The drag and drop events only point to the mime data and do not own it, so the caller has to
    // hold the returned pointer until drop() is done.
    std::unique_ptr<QMimeData> fileDrag(const QStringList &paths) const
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(url(path));
        mime->setUrls(urls);
        return mime;
    }

    // Drops on the table at `position` and tells whether the table took it.
    bool drop(const QMimeData *mime, const QPoint &position, Qt::KeyboardModifiers modifiers)
    {
        // Drop positions count from the viewport's corner, and a scroll area gets its drag events
        // through the viewport, so the events go there and not to the table.
        QWidget *viewport = pane->tableView()->viewport();
        // A real drag enters before it drops, and the view may prepare itself on entering. Copy,
        // move and link are all offered, which leaves the choice to the modifiers.
        QDragEnterEvent enter(position, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPointF(position), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime, Qt::LeftButton,
                             modifiers);
        QCoreApplication::sendEvent(viewport, &dropEvent);
        // Stored for refused drops too, so it tells something about the outcome only when the
        // function returns true.
        lastAction = dropEvent.dropAction();
        return dropEvent.isAccepted();
    }

    // Ten pixels above the lower edge of the viewport. This is empty space only as long as the
    // listing is short enough not to reach down there.
    QPoint below() const { return QPoint(20, pane->tableView()->viewport()->height() - 10); }

    QString source;
    Qt::DropAction lastAction = Qt::IgnoreAction;
};

TEST_F(PaneDropTest, filesDroppedOnAFolderRowAreCopiedOrMovedAsTheModifiersSay)
{
    struct Case {
        const char *what;
        Qt::KeyboardModifiers modifiers;
        bool onFolderRow;
        Qt::DropAction action;
        bool sourceStays;
    };
    const Case cases[] = {
        {"Ctrl copies into the folder row", Qt::ControlModifier, true, Qt::CopyAction, true},
        {"Shift moves into the folder row", Qt::ShiftModifier, true, Qt::MoveAction, false},
        {"same volume without modifiers moves", Qt::NoModifier, true, Qt::MoveAction, false},
        {"Ctrl+Shift links", Qt::ControlModifier | Qt::ShiftModifier, true, Qt::LinkAction, true},
        {"Ctrl on empty space copies into the pane's folder", Qt::ControlModifier, false, Qt::CopyAction, true},
    };
    // Gives each case a file name of its own, drop0.txt to drop4.txt. With a shared name, the file
    // left in Target by one case would end the next one's wait at once.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("drop%1.txt").arg(round++);
        const QString dropped = source + QLatin1Char('/') + name;
        write(dropped, 7);
        const QString destination = c.onFolderRow ? at("Target") : root;
        const QPoint position = c.onFolderRow ? rowCenter(rowOf(at("Target"))) : below();

        auto mime = fileDrag({dropped});
        ASSERT_TRUE(drop(mime.get(), position, c.modifiers));
        EXPECT_EQ(lastAction, c.action);
        const QString landed = destination + QLatin1Char('/') + name;
        // exists() follows a link and looks at its target, so isSymLink() is asked as well to
        // notice a link by itself.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(landed) || QFileInfo(landed).isSymLink(); }));
        EXPECT_EQ(QFileInfo::exists(dropped), c.sourceStays);
        if (c.action == Qt::LinkAction) {
            EXPECT_TRUE(QFileInfo(landed).isSymLink());
        }
        // The pane lists its own folder and not what is inside Target, so a new row can be
        // expected only for drops on empty space.
        if (!c.onFolderRow) {
            ASSERT_TRUE(waitUntil([&] { return names().contains(name); }));
        }
    }
}

TEST_F(PaneDropTest, refusedDrops)
{
    // Each drag below would be fine but for one thing. This file with Ctrl could be copied, so the
    // refusal has to come from the row it is dropped on.
    auto mime = fileDrag({source + "/x.txt"});
    // On a file row.
    EXPECT_FALSE(drop(mime.get(), rowCenter(rowOf(at("file.txt"))), Qt::ControlModifier));
    // Something that is no local file.
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(drop(&text, rowCenter(rowOf(at("Target"))), Qt::ControlModifier));
    // Remote entries while no SFTP handler is set.
    QMimeData remote;
    remote.setData(PaneSftpDropHandler::mimeType, R"({"connectionId":"x","remotePaths":["/a"]})");
    EXPECT_FALSE(drop(&remote, below(), Qt::NoModifier));
    // A move of the pane's own file into its own folder would only rename it.
    auto own = fileDrag({at("file.txt")});
    EXPECT_FALSE(drop(own.get(), below(), Qt::ShiftModifier));
    // A folder this pane drags, onto itself.
    pane->dragDrop().dragBegan({rowOf(at("Target"))});
    // Ctrl asks for a copy, so this is not refused as a move in place. dragBegan() told the pane
    // which row it is dragging, and dragEnded() takes that back afterwards.
    auto self = fileDrag({at("Target")});
    EXPECT_FALSE(drop(self.get(), rowCenter(rowOf(at("Target"))), Qt::ControlModifier));
    pane->dragDrop().dragEnded();

    // There is no condition to wait for when nothing should happen. The pause gives a wrongly
    // started copy or move time to show up on disk before the checks.
    spinEventLoop(300);
    EXPECT_TRUE(QFileInfo::exists(source + "/x.txt"));
    EXPECT_FALSE(QFileInfo::exists(at("Target/x.txt")));
    EXPECT_FALSE(QFileInfo::exists(at("x.txt")));
    EXPECT_TRUE(QFileInfo::exists(at("file.txt")));
    EXPECT_FALSE(QFileInfo::exists(at("file 2.txt")));
}

} // namespace
