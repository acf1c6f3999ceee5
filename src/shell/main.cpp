#include "filesystem/ui/ProgressView.h"
#include "git/LibGit2Library.h"
#include "platform/AlertPresenter.h"
#include "platform/IconTheme.h"
#include "platform/QuitTimeLimit.h"
#include "platform/SettingsStore.h"
#include "platform/TerminationSignals.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "shell/AppConfig.h"
#include "shell/AppDelegate.h"
#include "shell/SplashWindowController.h"

#include <QApplication>

namespace {

// Longer than the waits of a normal end together (a chat file, the recent folders, the other
// programs' ends), so it only ever cuts work that cannot end.
constexpr unsigned QuitSeconds = 10;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Started once for the whole run, not again for every git command.
    const LibGit2Library libgit2;
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // Ties the windows to the installed desktop entry (velmora.desktop) on Wayland and X11.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    IconTheme::installFallback();
    AppConfig::applyBundleVersion(SplashWindowController::InfoResourcePath);
    AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
    ProgressView::installAsProgressSheet();
    TerminationSignals::quitApplicationOnSignal();
    // Connected before anything else, so the waits of the end of the run count against it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QuitTimeLimit::start(QuitSeconds); });

    AppDelegate delegate;
    // No restoration of windows at the next launch: written at every start.
    SettingsStore::setValue(QStringLiteral("NSQuitAlwaysKeepsWindows"), false);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
