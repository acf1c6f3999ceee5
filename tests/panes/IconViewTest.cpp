/*
 * Sends mouse, key and drop events to the pane's icon grid and checks their effect on the pane
 * itself: its selection manager, its current folder and the files on disk. The fixture shows a
 * folder with Target and four text files, switches to icon mode and keeps a pointer to the grid;
 * the tests then find tiles by file name through the item model. Drops are judged by whether they
 * are accepted, by the action chosen and by the file that turns up later. The last test needs no
 * pane and checks how long names are broken and shortened.
 */
#include "PaneTestFixture.h"

#include "panes/PaneDragDrop.h"

#include "panes/FileIconItem.h"
#include "panes/PaneIconView.h"
#include "panes/PaneSftpDropHandler.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace {

// Says yes to every payload and counts the downloads, so when a remote drag is refused, the
// refusal cannot have come from the handler.
class AcceptingSftpHandler : public PaneSftpDropHandler
{
public:
    bool acceptsPayload(const QByteArray &) const override { return true; }
    void downloadDroppedItems(const QByteArray &, const QUrl &, PaneViewController &) override { ++downloads; }
    int downloads = 0;
};

class IconViewTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        write(at("Target/keep.txt"));
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            write(at(QString::fromLatin1(name)));
        source = tempHome.home() + QStringLiteral("/source");
        write(source + QStringLiteral("/x.txt"), 3);
        ASSERT_TRUE(show(root));
        // Connected after the first listing, so reported keeps its start value until a change
        // after this point is announced.
        QObject::connect(pane.get(), &PaneViewController::selectionChanged, &observerContext, [this](const SelectionStats &stats) { reported = stats.count; });
        pane->setViewMode(ViewMode::icon);
        icons = pane->view()->findChild<PaneIconView *>();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use icons
        // without checking it again.
        ASSERT_NE(icons, nullptr);
        ASSERT_TRUE(icons->isVisible());
    }

    // Goes from name to full path to model row to rectangle. visualRect answers in viewport
    // coordinates, which is why clicks and drops are sent to the viewport and not to the view.
    QPoint tileCenter(const QString &name) const
    {
        return icons->visualRect(icons->model()->index(rowOf(at(name)), 0)).center();
    }

    void clickTile(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(icons->viewport(), tileCenter(name), modifiers);
    }

    // Read from the pane's selection manager, not from the grid, so it shows what commands would
    // act on. A set makes the comparisons independent of the order of selection.
    QSet<QString> selectedNames() const
    {
        QSet<QString> result;
        for (const FileItem &item : pane->selectionManager().selectedItems())
            result.insert(item.name);
        return result;
    }

    // Plays a whole drag as an enter followed by a drop at the same point. All three actions are
    // offered, so the choice between them is left to the modifiers and the pane's rules. The
    // result is that of the drop event alone; lastAction is overwritten on each call, also when
    // the drop is refused.
    bool drop(const QMimeData *mime, const QPoint &position, Qt::KeyboardModifiers modifiers)
    {
        QWidget *viewport = icons->viewport();
        QDragEnterEvent enter(position, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &enter);
        QDropEvent dropEvent(QPointF(position), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime, Qt::LeftButton,
                             modifiers);
        QCoreApplication::sendEvent(viewport, &dropEvent);
        lastAction = dropEvent.dropAction();
        return dropEvent.isAccepted();
    }

    // Five pixels in from the bottom right corner: a viewport of 600 by 400 gives (595, 395). This
    // is empty only as long as the tiles do not fill the grid, so a test that adds many files
    // can't rely on it.
    QPoint emptySpace() const { return QPoint(icons->viewport()->width() - 5, icons->viewport()->height() - 5); }

    PaneIconView *icons = nullptr;
    QString source;
    // Starts at -1 so that "nothing announced yet" differs from an announced empty selection,
    // which is 0.
    qsizetype reported = -1;
    Qt::DropAction lastAction = Qt::IgnoreAction;
};

TEST_F(IconViewTest, tilesAreThePanesItemsInTheirOrder)
{
    // The very same model object, not one with equal content, so the grid and the list cannot
    // drift apart.
    ASSERT_EQ(icons->model(), pane->itemModel());
    QStringList shown;
    for (int row = 0; row < icons->model()->rowCount(); ++row)
        shown.append(icons->model()->index(row, icons->modelColumn()).data().toString());
    EXPECT_EQ(shown, names());
    // A file appearing in the folder shows up as a tile without switching views.
    write(at("e.txt"));
    pane->refresh();
    ASSERT_TRUE(settle());
    // This only proves that grid and pane agree; the next check proves that the new file has
    // arrived.
    EXPECT_EQ(icons->model()->rowCount(), names().size());
    EXPECT_TRUE(names().contains("e.txt"));
}

TEST_F(IconViewTest, clicksWithCtrlAndShiftBuildThePanesSelectionFromEveryTile)
{
    clickTile("a.txt");
    EXPECT_EQ(selectedNames(), QSet<QString>({"a.txt"}));
    clickTile("c.txt", Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), QSet<QString>({"a.txt", "c.txt"}));
    EXPECT_EQ(reported, 2);
    // Shift extends from the last clicked tile.
    clickTile("d.txt", Qt::ShiftModifier);
    // The range runs from c to d and is added to what was there: {a, c} becomes {a, c, d}. That b
    // stays out shows that the range did not start at a.
    EXPECT_EQ(selectedNames(), QSet<QString>({"a.txt", "c.txt", "d.txt"}));
    // Ctrl on a selected tile removes just that one.
    clickTile("c.txt", Qt::ControlModifier);
    EXPECT_EQ(selectedNames(), QSet<QString>({"a.txt", "d.txt"}));
    EXPECT_EQ(reported, 2);
    // A plain click starts over.
    clickTile("b.txt");
    EXPECT_EQ(selectedNames(), QSet<QString>({"b.txt"}));
    EXPECT_EQ(reported, 1);
    // The list shows the same rows.
    const QList<QModelIndex> rows = pane->tableView()->selectionModel()->selectedRows();
    // selectedRows counts a row only when all its columns are selected, so this also checks that a
    // click in the grid, which draws one column, selects the whole row for the list.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), rowOf(at("b.txt")));
}

TEST_F(IconViewTest, selectAllInTheGridSelectsEveryTile)
{
    icons->setFocus();
    // Key events go to the view itself, unlike mouse and drop events, which go to its viewport.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(icons, &selectAll);
    EXPECT_EQ(pane->selectionManager().selectedCount(), names().size());
    EXPECT_EQ(reported, names().size());
    EXPECT_EQ(icons->selectionModel()->selectedRows().size(), names().size());
}

TEST_F(IconViewTest, arrowKeysMoveThroughTheGridAndCommandsSeeTheWholeSelection)
{
    clickTile("a.txt");
    int commands = 0;
    qsizetype selectedAtCommand = 0;
    // Notes the count at the moment the command runs. The handler refers to locals of this test,
    // so it must not be called after the body ends.
    pane->commands().setHandler("copy:", [&] {
        ++commands;
        selectedAtCommand = pane->selectionManager().selectedCount();
    });
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
    QCoreApplication::sendEvent(icons, &right);
    EXPECT_EQ(selectedNames(), QSet<QString>({"a.txt", "b.txt"}));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QCoreApplication::sendEvent(icons, &copy);
    // One key press gives one command for both tiles, not one command per tile.
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(selectedAtCommand, 2);
}

TEST_F(IconViewTest, doubleClickOnAFolderTileOpensIt)
{
    const QPoint position = tileCenter("Target");
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(position), QPointF(icons->viewport()->mapToGlobal(position)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A real double click arrives as a press and release followed by the double-click event, so a
    // plain click goes first.
    click(icons->viewport(), position);
    QCoreApplication::sendEvent(icons->viewport(), &doubleClick);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pane->currentDirectory(), url(at("Target")));
}

TEST_F(IconViewTest, dropsFollowTheListRulesWithoutRemoteEntries)
{
    struct Case {
        const char *what;
        const char *target; // tile name, or none for empty space
        Qt::KeyboardModifiers modifiers;
        bool accepted;
        Qt::DropAction action;
        const char *landsIn; // relative to the tree
    };
    const Case cases[] = {
        {"on a folder tile, same volume, moves in", "Target", Qt::NoModifier, true, Qt::MoveAction, "Target"},
        {"Ctrl copies onto the folder tile", "Target", Qt::ControlModifier, true, Qt::CopyAction, "Target"},
        {"Ctrl+Shift links onto the folder tile", "Target", Qt::ControlModifier | Qt::ShiftModifier, true,
         Qt::LinkAction, "Target"},
        {"empty space goes into the pane's folder", nullptr, Qt::ControlModifier, true, Qt::CopyAction, ""},
        {"a file tile refuses", "a.txt", Qt::ControlModifier, false, Qt::IgnoreAction, nullptr},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name per round, drop0.txt to drop4.txt, so a file found at the destination can
        // only come from this round's drop.
        const QString name = QStringLiteral("drop%1.txt").arg(round++);
        const QString dropped = source + QLatin1Char('/') + name;
        write(dropped, 5);
        QMimeData mime;
        mime.setUrls({url(dropped)});
        // Worked out anew each round, because the drop into empty space adds drop3.txt to the
        // shown folder and can shift the tiles.
        const QPoint position = c.target ? tileCenter(QString::fromLatin1(c.target)) : emptySpace();
        ASSERT_EQ(drop(&mime, position, c.modifiers), c.accepted);
        // A refused case must end here: its landsIn is null and is dereferenced below.
        if (!c.accepted)
            continue;
        EXPECT_EQ(lastAction, c.action);
        const QString folder = *c.landsIn ? at(QString::fromLatin1(c.landsIn)) : root;
        const QString landed = folder + QLatin1Char('/') + name;
        // exists() follows links, so a link is also looked for by itself. The wait is needed
        // because the drop returns before the file has to be there.
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(landed) || QFileInfo(landed).isSymLink(); }));
        ASSERT_TRUE(settle());
    }
}

TEST_F(IconViewTest, remoteEntriesNeedFileUrlsHereButNotInTheList)
{
    auto handler = std::make_unique<AcceptingSftpHandler>();
    // Kept to read the counter after ownership has moved to the pane; valid only while the pane
    // holds this handler.
    AcceptingSftpHandler *sftp = handler.get();
    pane->setSftpDropHandler(std::move(handler));
    QMimeData remote;
    remote.setData(PaneSftpDropHandler::mimeType, R"({"connectionId":"x","remotePaths":["/a"]})");
    EXPECT_FALSE(drop(&remote, emptySpace(), Qt::NoModifier));
    EXPECT_EQ(sftp->downloads, 0);
    // The same drag with a local file: the file is taken, the remote entries are not downloaded.
    QMimeData mixed;
    mixed.setData(PaneSftpDropHandler::mimeType, R"({"connectionId":"x","remotePaths":["/a"]})");
    mixed.setUrls({url(source + "/x.txt")});
    // Ctrl asks for a copy, so x.txt stays in the source folder.
    EXPECT_TRUE(drop(&mixed, emptySpace(), Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(at("x.txt")); }));
    EXPECT_EQ(sftp->downloads, 0);
    // The list view takes remote entries.
    EXPECT_EQ(pane->dragDrop().validateDrop(&remote, std::nullopt, Qt::NoModifier), Qt::CopyAction);
}

TEST_F(IconViewTest, emptyFolderShowsNoTilesAndTakesDropsIntoThePanesFolder)
{
    const QString empty = at("Empty");
    QDir().mkpath(empty);
    ASSERT_TRUE(show(empty));
    EXPECT_EQ(icons->model()->rowCount(), 0);
    QMimeData mime;
    mime.setUrls({url(source + "/x.txt")});
    // With no rows, every point of the viewport is empty space, so a fixed position will do.
    EXPECT_TRUE(drop(&mime, QPoint(40, 40), Qt::ControlModifier));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(empty + "/x.txt"); }));
}

TEST(FileIconItemTest, namesTakeTwoLinesBeforeTheyAreShortenedInTheMiddle)
{
    const QFont font = FileIconItem::nameFont(QFont());
    // Measured with the same font that is passed to displayedName; with another one the width
    // check below would mean nothing.
    const QFontMetrics metrics(font);
    const int width = FileIconItem::nameRect().width();
    // Common names fit whole.
    for (const char *name : {"a.txt", "Documents", "Downloads", "Pictures"})
        EXPECT_EQ(FileIconItem::displayedName(QString::fromLatin1(name), font), QString::fromLatin1(name));

    const QString name = QStringLiteral("a-rather-long-report-name-for-the-quarter-final.pdf");
    const QStringList lines = FileIconItem::displayedName(name, font).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // The first line holds the start of the name and the second carries the ellipsis, U+2026, and
    // the end, so the extension stays readable.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("a-rather-"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(".pdf"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << lines[1].toStdString();
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    // A name a little too long for one line is shown whole on two.
    EXPECT_EQ(FileIconItem::displayedName(QStringLiteral("Quarterly Reports"), font).remove(QLatin1Char('\n')),
              QStringLiteral("QuarterlyReports"));
}

} // namespace
