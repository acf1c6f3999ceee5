#pragma once

#include "platform/DesktopSettings.h"
#include "shell/AppConfig.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QWidget;

// The card with the program's picture, name, version and copyright line. It serves as the launch
// splash, which fades in, stays for a while and fades out by itself, and as the About panel, which
// stays until it is clicked or Escape is pressed anywhere in the program.
//
// The controller owns its window. completionHandler runs once, on a later turn of the event loop
// after the window has gone; it may release the controller.
class SplashWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int CardSize = 400;
    static constexpr int CornerRadius = 20;
    static constexpr int FadeDurationMs = 300;
    static constexpr int SplashStayMs = 1500;
    static constexpr int ReducedMotionSplashStayMs = 800;

    static constexpr const char *ReducedMotionVariable = DesktopSettings::ReducedMotionVariable;
    static const QString InfoResourcePath;

    // A borderless, transparent, floating 400 by 400 window centred on the primary screen.
    static std::unique_ptr<QWidget> createCardWindow();

    explicit SplashWindowController(std::unique_ptr<QWidget> window, QObject *parent = nullptr);
    ~SplashWindowController() override;

    QWidget *window() const { return m_window.get(); }
    // The picture filling the card; null until setupContent().
    QLabel *imageView() const { return m_imageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QLabel *copyrightLabel() const { return m_copyrightLabel; }
    bool isAboutPanel() const { return m_aboutPanel; }

    std::function<void()> completionHandler;
    // Asked whenever a fade or the splash's stay is about to start.
    std::function<bool()> reducesMotion = &SplashWindowController::systemReducesMotion;
    // Multiplies every fade and stay; tests shorten them.
    double timeScale = 1.0;
    // Where the card's texts come from.
    QString appConfigPath = AppConfig::ResourcePath;
    QString infoPath = InfoResourcePath;

    // Builds the card and makes it the window's content.
    void setupContent();
    // Shows the window and closes it after its stay.
    void showSplash();
    // Shows the window until it is clicked or Escape is pressed.
    void showAsAboutPanel();
    // Takes the window off the screen, fading it out, then runs completionHandler.
    void dismiss();
    void aboutPanelClicked();

    // Whether the user asks for reduced motion: the environment variable when it is set to a
    // value, else the desktop's animation setting (animations off: reduced).
    static bool systemReducesMotion();
    // The rule above: `variable` is the variable's value (null: unset), `desktopAnimations` the
    // desktop's setting (none: the desktop has none).
    static bool motionIsReduced(const QByteArray &variable, std::optional<bool> desktopAnimations);
    // "Version <short version> (<build>)" from the version keys of `info`.
    static QString versionText(const std::optional<QVariantMap> &info);
    static QString copyrightText(const AppConfig &config);
    // The picture named "Velmora" among the resources at `size`; null when there is none.
    static QPixmap cardImage(const QSize &size, qreal devicePixelRatio = 1.0);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int scaled(int ms) const;
    void fadeIn();
    void finish();
    void removeEscapeMonitor();

    std::unique_ptr<QWidget> m_window;
    QWidget *m_container = nullptr;
    QLabel *m_imageView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_copyrightLabel = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_aboutPanel = false;
    bool m_escapeMonitor = false;
    bool m_dismissing = false;
};
