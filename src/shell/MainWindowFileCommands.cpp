/*
 * Carries out a window's file commands: opening, comparing, sharing, trashing, copying, moving and
 * creating items, plus opening a terminal or a server address. registerActions ties action names
 * to the commands, and a command then reads the active local pane's selection or folder at the
 * moment it runs. Panels, alerts and transfers answer later through callbacks, which hold a
 * QPointer to the window controller and check it before touching this object, because the
 * controller owns it. Failures go to the shared alert helpers, and commands that change the
 * folder's contents refresh the active pane afterwards.
 */
#include "shell/MainWindowFileCommands.h"

#include "filesystem/FileOperationsManager.h"
#include "filesystem/ui/FileInfoView.h"
#include "logging/ErrorAlertHelper.h"
#include "panes/PaneContainerController.h"
#include "panes/PaneFileCommands.h"
#include "panes/PaneViewController.h"
#include "platform/AlertPresenter.h"
#include "platform/DesktopApplications.h"
#include "platform/DesktopEntry.h"
#include "platform/DetachedProcess.h"
#include "platform/FileReveal.h"
#include "platform/MainThread.h"
#include "settings/ExternalToolsManager.h"
#include "shell/MainWindowController.h"
#include "shell/MainWindowSFTPCommands.h"
#include "settings/TerminalManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>

#include <cstdio>
#include <memory>

namespace {

// The starting value of programStarter. It reduces the detached start to a yes or no, so callers
// word their own failure message.
bool startProgram(const QString &program, const QStringList &arguments)
{
    return DetachedProcess::start(program, arguments) == DetachedProcess::Outcome::Started;
}

// A non-modal folder panel; several may be open at once.
void showFolderPanel(QWidget *parent, const QString &title, const QString &message,
                     MainWindowFileCommands::FolderChoice done)
{
    // The dialog deletes itself when closed, so nothing here keeps a pointer to it after show().
    auto *dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::LookIn, message);
    // The function returns before the user answers, so the flag can't be a local variable: both
    // callbacks share this one, and it lives as long as either of them.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString &path) {
        *answered = true;
        done(path.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(path)));
    });
    // This signal arrives after a choice as well as after a cancel. The flag keeps `done` from
    // being called a second time with no folder, which depends on fileSelected coming first.
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(std::nullopt);
    });
    dialog->show();
}

// A non-modal chooser of desktop entries, starting in the system's applications folder.
void showApplicationPanel(QWidget *parent, const QString &title, const QString &message,
                          MainWindowFileCommands::ApplicationChoice done)
{
    // When this folder is missing, the panel starts in the first of the known application folders
    // that exists. If none of them does, this path is kept.
    QString start = QStringLiteral("/usr/share/applications");
    if (!QFileInfo(start).isDir()) {
        for (const QString &folder : DesktopApplications::applicationFolders()) {
            if (QFileInfo(folder).isDir()) {
                start = folder;
                break;
            }
        }
    }
    auto *dialog = new QFileDialog(parent, title, start, QStringLiteral("Applications (*.desktop)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::LookIn, message);
    // Shared by the two callbacks for the same reason as in showFolderPanel: `done` gets either
    // the chosen path or nothing, not both.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString &path) {
        *answered = true;
        done(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(std::nullopt);
    });
    dialog->show();
}

// Wraps a plain message as a PlatformError, the form in which handleError takes it.
PlatformError unexpectedError(const QString &description)
{
    return PlatformError::file(PlatformError::UnknownFileError, description);
}

} // namespace

// Whatever reaches the desktop goes through a function member, filled here with the real
// implementation. menuPresenter and onTransferProgress get no value here, so the code that uses
// them tests them first.
MainWindowFileCommands::MainWindowFileCommands(MainWindowController &window)
    : folderChooser(showFolderPanel)
    , applicationChooser(showApplicationPanel)
    , programStarter(startProgram)
    , revealer(FileReveal::revealItems)
    , urlOpener([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_window(window)
{
}

MainWindowFileCommands::~MainWindowFileCommands() = default;

// The names must match the action names of the menu and toolbar items exactly, since the window
// looks handlers up by name and an item is enabled when its name is answered.
void MainWindowFileCommands::registerActions()
{
    // Turns a command without parameters into a handler, dropping the sender that handlers
    // receive. The handler keeps a bare `this`, so it may only run while this object exists.
    const auto plain = [this](void (MainWindowFileCommands::*command)()) {
        return [this, command](QAction *) { (this->*command)(); };
    };
    MainWindowController &w = m_window;
    w.setActionHandler("editFile:", plain(&MainWindowFileCommands::editFile));
    w.setActionHandler("compareFiles:", plain(&MainWindowFileCommands::compareFiles));
    // Needs the sender, unlike the others, to place its menu under the button that was pressed.
    w.setActionHandler("shareFile:", [this](QAction *sender) { shareFile(sender); });
    w.setActionHandler("renameFile:", plain(&MainWindowFileCommands::renameFile));
    w.setActionHandler("getInfo:", plain(&MainWindowFileCommands::getInfo));
    w.setActionHandler("compressFiles:", plain(&MainWindowFileCommands::compressFiles));
    w.setActionHandler("copyTo:", plain(&MainWindowFileCommands::copyTo));
    w.setActionHandler("moveTo:", plain(&MainWindowFileCommands::moveTo));
    // The toolbar's "Delete" is the File menu's Move to Trash.
    w.setActionHandler("deleteFiles:", plain(&MainWindowFileCommands::moveToTrash));
    w.setActionHandler("openSelectedFile:", plain(&MainWindowFileCommands::openSelectedFile));
    w.setActionHandler("openSelectedFileWith:", plain(&MainWindowFileCommands::openSelectedFileWith));
    w.setActionHandler("moveToTrash:", plain(&MainWindowFileCommands::moveToTrash));
    w.setActionHandler("newFolder:", plain(&MainWindowFileCommands::newFolder));
    w.setActionHandler("newFile:", plain(&MainWindowFileCommands::newFile));
    w.setActionHandler("openTerminal:", plain(&MainWindowFileCommands::openTerminal));
    w.setActionHandler("connectServer:", plain(&MainWindowFileCommands::connectServer));
}

// What the commands act on

PaneViewController *MainWindowFileCommands::activeLocalPane() const
{
    // Looked up afresh on each call, so a command that answers later acts on the pane active then,
    // not on the one it was started from.
    PaneContainerController *side = m_window.activePaneController();
    return side ? side->paneViewController() : nullptr;
}

// Returns the items by value, so a later change of the selection doesn't disturb a running loop.
// No local pane and nothing selected both give an empty list, which lets callers test one
// condition.
QList<FileItem> MainWindowFileCommands::selection() const
{
    const PaneViewController *pane = activeLocalPane();
    return pane ? pane->selectionManager().selectedItems() : QList<FileItem>();
}

// Empty when the active side shows no local pane, which is how the folder commands know to do
// nothing.
std::optional<QUrl> MainWindowFileCommands::currentFolder() const
{
    const PaneViewController *pane = activeLocalPane();
    return pane ? pane->currentDirectory() : std::nullopt;
}

QWidget *MainWindowFileCommands::window() const
{
    return m_window.window();
}

// Refreshes the pane that is active now. After a long transfer this can be a different pane from
// the one the items came from.
void MainWindowFileCommands::refreshActivePane()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->refresh();
}

void MainWindowFileCommands::reportLaunchFailure(const QString &message, const QString &context)
{
    ErrorAlertHelper::shared().handleError(unexpectedError(message), context, window());
}

// Applications

std::optional<QStringList> MainWindowFileCommands::commandLineOpeningTogether(const QString &application,
                                                                            const QList<QUrl> &urls, QString *error)
{
    // A path that is no desktop entry is taken as the program itself. "/usr/bin/tool" with /a.txt
    // and /b.txt becomes the list "/usr/bin/tool", "/a.txt", "/b.txt". URLs that aren't local are
    // passed as their text.
    if (!application.endsWith(QLatin1String(".desktop"))) {
        QStringList command{application};
        for (const QUrl &url : urls)
            command << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        return command;
    }
    const std::optional<DesktopEntry> entry = DesktopEntry::parseFile(application, error);
    // The reason is left in `error` for the caller to show.
    if (!entry)
        return std::nullopt;
    const auto commands = entry->commandLines(urls, error);
    if (!commands || commands->isEmpty())
        return std::nullopt;
    // A single command already takes all the files. Without files there is nothing to join, so the
    // first command is the answer; openTerminal calls it this way.
    if (commands->size() == 1 || urls.isEmpty())
        return commands->first();
    // An entry that takes one file at a time: its command for the first file, the others after.
    const auto first = entry->commandLines({urls.first()}, error);
    if (!first || first->isEmpty())
        return std::nullopt;
    // The remaining files go behind the entry's own arguments. With /a, /b and /c and an entry
    // that yields "tool /a", "tool /b" and "tool /c", the result is the one command "tool /a /b
    // /c", so that one process sees them together.
    QStringList command = first->first();
    for (qsizetype i = 1; i < urls.size(); ++i)
        command << (urls[i].isLocalFile() ? urls[i].toLocalFile() : urls[i].toString());
    return command;
}

// Opens the files with the user's preferred application of that kind. The whole list goes into one
// launch, and only the fallback handles the files one by one.
void MainWindowFileCommands::openWithTool(ExternalTool tool, const QList<QUrl> &urls, const QString &context)
{
    if (urls.isEmpty())
        return;
    const std::optional<ExternalApp> app = ExternalToolsManager::shared().preferredApp(tool);
    // Without a preferred application each file goes to urlOpener, which by default lets the
    // desktop pick the program.
    if (!app) {
        for (const QUrl &url : urls)
            urlOpener(url);
        return;
    }
    QString error;
    if (!DesktopApplications::launchPath(app->path, urls, {}, &error))
        reportLaunchFailure(error, context);
}

// Commands on the selection

void MainWindowFileCommands::editFile()
{
    openWithTool(ExternalTool::textEditor, FileItem::urls(selection()), QStringLiteral("Edit"));
}

void MainWindowFileCommands::compareFiles()
{
    const QList<FileItem> items = selection();
    // Checked before the tool is looked up, so a wrong selection is reported even when no diff
    // tool is available.
    if (items.size() != 2) {
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("Select Exactly Two Files");
        alert.message = QStringLiteral("Please select exactly two files to compare.");
        alert.buttons = {QStringLiteral("OK")};
        AlertPresenter::shared().present(alert, {});
        return;
    }
    // The stored diff tool, else the first installed one of the known tools.
    const std::optional<ExternalApp> app = ExternalToolsManager::shared().preferredApp(ExternalTool::diffTool);
    if (!app) {
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("No Diff Tool Available");
        alert.message = QStringLiteral("Please configure a diff tool in Preferences.");
        alert.buttons = {QStringLiteral("OK")};
        AlertPresenter::shared().present(alert, {});
        return;
    }
    QString error;
    // Both files must reach one process, or there would be nothing to compare. That is why the
    // command line is built here and not left to launchPath as in openWithTool.
    const std::optional<QStringList> command = commandLineOpeningTogether(app->path, FileItem::urls(items), &error);
    if (!command || command->isEmpty()) {
        reportLaunchFailure(error, QStringLiteral("Compare"));
        return;
    }
    QStringList arguments = *command;
    // The first element is the program and the rest are its arguments: "tool", "/a", "/b" starts
    // "tool" with "/a" and "/b". takeFirst needs a non-empty list, which the check above ensures.
    const QString program = arguments.takeFirst();
    if (!programStarter(program, arguments))
        reportLaunchFailure(QStringLiteral("\"%1\" could not be started").arg(app->name), QStringLiteral("Compare"));
}

// Repeats the option before each file: /a and /b give "--attach /a --attach /b".
QStringList MainWindowFileCommands::emailArguments(const QList<QUrl> &files)
{
    QStringList arguments;
    for (const QUrl &file : files)
        arguments << QStringLiteral("--attach") << file.toLocalFile();
    return arguments;
}

// The actions capture copies of the items, the paths and the two function members, not `this`, so
// triggering them doesn't rely on this object.
void MainWindowFileCommands::fillShareMenu(QMenu &menu, const QList<QUrl> &items)
{
    // Starts false for an empty list, which would otherwise count as "all are files" and could
    // enable the mail item.
    bool allFiles = !items.isEmpty();
    QStringList paths;
    for (const QUrl &item : items) {
        paths << item.toLocalFile();
        allFiles = allFiles && QFileInfo(item.toLocalFile()).isFile();
    }
    QAction *email = menu.addAction(shareByEmailTitle);
    // Mail programs take files as attachments, never folders.
    email->setEnabled(allFiles && !DesktopApplications::findExecutable(QStringLiteral("xdg-email")).isEmpty());
    const auto starter = programStarter;
    QObject::connect(email, &QAction::triggered, email, [starter, items] {
        starter(QStringLiteral("xdg-email"), emailArguments(items));
    });
    // One item keeps the singular title; any other number gets an "s" added to it.
    QAction *copy = menu.addAction(items.size() == 1 ? copyPathsTitle : copyPathsTitle + QLatin1Char('s'));
    QObject::connect(copy, &QAction::triggered, copy, [paths] {
        QApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
    });
    QAction *reveal = menu.addAction(revealTitle);
    const auto show = revealer;
    QObject::connect(reveal, &QAction::triggered, reveal, [show, items] { show(items); });
}

// Builds the share menu for the selection and shows it at a screen position. Does nothing when no
// item is selected or no position can be found.
void MainWindowFileCommands::shareFile(QAction *sender)
{
    const QList<QUrl> items = FileItem::urls(selection());
    if (items.isEmpty())
        return;
    // Under the toolbar button that sent it, else in the middle of the window.
    std::optional<QPoint> position;
    if (sender) {
        // An action can sit in several widgets at once. Menus are passed over, as are hidden
        // widgets, whose position would mean nothing to the user.
        for (QObject *owner : sender->associatedObjects()) {
            auto *button = qobject_cast<QWidget *>(owner);
            if (button && !qobject_cast<QMenu *>(button) && button->isVisible()) {
                // The lower left corner of the button: for one 30 pixels high, the menu opens 30
                // pixels below its top edge.
                position = button->mapToGlobal(QPoint(0, button->height()));
                break;
            }
        }
    }
    if (!position && m_window.window() && m_window.window()->centralWidget()) {
        QWidget *content = m_window.window()->centralWidget();
        position = content->mapToGlobal(content->rect().center());
    }
    if (!position)
        return;
    // The menu lives on the stack. exec() returns only once the menu has closed, and a
    // menuPresenter must likewise be finished with it before returning.
    QMenu menu(window());
    fillShareMenu(menu, items);
    if (menuPresenter)
        menuPresenter(menu, *position);
    else
        menu.exec(*position);
}

void MainWindowFileCommands::getInfo()
{
    const QList<FileItem> items = selection();
    // With nothing selected, the command describes the folder being shown; otherwise each selected
    // item gets a window of its own.
    if (items.isEmpty()) {
        if (const std::optional<QUrl> folder = currentFolder())
            FileInfoView::showInfoWindow(*folder, window());
        return;
    }
    for (const FileItem &item : items)
        FileInfoView::showInfoWindow(item.url(), window());
}

void MainWindowFileCommands::compressFiles()
{
    // The pane's own sheet: it refreshes the pane once the archive is written.
    if (PaneViewController *pane = activeLocalPane())
        pane->fileCommands().handleCompressFiles();
}

void MainWindowFileCommands::openSelectedFile()
{
    // The items are opened one at a time through urlOpener, so they may end up in different
    // programs.
    for (const FileItem &item : selection())
        urlOpener(item.url());
}

void MainWindowFileCommands::openSelectedFileWith()
{
    // Each selected item gets its own chooser. The default one is non-modal and returns at once,
    // so with three items three panels are open together and can be answered in any order.
    for (const FileItem &item : selection()) {
        const QUrl url = item.url();
        // The answer may come after the window is gone. `this` belongs to the controller, so the
        // callback tests the guard before using any member.
        QPointer<MainWindowController> guard(&m_window);
        applicationChooser(window(), QStringLiteral("Open With"),
                           QStringLiteral("Choose an application to open \"%1\"").arg(item.name),
                           [this, guard, url](const std::optional<QString> &application) {
                               if (!guard || !application)
                                   return;
                               QString error;
                               if (!DesktopApplications::launchPath(*application, {url}, {}, &error))
                                   reportLaunchFailure(error, QStringLiteral("Open With"));
                           });
    }
}

void MainWindowFileCommands::moveToTrash()
{
    PaneViewController *pane = activeLocalPane();
    const QList<FileItem> items = selection();
    if (!pane || items.isEmpty())
        return;
    // Item by item: one that cannot go does not keep the others.
    for (const FileItem &item : items) {
        // The try block stands inside the loop, so a failure is reported for its own item and the
        // loop goes on with the next one.
        try {
            pane->fileOperationsManager().deleteItems({item.url()}, false);
        } catch (const PlatformError &error) {
            ErrorAlertHelper::shared().handleFileOperationError(error, trashOperation, item.url(), std::nullopt,
                                                                window());
        }
    }
    // Once, after the loop, and also when some items failed, since others may have gone.
    refreshActivePane();
}

void MainWindowFileCommands::renameFile()
{
    if (PaneViewController *pane = activeLocalPane())
        pane->fileCommands().handleRename();
}

// Copy To and Move To

void MainWindowFileCommands::copyTo()
{
    chooseDestinationAndTransfer(false);
}

void MainWindowFileCommands::moveTo()
{
    chooseDestinationAndTransfer(true);
}

// The items are fixed before the panel opens, so changing the selection while it is open doesn't
// change what is transferred.
void MainWindowFileCommands::chooseDestinationAndTransfer(bool move)
{
    const QList<QUrl> items = FileItem::urls(selection());
    if (items.isEmpty())
        return;
    QPointer<MainWindowController> guard(&m_window);
    folderChooser(window(), move ? QStringLiteral("Move To") : QStringLiteral("Copy To"),
                  QStringLiteral("Choose a destination folder"),
                  [this, guard, items, move](const std::optional<QUrl> &folder) {
                      if (!guard || !folder)
                          return;
                      // An item moved to the folder it is in stays as it is, not renamed beside itself.
                      QList<QUrl> moving = items;
                      // Copies skip this step, so copying into an item's own folder still reaches
                      // the manager. Moving /a/x and /b/y to /a leaves only /b/y to move.
                      if (move) {
                          // Canonical paths see through symbolic links, so a folder reached by two
                          // routes counts as one. A path that doesn't exist gives an empty string;
                          // without the emptiness test below, two such paths would compare equal
                          // and the item would be dropped unnoticed.
                          const QString target = QFileInfo(folder->toLocalFile()).canonicalFilePath();
                          moving.removeIf([&target](const QUrl &item) {
                              return !target.isEmpty()
                                  && QFileInfo(QFileInfo(item.toLocalFile()).absolutePath()).canonicalFilePath() == target;
                          });
                      }
                      // When each item is already in the chosen folder, no transfer is started and
                      // no message shown.
                      if (!moving.isEmpty())
                          transfer(moving, *folder, move);
                  });
}

// Runs the transfer on a worker thread, so the window stays usable, and comes back to the main
// thread to report the outcome. The worker itself uses only its own copies of the items,
// destination and flag, plus the manager.
void MainWindowFileCommands::transfer(const QList<QUrl> &items, const QUrl &destination, bool move)
{
    // A manager of its own, whose progress sheet sits on this window.
    auto manager = std::make_shared<FileOperationsManager>();
    manager->setParentWindow(window());
    if (onTransferProgress)
        manager->setOnProgress(onTransferProgress);
    QPointer<MainWindowController> guard(&m_window);
    // `mutable` lets the manager be moved out of this callback below. A const capture would only
    // be copied, leaving the worker a reference that might be the last one released, and the
    // manager would then be destroyed off the main thread.
    QThreadPool::globalInstance()->start([this, guard, manager, items, destination, move]() mutable {
        // The failure is kept as a value, because it has to travel from the worker to the callback
        // on the main thread.
        std::optional<PlatformError> failure = PlatformError::capture([&] {
            if (move)
                manager->moveItems(items, destination);
            else
                manager->copyItems(items, destination);
        });
        // The manager goes on the main thread, where its sheet lives.
        MainThread::post([this, guard, manager = std::move(manager), destination, move, failure] {
            // A failure is reported even if the window has closed meanwhile, then without a parent
            // window. Only the refresh needs the window to exist.
            if (failure) {
                ErrorAlertHelper::shared().handleFileOperationError(*failure, move ? moveOperation : copyOperation,
                                                                    std::nullopt, destination,
                                                                    guard ? guard->window() : nullptr);
                return;
            }
            if (guard)
                refreshActivePane();
        });
    });
}

// New folder and new file

void MainWindowFileCommands::newFolder()
{
    askForNewItem(true);
}

void MainWindowFileCommands::newFile()
{
    askForNewItem(false);
}

void MainWindowFileCommands::askForNewItem(bool folder)
{
    // Checked first so that no name is asked for when there is no local folder to create in.
    if (!currentFolder())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = folder ? QStringLiteral("New Folder") : QStringLiteral("New File");
    alert.message = folder ? QStringLiteral("Enter a name for the new folder:")
                           : QStringLiteral("Enter a name for the new file:");
    alert.textField = QString();
    // Shows the name that is used when the field is left blank.
    alert.placeholder = folder ? defaultFolderName : defaultFileName;
    alert.buttons = {QStringLiteral("Create"), QStringLiteral("Cancel")};
    QPointer<MainWindowController> guard(&m_window);
    // The folder isn't captured: createNewItem reads it again, so the item is created in the
    // folder shown when the user answers.
    AlertPresenter::shared().present(alert, [this, guard, folder](const AlertPresenter::Response &response) {
        // Index 0 is "Create", by the order of `buttons` above. Changing that order means changing
        // this test.
        if (!guard || response.buttonIndex != 0)
            return;
        // Outer spaces are dropped: "  notes.txt " becomes "notes.txt", and a name of spaces alone
        // falls back to the default.
        const QString name = response.text.trimmed();
        createNewItem(name.isEmpty() ? (folder ? defaultFolderName : defaultFileName) : name, folder);
    });
}

void MainWindowFileCommands::createNewItem(const QString &name, bool folder)
{
    const std::optional<QUrl> directory = currentFolder();
    if (!directory)
        return;
    // cleanPath drops a trailing slash, so "/docs/" and "notes.txt" give "/docs/notes.txt". The
    // URL names the item in an error report and is what the editor opens.
    const QUrl created = QUrl::fromLocalFile(QDir::cleanPath(directory->toLocalFile()) + QLatin1Char('/') + name);
    // Never replaces an item already there.
    if (const std::optional<PlatformError> error = PaneFileCommands::createItemIn(*directory, name, folder)) {
        ErrorAlertHelper::shared().handleFileOperationError(
            *error, folder ? createFolderOperation : createFileOperation, created, std::nullopt, window());
        return;
    }
    refreshActivePane();
    // Only a new file is opened for editing, and only after creation succeeded, so the editor
    // finds it on disk.
    if (!folder)
        openWithTool(ExternalTool::textEditor, {created}, QStringLiteral("Edit"));
}

// Folder and server

void MainWindowFileCommands::openTerminal()
{
    const std::optional<QUrl> folder = currentFolder();
    if (!folder)
        return;
    const std::optional<ExternalApp> terminal = ExternalToolsManager::shared().preferredApp(ExternalTool::terminal);
    // Without a preferred terminal the choice is left to TerminalManager.
    if (!terminal) {
        TerminalManager::shared().openTerminal(*folder);
        return;
    }
    const QString path = folder->toLocalFile();
    QString error;
    // Called without files: only the terminal's own command is wanted, and the folder is added
    // afterwards.
    std::optional<QStringList> command = commandLineOpeningTogether(terminal->path, {}, &error);
    if (!command || command->isEmpty()) {
        reportLaunchFailure(error, QStringLiteral("Open terminal"));
        return;
    }
    QStringList arguments = *command;
    const QString program = arguments.takeFirst();
    // Appended after whatever arguments the terminal's desktop entry already has.
    arguments << ExternalToolsManager::terminalArguments(*terminal, path);
    // The folder is also given as the working directory. programStarter takes only a program and
    // its arguments, so it can't be used here.
    if (DetachedProcess::start(program, arguments, path) != DetachedProcess::Outcome::Started)
        reportLaunchFailure(QStringLiteral("\"%1\" could not be started").arg(terminal->name),
                            QStringLiteral("Open terminal"));
}

std::optional<QUrl> MainWindowFileCommands::serverURL(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // A server address names its server.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void MainWindowFileCommands::connectServer()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Connect to Server");
    alert.message = QStringLiteral("Enter the server address:");
    alert.textField = QString();
    alert.placeholder = QStringLiteral("sftp://user@server/path");
    alert.buttons = {QStringLiteral("Connect"), QStringLiteral("Cancel")};
    QPointer<MainWindowController> guard(&m_window);
    AlertPresenter::shared().present(alert, [this, guard](const AlertPresenter::Response &response) {
        // Index 0 is "Connect"; any other answer leaves things as they are.
        if (guard && response.buttonIndex == 0)
            openServerAddress(response.text);
    });
}

// Sends an address on by its kind: SFTP to this window's own commands, any other valid one to
// urlOpener. Blank text is ignored silently, while text that serverURL refuses brings up an error.
void MainWindowFileCommands::openServerAddress(const QString &text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return;
    if (const std::optional<QUrl> url = serverURL(address)) {
        // SFTP servers are this program's own; the desktop mounts or browses the rest (GIO
        // through xdg-open).
        if (MainWindowSFTPCommands::isSFTPAddress(*url)) {
            m_window.sftpCommands().connectToAddress(*url);
            return;
        }
        urlOpener(*url);
        return;
    }
    const PlatformError error = PlatformError::generic(
        PlatformError::NetworkDomain, -1000, QStringLiteral("Please enter a valid server address (e.g., smb://server/share)"));
    ErrorAlertHelper::shared().handleError(error, QStringLiteral("Connect to server"), window());
}
