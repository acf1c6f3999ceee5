#include "PaneTestFixture.h"

#include "panes/PaneColumnView.h"
#include "panes/PaneIconView.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QStackedWidget>

namespace {

// What a view shows: its item names in order and the names it shows selected.
struct Shown {
    QStringList names;
    QStringList selected;
    friend bool operator==(const Shown &, const Shown &) = default;
};

void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << shown.names.join(',').toStdString() << " / " << shown.selected.join(',').toStdString();
}

class ThreeViewsTest : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        write(at("alpha.txt"));
        write(at("beta.md"));
        write(at("Folder/inside.txt"));
        write(at("gamma.png"));
        write(at("Zeta/z.txt"));
        ASSERT_TRUE(show(root));
        icons = pane->view()->findChild<PaneIconView *>();
        columns = pane->view()->findChild<PaneColumnView *>();
        ASSERT_NE(icons, nullptr);
        ASSERT_NE(columns, nullptr);
    }

    static Shown shownBy(QAbstractItemView *view, int column)
    {
        Shown shown;
        QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            shown.names.append(index.data().toString());
            if (view->selectionModel()->isSelected(index))
                shown.selected.append(index.data().toString());
        }
        return shown;
    }

    Shown shownInMode(ViewMode mode)
    {
        pane->setViewMode(mode);
        QCoreApplication::processEvents();
        auto *stack = pane->view()->findChild<QStackedWidget *>();
        switch (mode) {
        case ViewMode::list:
            EXPECT_EQ(stack->currentWidget(), pane->tableView());
            return shownBy(pane->tableView(), 0);
        case ViewMode::icon:
            EXPECT_EQ(stack->currentWidget(), icons);
            return shownBy(icons, icons->modelColumn());
        case ViewMode::column:
            EXPECT_EQ(stack->currentWidget(), columns);
            return shownBy(columns->columnAt(0), 0);
        }
        return {};
    }

    QStringList paneSelection() const
    {
        QStringList result;
        for (const FileItem &item : pane->displayedItems()) {
            if (pane->selectionManager().isSelected(item))
                result.append(item.name);
        }
        return result;
    }

    PaneIconView *icons = nullptr;
    PaneColumnView *columns = nullptr;
};

TEST_F(ThreeViewsTest, everyViewShowsThePanesItemsAndSelection)
{
    // Selected in the list, with Ctrl-clicks.
    click(pane->tableView()->viewport(), rowCenter(rowOf(at("alpha.txt"))));
    click(pane->tableView()->viewport(), rowCenter(rowOf(at("gamma.png"))), Qt::ControlModifier);
    const Shown expected{names(), {"alpha.txt", "gamma.png"}};
    ASSERT_EQ(paneSelection(), expected.selected);
    for (ViewMode mode : {ViewMode::list, ViewMode::icon, ViewMode::column, ViewMode::list}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(shownInMode(mode), expected);
    }

    // Selected in the icon view: the other two follow.
    pane->setViewMode(ViewMode::icon);
    const QModelIndex beta = icons->model()->index(rowOf(at("beta.md")), icons->modelColumn());
    const QModelIndex zeta = icons->model()->index(rowOf(at("Zeta")), icons->modelColumn());
    click(icons->viewport(), icons->visualRect(beta).center());
    click(icons->viewport(), icons->visualRect(zeta).center(), Qt::ControlModifier);
    const Shown fromIcons{names(), paneSelection()};
    EXPECT_EQ(fromIcons.selected.size(), 2);
    for (ViewMode mode : {ViewMode::list, ViewMode::column, ViewMode::icon}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(shownInMode(mode), fromIcons);
    }

    // Selected in the column view's first column: the list and the grid show it, and the
    // folder's contents open beside it.
    pane->setViewMode(ViewMode::column);
    QListView *first = columns->columnAt(0);
    click(first->viewport(), first->visualRect(first->model()->index(rowOf(at("Folder")), 0)).center());
    EXPECT_EQ(paneSelection(), QStringList({"Folder"}));
    ASSERT_TRUE(waitUntil([&] { return columns->columnCount() == 2 && !columns->isListing(); }));
    const Shown fromColumns{names(), {"Folder"}};
    for (ViewMode mode : {ViewMode::list, ViewMode::icon, ViewMode::column}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(shownInMode(mode), fromColumns);
    }
    EXPECT_EQ(columns->columnCount(), 2);
}

TEST_F(ThreeViewsTest, listingChangesReachEveryView)
{
    pane->setViewMode(ViewMode::column);
    write(at("delta.txt"));
    QFile::remove(at("beta.md"));
    pane->refresh();
    ASSERT_TRUE(settle());
    for (ViewMode mode : {ViewMode::list, ViewMode::icon, ViewMode::column}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(shownInMode(mode).names, names());
    }
    EXPECT_TRUE(names().contains("delta.txt"));
    EXPECT_FALSE(names().contains("beta.md"));
}

} // namespace
