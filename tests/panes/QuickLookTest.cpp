/*
 * Drives the quick look panel by keys and selections, against a pane listing four small files. The
 * tests set the pane's selection, send keys to its table or to the panel, and read back which item
 * the panel shows. The panel comes from a static accessor and is not owned by the fixture, so it
 * may be absent and may outlast a test; the helpers allow for both. Keys are handled before
 * press() returns, while previews load later and have to be waited for.
 */
#include "PaneTestFixture.h"

#include "panes/QuickLookPanel.h"
#include "preview/ui/PreviewPaneController.h"
#include "preview/ui/QuickLookView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>

namespace {

class QuickLookTest : public PaneTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the files are written below its root. The folder is
        // shown last, when the four files are there to be listed.
        PaneTest::SetUp();
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            write(at(QString::fromLatin1(name)), 4);
        ASSERT_TRUE(show(root));
    }

    void TearDown() override
    {
        // Hiding the panel here lets the next test start with it closed, even when this one
        // stopped at a failed ASSERT while it was open.
        if (QuickLookPanel *panel = QuickLookPanel::existingPanel())
            panel->hide();
        PaneTest::TearDown();
    }

    static void press(QWidget *target, int key)
    {
        // Space carries its text as a real key press would, other keys carry none. sendEvent
        // delivers straight to the target, so neither focus nor an event loop is needed.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(target, &event);
    }

    // Replaces the selection with whole rows, from the first column to the last. The files must
    // already be listed in the pane, since their rows are looked up by path.
    void select(const QStringList &files)
    {
        QItemSelection selection;
        for (const QString &name : files) {
            const int row = rowOf(at(name));
            selection.select(pane->itemModel()->index(row, 0), pane->itemModel()->index(row, PaneItemModel::ColumnCount - 1));
        }
        pane->tableView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    static bool panelShown()
    {
        QuickLookPanel *panel = QuickLookPanel::existingPanel();
        // A panel that was closed still exists, so its visibility counts and not the pointer
        // alone.
        return panel && panel->isVisible();
    }

    static QString shownName()
    {
        // Without a panel or a current item this gives an empty name, so a comparison with a file
        // name fails instead of reading an empty optional.
        QuickLookPanel *panel = QuickLookPanel::existingPanel();
        const std::optional<QUrl> current = panel ? panel->currentPreviewItem() : std::nullopt;
        return current ? current->fileName() : QString();
    }
};

TEST_F(QuickLookTest, spaceOpensAndClosesThePreviewOnlyWithASelection)
{
    press(pane->tableView(), Qt::Key_Space);
    EXPECT_FALSE(panelShown());

    select({"b.txt"});
    press(pane->tableView(), Qt::Key_Space);
    ASSERT_TRUE(panelShown());
    // The pointer is used again after the panel has closed, so closing has to hide the panel and
    // keep the object.
    QuickLookPanel *panel = QuickLookPanel::existingPanel();
    EXPECT_EQ(panel->controller(), pane.get());
    EXPECT_EQ(shownName(), "b.txt");
    EXPECT_EQ(panel->previewView()->currentURL(), url(at("b.txt")));

    press(pane->tableView(), Qt::Key_Space);
    EXPECT_FALSE(panelShown());
    // Closing also ends the tie to the pane, which opening made.
    EXPECT_EQ(panel->controller(), nullptr);

    // Space in the panel itself closes it as well, as does Escape.
    press(pane->tableView(), Qt::Key_Space);
    ASSERT_TRUE(panelShown());
    press(panel, Qt::Key_Space);
    EXPECT_FALSE(panelShown());
    press(pane->tableView(), Qt::Key_Space);
    press(panel, Qt::Key_Escape);
    EXPECT_FALSE(panelShown());
}

TEST_F(QuickLookTest, arrowsStepThroughSeveralSelectedItemsAndStopAtTheEnds)
{
    // The names are given out of order on purpose: the panel follows the pane's order, a, c, d,
    // and passes over b, which is not selected.
    select({"d.txt", "a.txt", "c.txt"});
    press(pane->tableView(), Qt::Key_Space);
    ASSERT_TRUE(panelShown());
    QuickLookPanel *panel = QuickLookPanel::existingPanel();
    ASSERT_EQ(panel->numberOfPreviewItems(), 3);
    // Valid positions are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(panel->previewItemAt(3), std::nullopt);

    QStringList seen{shownName()};
    // Three presses for two remaining items: a goes to c, then d, and the third press stays on d.
    // The three presses back go to c, then a, and stay there.
    for (int i = 0; i < 3; ++i) {
        press(panel, Qt::Key_Down);
        seen.append(shownName());
    }
    EXPECT_EQ(seen, QStringList({"a.txt", "c.txt", "d.txt", "d.txt"}));
    for (int i = 0; i < 3; ++i)
        press(panel, Qt::Key_Up);
    EXPECT_EQ(shownName(), "a.txt");
    // Stepping does not change the selection.
    EXPECT_EQ(pane->selectionManager().selectedCount(), 3);
}

TEST_F(QuickLookTest, withOneSelectedItemArrowsMoveThroughThePanesItems)
{
    select({"b.txt"});
    press(pane->tableView(), Qt::Key_Space);
    QuickLookPanel *panel = QuickLookPanel::existingPanel();
    ASSERT_TRUE(panelShown());
    // With a single selected item the arrows move the pane's own selection: b gives way to c and
    // the count stays 1. With several selected, the selection stays as it is.
    press(panel, Qt::Key_Down);
    EXPECT_EQ(shownName(), "c.txt");
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    EXPECT_EQ(pane->selectionManager().selectedItems().first().name, "c.txt");
    press(panel, Qt::Key_Up);
    press(panel, Qt::Key_Up);
    EXPECT_EQ(shownName(), "a.txt");

    // A selection made in the pane while the panel is open is shown too.
    select({"d.txt"});
    EXPECT_EQ(shownName(), "d.txt");
}

TEST_F(QuickLookTest, imagesTextAndOtherFilesUseThePreviewWidget)
{
    // Width and height differ, so a picture with its sides swapped would fail the size check at
    // the end.
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(at("picture.png")));
    write(at("code.cpp"));
    {
        // The inner block ends the QFile's life, which closes it and writes out the buffered text
        // before the pane refreshes.
        QFile file(at("code.cpp"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("int main() { return 0; }\n");
    }
    // The new files need rows before select() can find them, hence the refresh and the wait for it
    // to finish.
    pane->refresh();
    ASSERT_TRUE(settle());

    select({"picture.png", "code.cpp"});
    press(pane->tableView(), Qt::Key_Space);
    QuickLookPanel *panel = QuickLookPanel::existingPanel();
    ASSERT_TRUE(panelShown());
    PreviewPaneController *preview = panel->previewView();

    EXPECT_EQ(shownName(), "code.cpp");
    // The preview loads after the item changes, so its presentation is read once nothing is
    // pending.
    ASSERT_TRUE(waitUntil([&] { return !preview->isPending(); }));
    EXPECT_EQ(preview->presentation(), PreviewPaneController::Presentation::Text);

    press(panel, Qt::Key_Down);
    EXPECT_EQ(shownName(), "picture.png");
    ASSERT_TRUE(waitUntil([&] { return !preview->isPending(); }));
    EXPECT_EQ(preview->presentation(), PreviewPaneController::Presentation::QuickLook);
    // The picture has a wait of its own, because the end of the pending state is not taken to mean
    // that the image is already in the view.
    ASSERT_TRUE(waitUntil([&] { return preview->quickLookView()->isShowingImage(); }));
    EXPECT_EQ(preview->quickLookView()->image().size(), QSize(32, 16));
}

TEST_F(QuickLookTest, thePanelLetsGoOfAPaneThatIsGone)
{
    select({"a.txt"});
    press(pane->tableView(), Qt::Key_Space);
    ASSERT_TRUE(panelShown());
    // The pane is destroyed while the panel is open with it as controller. Events are then
    // processed so that queued work from the destruction is done before the checks. The panel
    // object itself stays, hidden and without a controller.
    pane.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(QuickLookPanel::existingPanel()->controller(), nullptr);
}

} // namespace
