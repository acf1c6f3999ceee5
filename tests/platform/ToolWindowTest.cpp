#include "platform/ui/ToolWindow.h"

#include "platform/ui/ToolDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Every way a tool window opens, and what a close does to it afterwards.
TEST(ToolWindowTest, OpensCentredOverItsOpenerWithTheOwnershipAndModalityAsked)
{
    struct Case {
        const char *name;
        bool ownedByOpener;
        bool windowModal;
        bool floating;
        bool keptWhenClosed;
        bool expectChild;
        Qt::WindowType expectType;
        Qt::WindowModality expectModality;
    };
    const Case cases[] = {
        {"own window", false, false, false, false, false, Qt::Window, Qt::NonModal},
        {"child window", true, false, false, false, true, Qt::Window, Qt::NonModal},
        {"window-modal", false, true, false, false, true, Qt::Dialog, Qt::WindowModal},
        {"floating palette", false, false, true, true, true, Qt::Tool, Qt::NonModal},
    };
    QWidget opener;
    opener.setGeometry(100, 100, 1000, 800);
    opener.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> window = new QWidget;
        ToolWindowFrame frame;
        frame.title = QStringLiteral("Tool");
        frame.size = QSize(400, 300);
        frame.ownedByOpener = c.ownedByOpener;
        frame.windowModal = c.windowModal;
        frame.floating = c.floating;
        frame.keptWhenClosed = c.keptWhenClosed;
        presentToolWindow(window, &opener, frame);
        std::unique_ptr<QWidget> leftOver(c.expectChild ? nullptr : window.data());

        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Tool"));
        EXPECT_EQ(window->parentWidget() == &opener, c.expectChild);
        EXPECT_EQ(window->windowType(), c.expectType);
        EXPECT_EQ(window->windowModality(), c.expectModality);
        EXPECT_EQ(window->size(), QSize(400, 300));
        EXPECT_EQ(window->minimumSize(), QSize(280, 210));
        const QRect anchor = opener.frameGeometry();
        EXPECT_EQ(window->pos(), QPoint(anchor.x() + (anchor.width() - 400) / 2, anchor.y() + (anchor.height() - 300) / 2));

        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.isNull(), !c.keptWhenClosed);
        if (!window)
            leftOver.release();
        else if (c.expectChild)
            delete window;
    }
}

// A dialog opens at its preferred size, its frame built, under its own title unless one is given.
TEST(ToolWindowTest, ADialogOpensAtItsPreferredSizeWithItsFrameBuilt)
{
    QPointer<ToolDialog> dialog = new ToolDialog;
    presentToolWindow(dialog, nullptr);
    EXPECT_TRUE(dialog->isViewLoaded());
    EXPECT_EQ(dialog->size(), dialog->preferredSize());
    EXPECT_EQ(dialog->windowTitle(), dialog->dialogTitle());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << "a closed tool window deletes itself";
}
