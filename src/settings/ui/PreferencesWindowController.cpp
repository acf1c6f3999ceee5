#include "settings/ui/PreferencesWindowController.h"

#include "settings/ui/ExternalToolsPreferencesView.h"
#include "settings/ui/GitPreferencesView.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QPointer<PreferencesWindowController> &sharedController()
{
    static QPointer<PreferencesWindowController> controller;
    return controller;
}

QIcon tabIcon(const char *themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(themeName), QApplication::style()->standardIcon(fallback));
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Preferences"));
    setMinimumWidth(600);
    resize(650, 380);
    setupTabs();
}

void PreferencesWindowController::setupTabs()
{
    m_tabViewController = new QTabWidget(this);
    m_tabViewController->setDocumentMode(true);
    m_tabViewController->setTabPosition(QTabWidget::North);

    m_externalToolsPane = new ExternalToolsPreferencesView;
    const int tools = m_tabViewController->addTab(
        m_externalToolsPane, tabIcon("applications-utilities", QStyle::SP_FileDialogDetailedView),
        QStringLiteral("External Tools"));
    m_tabViewController->setTabToolTip(tools, QStringLiteral("External Tools"));

    if (QWidget *git = makeGitPane()) {
        const int index =
            m_tabViewController->addTab(git, tabIcon("vcs-branch", QStyle::SP_DirLinkIcon), QStringLiteral("Git"));
        m_tabViewController->setTabToolTip(index, QStringLiteral("Git"));
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabViewController);
    resize(650, 380);
}

QWidget *PreferencesWindowController::makeGitPane()
{
    // Scrolls rather than growing the window past its size.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new GitPreferencesView);
    return scroll;
}

PreferencesWindowController *PreferencesWindowController::shared()
{
    return sharedController();
}

void PreferencesWindowController::showPreferences()
{
    QPointer<PreferencesWindowController> &controller = sharedController();
    if (!controller)
        controller = new PreferencesWindowController;

    QRect frame = controller->frameGeometry();
    const QWidget *key = QApplication::activeWindow();
    if (key && key != controller) {
        const QRect anchor = key->frameGeometry();
        frame.moveTopLeft(QPoint(anchor.x() + (anchor.width() - frame.width()) / 2,
                                 anchor.y() + (anchor.height() - frame.height()) / 2));
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    controller->move(frame.topLeft());
    controller->show();
    controller->raise();
    controller->activateWindow();
}
