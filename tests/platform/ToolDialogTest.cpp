#include "platform/ui/ToolDialog.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Lays out a dialog at its preferred size without showing it.
void layOut(ToolDialog &dialog)
{
    dialog.loadViewIfNeeded();
    dialog.resize(dialog.preferredSize());
    dialog.layout()->activate();
    dialog.headerView()->layout()->activate();
}

QRect inDialog(const ToolDialog &dialog, const QWidget *widget)
{
    return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
}

void sendEscape(QWidget *receiver)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
}

class ToolWindowDialog : public ToolDialog
{
public:
    QString title = QStringLiteral("Stash");
    QList<QWidget *> controls;
    int madeControls = 0;
    int contentBuilds = 0;
    int cancels = 0;
    int dismissals = 0;

    QString dialogTitle() const override { return title; }
    int headerHeight() const override { return 60; }
    QSize preferredSize() const override { return {700, 500}; }
    bool showsLoadingIndicator() const override { return false; }
    int footerHeight() const override { return 28; }
    QList<QWidget *> makeHeaderControls() override
    {
        ++madeControls;
        return controls;
    }
    void cancelDialog(QObject *sender) override
    {
        ++cancels;
        ToolDialog::cancelDialog(sender);
    }
    void dismissDialog() override
    {
        ++dismissals;
        ToolDialog::dismissDialog();
    }

protected:
    void setupContent() override
    {
        ++contentBuilds;
        // The frame exists by now.
        EXPECT_NE(contentContainer(), nullptr);
        new QLabel(QStringLiteral("content"), contentContainer());
    }
};

QPushButton *button(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setFixedSize(70, 24);
    return b;
}

} // namespace

TEST(ToolDialogTest, DefaultFrameIsHeaderWithHiddenSpinnerOverEmptyContentWithoutFooter)
{
    ToolDialog dialog;
    EXPECT_FALSE(dialog.isViewLoaded());
    EXPECT_EQ(dialog.headerView(), nullptr);
    layOut(dialog);

    EXPECT_EQ(dialog.size(), QSize(600, 400));
    EXPECT_EQ(dialog.titleLabel()->text(), QStringLiteral("Dialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_EQ(inDialog(dialog, dialog.headerView()), QRect(0, 0, 600, 44));
    EXPECT_EQ(inDialog(dialog, dialog.contentContainer()), QRect(0, 44, 600, 356));
    EXPECT_EQ(dialog.footerView(), nullptr);
    EXPECT_EQ(dialog.titleLabel()->x(), 12);
    EXPECT_EQ(QRectF(dialog.titleLabel()->geometry()).center().y(), 22.0);

    ASSERT_NE(dialog.loadingIndicator(), nullptr);
    EXPECT_EQ(dialog.loadingIndicator()->parentWidget(), dialog.headerView());
    EXPECT_TRUE(dialog.loadingIndicator()->isHidden());
    ASSERT_NE(dialog.closeButton(), nullptr);
    EXPECT_TRUE(dialog.closeButton()->isHidden());
    EXPECT_EQ(dialog.closeButton()->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(dialog.closeButton()->accessibleName(), QStringLiteral("Close"));
}

TEST(ToolDialogTest, SpinnerSitsBesideTheTitleWhenShown)
{
    ToolDialog dialog;
    dialog.setLoading(true); // before the frame exists
    dialog.showAsWindow();
    QPointer<ToolDialog> guard(&dialog);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(waitUntil([&] { return dialog.isVisible(); }));
    dialog.headerView()->layout()->activate();

    QWidget *spinner = dialog.loadingIndicator();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->x(), dialog.titleLabel()->geometry().right() + 1 + 8);
    EXPECT_EQ(QRectF(spinner->geometry()).center().y(), dialog.headerView()->height() / 2.0);
    dialog.setLoading(false);
    EXPECT_FALSE(spinner->isVisible());
    dialog.hide();
}

TEST(ToolDialogTest, SubclassShapesHeaderFooterAndSpinnerPlacement)
{
    ToolWindowDialog dialog;
    dialog.controls = {button("A"), button("B"), button("C")};
    layOut(dialog);

    EXPECT_EQ(dialog.contentBuilds, 1);
    EXPECT_EQ(dialog.size(), QSize(700, 500));
    EXPECT_EQ(inDialog(dialog, dialog.headerView()), QRect(0, 0, 700, 60));
    ASSERT_NE(dialog.footerView(), nullptr);
    EXPECT_EQ(inDialog(dialog, dialog.footerView()), QRect(0, 472, 700, 28));
    EXPECT_EQ(inDialog(dialog, dialog.contentContainer()), QRect(0, 60, 700, 412));

    // Without showsLoadingIndicator the spinner exists but is in no view and never shows.
    QWidget *spinner = dialog.loadingIndicator();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->parentWidget(), nullptr);
    dialog.setLoading(true);
    spinner->show();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isWindow() && spinner->isVisible());

    // Controls flush right in list order: C 12 from the edge, 8 between neighbours.
    const QRect a = dialog.controls[0]->geometry();
    const QRect b = dialog.controls[1]->geometry();
    const QRect c = dialog.controls[2]->geometry();
    EXPECT_EQ(700 - (c.right() + 1), 12);
    EXPECT_EQ(c.left() - (b.right() + 1), 8);
    EXPECT_EQ(b.left() - (a.right() + 1), 8);
    for (const QRect &r : {a, b, c})
        EXPECT_EQ(QRectF(r).center().y(), 30.0);

    // The list is made once and kept.
    EXPECT_EQ(dialog.additionalHeaderControls().size(), 3);
    EXPECT_EQ(dialog.madeControls, 1);
}

TEST(ToolDialogTest, LongTitleStopsTwelvePointsBeforeTheFirstControl)
{
    struct Case
    {
        const char *name;
        bool withControls;
    };
    for (const Case &c : {Case{"with controls", true}, Case{"without controls", false}}) {
        SCOPED_TRACE(c.name);
        ToolWindowDialog dialog;
        dialog.title = QString(200, QLatin1Char('W'));
        if (c.withControls)
            dialog.controls = {button("A"), button("B")};
        layOut(dialog);

        const QRect title = dialog.titleLabel()->geometry();
        const int limit = c.withControls ? dialog.controls[0]->geometry().left() - 12 : 700 - 12;
        EXPECT_LE(title.right() + 1, limit);
        EXPECT_GT(title.width(), 100);
        // The label keeps the whole title; only the drawing is shortened.
        EXPECT_EQ(dialog.titleLabel()->text(), dialog.title);
    }
}

TEST(ToolDialogTest, EscapeCancelsWhileTheCloseButtonDismissesDirectly)
{
    ToolWindowDialog dialog;
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());

    dialog.closeButton()->click();
    EXPECT_EQ(dialog.cancels, 0);
    EXPECT_EQ(dialog.dismissals, 1);
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    auto *field = new QLabel(dialog.contentContainer());
    sendEscape(field); // unhandled by the child, so it reaches the dialog
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_EQ(dialog.dismissals, 2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ToolDialogTest, CancelOverrideCanKeepTheDialogOpen)
{
    struct StayingDialog : ToolDialog
    {
        int cancels = 0;
        void cancelDialog(QObject *) override { ++cancels; }
    } dialog;
    dialog.show();
    sendEscape(&dialog);
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();
}

TEST(ToolDialogTest, DismissWithoutWindowDoesNothing)
{
    ToolWindowDialog dialog;
    dialog.dismissDialog();
    dialog.cancelDialog(nullptr);
    EXPECT_FALSE(dialog.isViewLoaded());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ToolDialogTest, SheetEndsWithoutClosingItsParentAndIsReleased)
{
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    auto *child = new QWidget(&parent);

    QPointer<ToolDialog> dialog = new ToolDialog;
    bool finished = false;
    QObject::connect(dialog, &QDialog::finished, [&] { finished = true; });
    dialog->presentAsSheet(child);

    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isSheet());
    EXPECT_EQ(dialog->parentWidget(), &parent);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isWindow());

    sendEscape(dialog);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(parent.isVisible());
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

TEST(ToolDialogTest, WindowOfItsOwnClosesAndIsReleased)
{
    QPointer<ToolWindowDialog> dialog = new ToolWindowDialog;
    dialog->showAsWindow();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isSheet());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);

    dialog->dismissDialog();
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

TEST(ToolDialogTest, ShownFrameHasNoOverlappingHeaderParts)
{
    ToolWindowDialog dialog;
    dialog.title = QStringLiteral("Submodules of a rather long repository name");
    dialog.controls = {button("Add"), button("Update"), button("Refresh")};
    dialog.show();
    dialog.headerView()->layout()->activate();

    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(image.size(), dialog.size() * image.devicePixelRatio());

    QList<QWidget *> parts = dialog.controls;
    parts.prepend(dialog.titleLabel());
    for (int i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(dialog.headerView()->rect().contains(parts[i]->geometry())) << i;
        for (int j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry())) << i << " " << j;
    }
    dialog.hide();
}
