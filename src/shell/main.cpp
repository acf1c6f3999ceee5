#include "logging/AppLogger.h"
#include "filesystem/ui/ProgressViewController.h"
#include "panes/ClickableTableView.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/TerminationSignals.h"
#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
    ProgressViewController::installAsProgressSheet();
    TerminationSignals::quitApplicationOnSignal();

    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application launching"));
    int status = 0;
    {
        PaneViewController pane;
        // Declared after the pane: the window goes first and takes the pane's view with it.
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Velmora"));
        window.setCentralWidget(pane.view());
        pane.onNavigationOccurred = [&window](const QUrl &folder) {
            window.setWindowTitle(QStringLiteral("Velmora — %1").arg(folder.toLocalFile()));
        };
        window.resize(1000, 700);
        pane.navigate(QUrl::fromLocalFile(QDir::homePath()));
        window.show();
        pane.tableView()->setFocus();
        status = app.exec();
    }
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application terminating"));
    return status;
}
