#include "shell/AppDelegate.h"

#include "logging/AppLogger.h"
#include "logging/CrashReporter.h"
#include "logging/ui/CrashReportViewController.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneViewController.h"
#include "shell/MainWindowController.h"
#include "shell/SplashWindowController.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QMainWindow>
#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace {

void printLine(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

QString describe(const QWidget *window)
{
    if (!window)
        return QStringLiteral("nil");
    QString text;
    QDebug(&text).nospace() << window;
    return text;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    m_splashWindowController.reset();
    m_windowControllers.clear();
    // Windows closed during the run wait for the event loop to delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AppDelegate::applicationDidFinishLaunching()
{
    CrashReporter::shared().install();
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application launching"));

    auto splash = std::make_unique<SplashWindowController>(SplashWindowController::createCardWindow());
    if (reducesMotion)
        splash->reducesMotion = reducesMotion;
    splash->timeScale = splashTimeScale;
    QPointer<AppDelegate> self(this);
    splash->completionHandler = [self] {
        if (self)
            self->createMainWindow();
    };
    splash->setupContent();
    m_splashWindowController = std::move(splash);
    m_splashWindowController->showSplash();
    printLine(QStringLiteral("Velmora: Application activated"));
}

void AppDelegate::createMainWindow()
{
    printLine(QStringLiteral("Velmora: Creating main window controller..."));
    MainWindowController *controller = addMainWindow();
    QMainWindow *window = controller->window();
    printLine(QStringLiteral("Velmora: Window controller created, window = ") + describe(window));
    if (window) {
        controller->showWindow();
        printLine(QStringLiteral("Velmora: Window shown and made key"));
    } else {
        printLine(QStringLiteral("Velmora ERROR: Window is nil!"));
    }
    // Run from the splash's completion: the splash goes once that has returned.
    if (m_splashWindowController)
        m_splashWindowController.release()->deleteLater();
    CrashReportViewController::showPendingCrashReport(window);
}

MainWindowController *AppDelegate::openNewWindow(const std::optional<QUrl> &folder)
{
    MainWindowController *controller = addMainWindow();
    if (folder) {
        PaneContainerController *active = controller->activePaneController();
        if (PaneViewController *pane = active ? active->paneViewController() : nullptr)
            pane->navigate(*folder);
    }
    controller->showWindow();
    return controller;
}

void AppDelegate::newWindow()
{
    openNewWindow(QUrl::fromLocalFile(QDir::homePath()));
}

MainWindowController *AppDelegate::addMainWindow()
{
    auto controller = std::make_unique<MainWindowController>();
    QPointer<AppDelegate> self(this);
    controller->onWindowWillClose = [self](MainWindowController *closing) {
        if (self)
            self->windowWillClose(closing);
    };
    m_windowControllers.push_back(std::move(controller));
    return m_windowControllers.back().get();
}

void AppDelegate::windowWillClose(MainWindowController *controller)
{
    const auto found = std::find_if(m_windowControllers.begin(), m_windowControllers.end(),
                                    [controller](const auto &owned) { return owned.get() == controller; });
    if (found == m_windowControllers.end())
        return;
    if (!m_quittingForReset)
        controller->saveWindowState();
    // The close is still being delivered to the window: it goes on a later turn.
    found->release()->deleteLater();
    m_windowControllers.erase(found);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application terminating"));
    CrashReporter::shared().applicationWillTerminate();
    if (m_quittingForReset)
        return;
    for (const auto &controller : m_windowControllers)
        controller->saveWindowState();
}

void AppDelegate::prepareForResetQuit()
{
    m_quittingForReset = true;
}

MainWindowController *AppDelegate::currentMainWindowController() const
{
    // A dialog shown on a main window counts as that window.
    for (const QWidget *key = QApplication::activeWindow(); key; key = key->parentWidget()) {
        for (const auto &controller : m_windowControllers) {
            if (controller->window() == key)
                return controller.get();
        }
    }
    return m_windowControllers.empty() ? nullptr : m_windowControllers.front().get();
}

QList<MainWindowController *> AppDelegate::windowControllers() const
{
    QList<MainWindowController *> controllers;
    for (const auto &controller : m_windowControllers)
        controllers.append(controller.get());
    return controllers;
}
