#include "shell/SplashWindowController.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fades and stays at a tenth of their length.
constexpr double FastTime = 0.1;

class SplashTest : public ::testing::Test
{
protected:
    std::unique_ptr<SplashWindowController> make(bool reducedMotion)
    {
        auto controller = std::make_unique<SplashWindowController>(SplashWindowController::createCardWindow());
        controller->reducesMotion = [reducedMotion] { return reducedMotion; };
        controller->timeScale = FastTime;
        controller->completionHandler = [this, c = controller.get()] {
            ++completions;
            hiddenAtCompletion = !c->window()->isVisible();
            opacityAtCompletion = c->window()->windowOpacity();
        };
        return controller;
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    QTemporaryDir dir;
    int completions = 0;
    bool hiddenAtCompletion = false;
    double opacityAtCompletion = -1;
};

QByteArray dictPlist(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

QRect inWindow(const SplashWindowController &controller, const QWidget *widget)
{
    return QRect(widget->mapTo(controller.window(), QPoint(0, 0)), widget->size());
}

} // namespace

TEST_F(SplashTest, CardWindowIsBorderlessTransparentFloatingAndFixedSize)
{
    const auto window = SplashWindowController::createCardWindow();
    EXPECT_EQ(window->size(), QSize(400, 400));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    // Hiding the splash before the first main window exists must not quit the program.
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(SplashTest, CardShowsBundledPictureNameVersionAndCopyright)
{
    auto controller = make(false);
    controller->setupContent();
    QWidget *window = controller->window();
    window->show();
    window->layout()->activate();

    ASSERT_NE(controller->imageView(), nullptr);
    EXPECT_FALSE(controller->imageView()->pixmap().isNull());
    EXPECT_EQ(inWindow(*controller, controller->imageView()), QRect(0, 0, 400, 400));

    EXPECT_EQ(controller->titleLabel()->text(), QStringLiteral("Velmora"));
    EXPECT_EQ(controller->versionLabel()->text(), QStringLiteral("Version 0.1.0 (1)"));
    EXPECT_TRUE(controller->copyrightLabel()->text().startsWith(
        QStringLiteral("Copyright \u00A9 %1 ").arg(QDate::currentDate().year())));
    EXPECT_TRUE(controller->copyrightLabel()->text().endsWith(QLatin1Char('.')));

    // Title 30 from the top, version 5 below it, copyright 15 above the bottom, all centred.
    const QRect title = inWindow(*controller, controller->titleLabel());
    const QRect version = inWindow(*controller, controller->versionLabel());
    const QRect copyright = inWindow(*controller, controller->copyrightLabel());
    EXPECT_EQ(title.top(), 30);
    EXPECT_EQ(version.top(), title.bottom() + 1 + 5);
    EXPECT_EQ(400 - (copyright.bottom() + 1), 15);
    for (const QRect &r : {title, version, copyright}) {
        EXPECT_NEAR(QRectF(r).center().x(), 200.0, 1.0);
        EXPECT_TRUE(QRect(0, 0, 400, 400).contains(r));
        EXPECT_GE(r.width(), controller->titleLabel()->fontMetrics().averageCharWidth());
    }
    EXPECT_LT(version.bottom(), copyright.top());

    // The picture fills the card and its corners are cut away.
    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(int(200 * ratio), int(200 * ratio))), 255);
    window->hide();
}

TEST_F(SplashTest, CardTextsFollowTheConfiguration)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> config;
        std::optional<QByteArray> info;
        QString title;
        QString version;
        QString copyright;
    };
    const QString year = QString::number(QDate::currentDate().year());
    const Case cases[] = {
        {"no configuration, no version keys", std::nullopt, std::nullopt, "Quintara", "Version 1.0 (1)",
         "Copyright \u00A9 " + year + " " + AppConfig::DefaultAuthorName + "."},
        {"no holder", dictPlist("<key>AppDisplayName</key><string>Velmora</string>"
                                "<key>CopyrightYear</key><string>2021</string>"),
         dictPlist("<key>CFBundleShortVersionString</key><string>2.3</string>"
                   "<key>CFBundleVersion</key><string>45</string>"),
         "Velmora", "Version 2.3 (45)", "Copyright \u00A9 2021 ."},
        {"version keys that are not text", dictPlist("<key>CopyrightHolder</key><string>Ana</string>"),
         dictPlist("<key>CFBundleShortVersionString</key><real>2.3</real>"
                   "<key>CFBundleVersion</key><integer>45</integer>"),
         "Quintara", "Version 1.0 (1)", "Copyright \u00A9 " + year + " Ana."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = make(false);
        controller->appConfigPath = c.config ? writeFile("AppConfig.plist", *c.config) : dir.filePath("none");
        controller->infoPath = c.info ? writeFile("Info.plist", *c.info) : dir.filePath("none");
        controller->setupContent();
        EXPECT_EQ(controller->titleLabel()->text(), c.title);
        EXPECT_EQ(controller->versionLabel()->text(), c.version);
        EXPECT_EQ(controller->copyrightLabel()->text(), c.copyright);
    }
}

TEST_F(SplashTest, SplashFadesInStaysFadesOutThenCompletes)
{
    auto controller = make(false);
    controller->setupContent();
    controller->showSplash();
    QWidget *window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowOpacity(), 0.0);

    ASSERT_TRUE(waitUntil([&] { return window->windowOpacity() == 1.0; }));
    EXPECT_EQ(completions, 0);
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_TRUE(hiddenAtCompletion);
    EXPECT_EQ(opacityAtCompletion, 0.0);
    spinEventLoop(100);
    EXPECT_EQ(completions, 1);
}

TEST_F(SplashTest, ReducedMotionShowsAtOnceAndVanishesWithoutFade)
{
    auto controller = make(true);
    controller->setupContent();
    controller->showSplash();
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowOpacity(), 1.0);

    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    EXPECT_TRUE(hiddenAtCompletion);
    EXPECT_EQ(opacityAtCompletion, 1.0);
}

TEST_F(SplashTest, SplashIgnoresClicksAndKeys)
{
    auto controller = make(false);
    controller->timeScale = 1.0;
    controller->setupContent();
    controller->showSplash();
    QWidget *window = controller->window();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &escape);
    const QPointF centre(200, 200);
    QMouseEvent press(QEvent::MouseButtonPress, centre, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(controller->imageView(), &press);
    QApplication::sendEvent(controller->imageView(), &release);
    spinEventLoop(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(completions, 0);
}

TEST_F(SplashTest, ReleasedControllerNeverCompletes)
{
    auto controller = make(false);
    controller->setupContent();
    controller->showSplash();
    controller.reset();
    spinEventLoop(int(2500 * FastTime));
    EXPECT_EQ(completions, 0);
}

TEST(SplashReducedMotionTest, TheVariableDecidesWhenSetElseTheDesktop)
{
    struct Case {
        const char *variable; // null: unset
        std::optional<bool> desktopAnimations;
        bool reduced;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false}, {nullptr, true, false},  {nullptr, false, true},
        {"", false, true},              {"  ", true, false},     {"1", true, true},
        {"true", std::nullopt, true},   {"Yes", true, true},     {"on", true, true},
        {"0", false, false},            {"off", false, false},   {"no", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "unset") + " / desktop "
                     + (c.desktopAnimations ? (*c.desktopAnimations ? "animates" : "does not animate") : "silent"));
        EXPECT_EQ(SplashWindowController::motionIsReduced(c.variable ? QByteArray(c.variable) : QByteArray(),
                                                          c.desktopAnimations),
                  c.reduced);
    }

    // The program reads the variable itself.
    const QByteArray saved = qgetenv(SplashWindowController::ReducedMotionVariable);
    qputenv(SplashWindowController::ReducedMotionVariable, "1");
    EXPECT_TRUE(SplashWindowController::systemReducesMotion());
    qputenv(SplashWindowController::ReducedMotionVariable, "0");
    EXPECT_FALSE(SplashWindowController::systemReducesMotion());
    if (saved.isNull())
        qunsetenv(SplashWindowController::ReducedMotionVariable);
    else
        qputenv(SplashWindowController::ReducedMotionVariable, saved);
}
