#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/Progress.h"
#include "platform/PlatformError.h"
#include "settings/ExternalTool.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class MainWindowController;
class PaneViewController;
class QAction;
class QMenu;
class QWidget;

// The main window's file commands: edit, compare, share, info, compress, copy to, move to,
// open, open with, trash, new folder and file, terminal and connect to server. They act on the
// selection or the folder of the window's active local pane, looked up afresh at every call;
// without one the selection is empty and there is no folder. Owned by its window. GUI thread;
// the copy or move of Copy To and Move To runs on the thread pool.
class MainWindowFileCommands
{
public:
    // Operation names of the failure reports.
    static inline const QString copyOperation = QStringLiteral("Copy");
    static inline const QString moveOperation = QStringLiteral("Move");
    static inline const QString trashOperation = QStringLiteral("Move to Trash");
    static inline const QString createFolderOperation = QStringLiteral("Create folder");
    static inline const QString createFileOperation = QStringLiteral("Create file");
    static inline const QString defaultFolderName = QStringLiteral("Untitled Folder");
    static inline const QString defaultFileName = QStringLiteral("untitled.txt");
    // The titles of the Share menu.
    static inline const QString shareByEmailTitle = QStringLiteral("Email");
    static inline const QString copyPathsTitle = QStringLiteral("Copy Path");
    static inline const QString revealTitle = QStringLiteral("Show in File Manager");

    // Called once with the chosen folder or application, or with none when the user cancels.
    using FolderChoice = std::function<void(const std::optional<QUrl> &folder)>;
    using FolderChooser = std::function<void(QWidget *parent, const QString &title, const QString &message,
                                             FolderChoice done)>;
    using ApplicationChoice = std::function<void(const std::optional<QString> &desktopFile)>;
    using ApplicationChooser = std::function<void(QWidget *parent, const QString &title, const QString &message,
                                                  ApplicationChoice done)>;

    explicit MainWindowFileCommands(MainWindowController &window);
    ~MainWindowFileCommands();

    // Registers every command with the window's action table.
    void registerActions();

    PaneViewController *activeLocalPane() const;
    QList<FileItem> selection() const;
    std::optional<QUrl> currentFolder() const;

    void editFile();
    void compareFiles();
    void shareFile(QAction *sender);
    void getInfo();
    void compressFiles();
    void copyTo();
    void moveTo();
    void openSelectedFile();
    void openSelectedFileWith();
    void moveToTrash();
    // The active pane's rename prompt for its selection.
    void renameFile();
    void newFolder();
    void newFile();
    void openTerminal();
    void connectServer();
    // What Connect to Server does with the answered address.
    void openServerAddress(const QString &text);

    // The Share menu for `items`.
    void fillShareMenu(QMenu &menu, const QList<QUrl> &items);
    // The argument list of `xdg-email` that attaches the files.
    static QStringList emailArguments(const QList<QUrl> &files);
    // The argument lists that open `urls` together with an application (a .desktop file or an
    // executable): one program gets every file, also from an entry that takes one file at a time.
    static std::optional<QStringList> commandLineOpeningTogether(const QString &application, const QList<QUrl> &urls,
                                                                 QString *error);
    // The server address as a URL with a scheme and a host; none otherwise.
    static std::optional<QUrl> serverURL(const QString &text);

    // Seams; each has a real default.
    FolderChooser folderChooser;
    ApplicationChooser applicationChooser;
    // Shows a built menu (a blocking popup unless replaced).
    std::function<void(QMenu &menu, const QPoint &globalPosition)> menuPresenter;
    // Starts a program found on PATH with an argument list; false when it cannot be started.
    std::function<bool(const QString &program, const QStringList &arguments)> programStarter;
    std::function<void(const QList<QUrl> &items)> revealer;
    // Opens a file or URL with the desktop's default handler (xdg-open).
    std::function<void(const QUrl &url)> urlOpener;
    // Sees every progress value of Copy To and Move To, on the worker thread, before the sheet does
    // (a callback: it runs inside the copy, on that thread).
    std::function<void(const Progress &)> onTransferProgress;

private:
    void chooseDestinationAndTransfer(bool move);
    void transfer(const QList<QUrl> &items, const QUrl &destination, bool move);
    void askForNewItem(bool folder);
    void createNewItem(const QString &name, bool folder);
    // Opens the files with the tool's application, else each with its default application.
    void openWithTool(ExternalTool tool, const QList<QUrl> &urls, const QString &context);
    void reportLaunchFailure(const QString &message, const QString &context);
    void refreshActivePane();
    QWidget *window() const;

    MainWindowController &m_window;
};
