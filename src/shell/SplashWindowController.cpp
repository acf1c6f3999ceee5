#include "shell/SplashWindowController.h"

#include "platform/DesktopSettings.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int TitleTopMargin = 30;
constexpr int TitleToVersionGap = 5;
constexpr int CopyrightBottomMargin = 15;

// Draws its picture stretched over the whole label, clipped to rounded corners.
class RoundedImageLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Replaces QLabel's own painting entirely, so a label without a pixmap stays blank and the
    // picture takes the label's shape whatever its proportions.
    void paintEvent(QPaintEvent *) override
    {
        const QPixmap image = pixmap();
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), SplashWindowController::CornerRadius,
                            SplashWindowController::CornerRadius);
        painter.setClipPath(clip);
        painter.drawPixmap(rect(), image);
    }
};

// White text with a soft dark shadow stays readable on light and dark parts of the picture. The
// label ignores the mouse so that a click on the text counts as a click on the card. The parent
// owns the label, and the label its shadow.
QLabel *makeCardLabel(const QString &text, int points, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(points);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(QColor(0, 0, 0, int(0.7 * 255)));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(3);
    label->setGraphicsEffect(shadow);
    return label;
}

// Gives a value only for an entry stored as a string. A missing map, a missing key or an entry of
// another type, such as a number, gives nullopt, so the caller's default applies.
std::optional<QString> textEntry(const std::optional<QVariantMap> &map, const QString &key)
{
    if (!map)
        return std::nullopt;
    const auto it = map->constFind(key);
    if (it == map->constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

} // namespace

const QString SplashWindowController::InfoResourcePath = QStringLiteral(":/Info.plist");

std::unique_ptr<QWidget> SplashWindowController::createCardWindow()
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Closing the card must not count as closing the last window, which would end the application.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setFixedSize(CardSize, CardSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        // The available geometry leaves out panels and task bars, so the card is centred in the
        // space that is left.
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

SplashWindowController::SplashWindowController(std::unique_ptr<QWidget> window, QObject *parent)
    : QObject(parent), m_window(std::move(window))
{
}

// The application-wide filter and a running fade are ended first, while the window that the fade
// animates still exists.
SplashWindowController::~SplashWindowController()
{
    removeEscapeMonitor();
    if (m_fade)
        m_fade->stop();
}

bool SplashWindowController::systemReducesMotion()
{
    return DesktopSettings::reducesMotion();
}

bool SplashWindowController::motionIsReduced(const QByteArray &variable, std::optional<bool> desktopAnimations)
{
    return DesktopSettings::motionIsReduced(variable, desktopAnimations);
}

// Each part falls back on its own: "2.3" with build "45" gives "Version 2.3 (45)", and no
// dictionary at all gives "Version 1.0 (1)".
QString SplashWindowController::versionText(const std::optional<QVariantMap> &info)
{
    const QString shortVersion = textEntry(info, QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("1.0"));
    const QString build = textEntry(info, QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("1"));
    return QStringLiteral("Version ") + shortVersion + QStringLiteral(" (") + build + QStringLiteral(")");
}

QString SplashWindowController::copyrightText(const AppConfig &config)
{
    return QStringLiteral("Copyright \u00A9 ") + config.copyrightYear + QLatin1Char(' ') + config.copyrightHolder
        + QLatin1Char('.');
}

// A readable PNG wins and is returned in its own pixel size; `size` and the ratio matter only for
// the SVG. When neither can be used, or the wanted size is empty, the result is a null pixmap,
// which the image label leaves unpainted.
QPixmap SplashWindowController::cardImage(const QSize &size, qreal devicePixelRatio)
{
    AppConfig::ensureResources();
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    if (QFile::exists(QStringLiteral(":/Velmora.png"))) {
        QPixmap image(QStringLiteral(":/Velmora.png"));
        if (!image.isNull())
            return image;
    }
    QSvgRenderer renderer(QStringLiteral(":/Velmora.svg"));
    if (!renderer.isValid() || pixels.isEmpty())
        return {};
    // Rendered in device pixels to stay sharp: 200 by 200 at a ratio of 1.5 makes a 300 by 300
    // pixmap, which the ratio set below turns back into 200 by 200 logical units.
    QPixmap image(pixels);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is altered and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// May be called again to rebuild the card. It has to run before the about panel is shown, because
// the click filter is installed on the container that exists at that moment.
void SplashWindowController::setupContent()
{
    if (!m_window)
        return;
    delete m_container;
    // A widget takes only one layout, so the old one has to go before a new one is set at the end.
    delete m_window->layout();

    m_container = new QWidget(m_window.get());
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    auto *stack = new QGridLayout(m_container);
    stack->setContentsMargins(0, 0, 0, 0);

    m_imageView = new RoundedImageLabel(m_container);
    m_imageView->setScaledContents(true);
    // With an ignored size hint the picture follows the card's size instead of dictating it.
    m_imageView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_imageView->setPixmap(cardImage(m_window->size(), m_window->devicePixelRatioF()));
    stack->addWidget(m_imageView, 0, 0);

    const AppConfig config = AppConfig::load(appConfigPath);

    auto *overlay = new QWidget(m_container);
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through the overlay to the picture below and on to the container, where the
    // event filter looks for them.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel = makeCardLabel(config.appDisplayName, 28, QFont::Bold, overlay);
    m_versionLabel = makeCardLabel(versionText(AppConfig::readDictionary(infoPath)), 12, QFont::Medium, overlay);
    m_copyrightLabel = makeCardLabel(copyrightText(config), 11, QFont::Normal, overlay);

    // Title and version keep to the top edge, the copyright line to the bottom edge.
    auto *lines = new QVBoxLayout(overlay);
    lines->setContentsMargins(0, TitleTopMargin, 0, CopyrightBottomMargin);
    lines->setSpacing(0);
    lines->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    lines->addSpacing(TitleToVersionGap);
    lines->addWidget(m_versionLabel, 0, Qt::AlignHCenter);
    lines->addStretch(1);
    lines->addWidget(m_copyrightLabel, 0, Qt::AlignHCenter);
    // Shares the picture's grid cell and was created after it, so the text lies on top.
    stack->addWidget(overlay, 0, 0);

    auto *content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_container);
}

// Applies the time factor to a duration: 500 ms at 0.1 becomes 50 ms, and a negative result
// becomes 0.
int SplashWindowController::scaled(int ms) const
{
    return qMax(0, int(ms * timeScale));
}

void SplashWindowController::fadeIn()
{
    // An unset `reducesMotion` counts as motion allowed.
    if (reducesMotion && reducesMotion()) {
        m_window->setWindowOpacity(1.0);
        return;
    }
    m_window->setWindowOpacity(0.0);
    auto *fade = new QPropertyAnimation(m_window.get(), "windowOpacity", this);
    fade->setDuration(scaled(FadeDurationMs));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashWindowController::showSplash()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    fadeIn();
    const bool reduced = reducesMotion && reducesMotion();
    // The stay is counted from showing, so the fade-in is part of it. With this controller as
    // context, the timer does nothing once the controller is gone.
    QTimer::singleShot(scaled(reduced ? ReducedMotionSplashStayMs : SplashStayMs), this,
                       &SplashWindowController::dismiss);
}

void SplashWindowController::showAsAboutPanel()
{
    if (!m_window)
        return;
    m_aboutPanel = true;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    fadeIn();
    if (m_container)
        m_container->installEventFilter(this);
    // Escape goes to the panel whichever window has the keyboard.
    qApp->installEventFilter(this);
    // Records that the application filter is installed; the event filter looks at keys only while
    // this is set.
    m_escapeMonitor = true;
}

void SplashWindowController::aboutPanelClicked()
{
    dismiss();
}

// Called from both dismissal and destructor; the flag and the container check make a repeated call
// harmless.
void SplashWindowController::removeEscapeMonitor()
{
    if (m_escapeMonitor) {
        qApp->removeEventFilter(this);
        m_escapeMonitor = false;
    }
    if (m_container)
        m_container->removeEventFilter(this);
}

bool SplashWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_escapeMonitor && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            // Claiming the override keeps Escape shortcuts elsewhere from firing.
            key->accept();
            // One stroke can arrive as an override and then as a key press. Both are swallowed,
            // but only the press dismisses.
            if (event->type() == QEvent::KeyPress)
                dismiss();
            return true;
        }
        // Other keys go on to their receivers untouched.
        return false;
    }
    if (m_aboutPanel && watched == m_container && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The release has to happen inside the card, so dragging out before letting go keeps the
        // panel open.
        if (mouse->button() == Qt::LeftButton && m_container->rect().contains(mouse->position().toPoint())) {
            aboutPanelClicked();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SplashWindowController::dismiss()
{
    // A second click or Escape during the fade-out changes nothing.
    if (m_dismissing || !m_window)
        return;
    m_dismissing = true;
    removeEscapeMonitor();
    // A fade-in still under way would go on writing the same opacity as the fade-out.
    if (m_fade)
        m_fade->stop();

    if (reducesMotion && reducesMotion()) {
        finish();
        return;
    }
    auto *fade = new QPropertyAnimation(m_window.get(), "windowOpacity", this);
    fade->setDuration(scaled(FadeDurationMs));
    // Starting from the present opacity avoids a jump: a card dismissed at 0.4 fades from 0.4 to
    // 0.
    fade->setStartValue(m_window->windowOpacity());
    fade->setEndValue(0.0);
    // Queued, so that finishing runs from the event loop, after the animation has completed its
    // own stop.
    connect(fade, &QPropertyAnimation::finished, this, &SplashWindowController::finish, Qt::QueuedConnection);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashWindowController::finish()
{
    m_window->hide();
    // Run from the event loop, so that the handler may release this controller.
    QTimer::singleShot(0, this, [this] {
        // The local copy keeps the callable alive while it runs, even if it destroys this
        // controller and the member with it.
        const auto handler = completionHandler;
        if (handler)
            handler();
    });
}
