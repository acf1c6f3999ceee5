#include "logging/AppLogger.h"
#include "filesystem/ui/ProgressViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/TerminationSignals.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "shell/FolderListWindow.h"

#include <QApplication>
#include <QDir>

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
        FolderListWindow window(QUrl::fromLocalFile(QDir::homePath()));
        window.resize(1000, 700);
        window.show();
        status = app.exec();
    }
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Application terminating"));
    return status;
}
