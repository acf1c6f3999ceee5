#include "platform/ui/ToolDialog.h"
#include "shell/SplashWindowController.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

constexpr double FastTime = 0.1;

void sendEscape(QObject *receiver)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(receiver, &press);
}

void click(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

struct CountingDialog : ToolDialog
{
    int cancels = 0;
    void cancelDialog(QObject *) override { ++cancels; }
};

// Holds the panel as the application delegate does: the completion forgets it.
class AboutPanelTest : public ::testing::Test
{
protected:
    void open(bool reducedMotion)
    {
        panel = std::make_unique<SplashWindowController>(SplashWindowController::createCardWindow());
        panel->reducesMotion = [reducedMotion] { return reducedMotion; };
        panel->timeScale = FastTime;
        window = panel->window();
        panel->completionHandler = [this] {
            ++completions;
            hiddenAtCompletion = !window->isVisible();
            opacityAtCompletion = window->windowOpacity();
            panel.reset();
        };
        panel->setupContent();
        panel->showAsAboutPanel();
    }

    std::unique_ptr<SplashWindowController> panel;
    QPointer<QWidget> window;
    int completions = 0;
    bool hiddenAtCompletion = false;
    double opacityAtCompletion = -1;
};

} // namespace

TEST_F(AboutPanelTest, StaysUntilClickedThenFadesOutAndIsReleased)
{
    open(false);
    EXPECT_TRUE(panel->isAboutPanel());
    EXPECT_TRUE(window->isVisible());
    // Longer than the splash's whole run: no timer closes the panel.
    spinEventLoop(int((SplashWindowController::SplashStayMs + 2 * SplashWindowController::FadeDurationMs) * FastTime) + 100);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 1.0);

    click(panel->copyrightLabel());
    // Clicking again during the fade-out does not run the completion twice.
    click(panel->imageView());
    sendEscape(window);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_TRUE(hiddenAtCompletion);
    EXPECT_EQ(opacityAtCompletion, 0.0);
    EXPECT_EQ(panel, nullptr);
    EXPECT_TRUE(window.isNull());
    spinEventLoop(100);
    EXPECT_EQ(completions, 1);
}

TEST_F(AboutPanelTest, ReducedMotionShowsAndRemovesWithoutFades)
{
    open(true);
    EXPECT_EQ(window->windowOpacity(), 1.0);
    click(panel->imageView());
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_EQ(opacityAtCompletion, 1.0);
}

TEST_F(AboutPanelTest, EscapeInAnyWindowDismissesThePanelAndThenWorksNormallyAgain)
{
    CountingDialog dialog;
    dialog.show();
    auto *field = new QLabel(dialog.contentContainer());

    open(true);
    sendEscape(field);
    EXPECT_EQ(dialog.cancels, 0);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));

    sendEscape(field);
    EXPECT_EQ(dialog.cancels, 1);

    // Escape as a shortcut elsewhere is held back only while the panel is up.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(field, &override);
    EXPECT_FALSE(override.isAccepted());
    dialog.hide();
}

TEST_F(AboutPanelTest, PanelClaimsEscapeShortcutsWhileUp)
{
    open(false);
    QWidget other;
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(&other, &override);
    EXPECT_TRUE(override.isAccepted());
    EXPECT_TRUE(window->isVisible());

    // Other keys pass.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&other, &letter);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(completions, 0);
}
