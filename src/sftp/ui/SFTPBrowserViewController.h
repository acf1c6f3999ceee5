#pragma once

#include "filesystem/SelectionStats.h"
#include "panes/PaneCommandTable.h"
#include "panes/SFTPTabContent.h"
#include "sftp/SFTPConnection.h"
#include "sftp/SFTPFileItem.h"
#include "sftp/SFTPTransferProgress.h"
#include "sftp/ui/SFTPBrowserListModel.h"
#include "sftp/ui/SFTPStatusLine.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QKeyEvent;
class QMenu;
class QMimeData;
class QTableView;
class QWidget;
class SFTPBrowserDragDrop;
class SFTPBrowserListModel;
class SFTPBrowserTable;
class SFTPBrowserToolbar;
class SFTPConnectionBanner;
class SFTPDragSession;
class SFTPFileCommands;
class SFTPTransferBatch;

// The content of an SFTP pane tab: one folder of a remote server, with back and forward
// history, parent and home folder, a clickable path bar, and a status line that reports every
// outcome (alerts only ask). The browser itself lists folders, keeps the history and the
// selection and coordinates its parts, each with one job: the command table's rows
// (SFTPBrowserCommands), which the keys, menus, toolbar and context menu all read; the widgets
// (SFTPBrowserToolbar with its SFTPPathBar, SFTPConnectionBanner, SFTPBrowserTable,
// SFTPStatusLine); the commands that change the folder (SFTPFileCommands); the transfer dialogs
// (SFTPTransferDialogs); drag and drop (SFTPBrowserDragDrop); and transfers, which run as
// SFTPTransferBatch objects, the same as drops of remote entries on a local pane. The browser
// expects the shared SFTPManager to hold the connection open; a connection that was lost is
// shown with a way to connect again. Everything here runs on the GUI thread; remote work comes
// back through HandBack.
class SFTPBrowserViewController : public SFTPTabContent
{
    Q_OBJECT
public:
    using StatusTone = SFTPStatusLine::Tone;
    using SortKey = SFTPBrowserListModel::SortKey;

    explicit SFTPBrowserViewController(const SFTPConnection &connection, QObject *parent = nullptr);
    ~SFTPBrowserViewController() override;

    // Builds the view on the first call and starts loading the first folder.
    QWidget *view() override;
    std::optional<TabConnectionStatus> connectionStatus() const override { return m_connectionStatus; }
    QString currentRemotePath() const override { return m_currentRemotePath; }

    // Where the rows dragged out of the list are recorded for the local panes that take them;
    // without one no pane of this program accepts them. The session outlives the browser.
    void setDragSession(SFTPDragSession *session);

    const SFTPConnection &connection() const { return m_connection; }
    const QList<SFTPFileItem> &items() const;
    const QStringList &backHistory() const { return m_backHistory; }
    const QStringList &forwardHistory() const { return m_forwardHistory; }
    bool isLoading() const { return m_isLoading; }
    // The server's connection was lost or closed: the banner offers Reconnect, and commands that
    // need the server wait for it.
    bool isConnectionLost() const;
    // The window the browser's questions are modal on; none before the view is shown.
    QWidget *window() const;
    QString statusText() const;
    StatusTone statusTone() const;
    // Titles of the path bar: the server's name, then one per folder of the current path.
    QStringList pathItemTitles() const;
    const PaneCommandTable &commands() const { return m_commands; }

    // The status line: a failure that gives way to the folder's summary after a few seconds.
    void showError(const QString &message);
    // What a command is doing while it waits for the server.
    void showProgressMessage(const QString &message);
    // The outcome of a command that changed the folder shown: the folder is listed again, then
    // the outcome is shown (the summary of the listing does not take its place); one that names
    // failures stays until the next message, others give way to the summary after a few seconds.
    // The future finishes once the outcome is shown.
    QFuture<void> reloadAndShowOutcome(const QString &text, StatusTone tone, bool stays);
    void logError(const QString &message) const;

    // Navigation. A newer request replaces one still waiting for its listing. Back and forward
    // move the history entry only once the listing of the target succeeded.
    QFuture<void> loadDirectory(const QString &path, bool addToHistory);
    void goBack();
    void goForward();
    void goUp();
    void goHome();
    void refresh();
    void pathItemClicked(int index);
    void rowActivated(int row);
    void openCurrentRow();
    void selectEdgeRow(bool first);
    void selectAllRows();

    // Selection and menus.
    QList<SFTPFileItem> selectedItems() const;
    void selectRows(const QList<int> &rows);
    // The context menu for a click on `clickedRow` (-1 below the rows); may change the selection.
    std::unique_ptr<QMenu> buildContextMenu(int clickedRow);

    // The order of the rows (see SFTPBrowserListModel::sortItems), kept for the next listings
    // of the tab; the sort runs off the GUI thread.
    QFuture<void> sortBy(SortKey key, Qt::SortOrder order);
    SortKey sortKey() const { return m_sortKey; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // File commands (see SFTPFileCommands).
    SFTPFileCommands &fileCommands() const { return *m_fileCommands; }
    void createNewFolder();
    void deleteSelectedItems();
    void renameSelectedItem();
    QFuture<void> createFolder(const QString &typedName);
    QFuture<void> deleteItems(const QList<SFTPFileItem> &entries);
    QFuture<void> renameTo(const SFTPFileItem &item, const QString &typedName);
    // The transfer dialogs (see SFTPTransferDialogs).
    void showUploadDialog();
    void showUploadFolderDialog();
    void downloadSelectedItems();
    // The selected entries on the clipboard; a local pane's Paste downloads them.
    void copySelectionToClipboard();

    // Menu commands answered while the keyboard focus is in the browser: the rows of the
    // command table ("paste:" uploads the files on the clipboard into the folder shown,
    // "moveToTrash:" deletes the selection after asking, as a server has no Trash).
    bool respondsToAction(const QByteArray &action) const;
    void performAction(const QByteArray &action, QAction *sender);
    QFuture<void> pasteFiles();
    // "PaneClicked" with the browser as sender: its pane becomes the active one.
    void postPaneClicked();

    // Transfer batches (see SFTPTransferBatch); the future finishes when the batch has ended.
    QFuture<void> uploadItems(const QList<QUrl> &localUrls, const QString &remoteFolder);
    QFuture<void> downloadItems(const QList<SFTPFileItem> &entries, const QUrl &localFolder);
    // Whether a listing, a transfer or a file command is under way, and the Cancel that stops
    // all of it now.
    bool hasRunningWork() const;
    bool hasRunningTransfers() const;
    int runningTransferCount() const;
    void cancelRunningWork();
    // Reconnects a lost connection (with the usual login questions) and lists the folder again.
    void reconnect();

    // Drag and drop (see SFTPBrowserDragDrop).
    std::unique_ptr<QMimeData> dragMimeData(const QList<int> &rows) const;
    std::unique_ptr<QMimeData> beginDrag();
    void endDrag(Qt::DropAction result);
    Qt::DropAction validateDrop(const QMimeData *mime, int row) const;
    bool acceptDrop(const QMimeData *mime, int row);

    static QString joinRemotePath(const QString &folder, const QString &name);
    static QString parentRemotePath(const QString &path);

signals:
    // After each completed listing, with the remote folder shown.
    void remotePathChanged(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildView();
    QTableView *buildTable();
    void loadInitialDirectory();
    // `onListed` is this one load's next step, run once its listing is shown.
    QFuture<void> loadDirectory(const QString &path, bool addToHistory, std::function<void(const QString &)> onListed);
    void showListing(const QString &path, bool addToHistory, const std::function<void(const QString &)> &onListed,
                     QList<SFTPFileItem> sorted);
    void showFirstRows(int serial, QList<SFTPFileItem> rows);
    void stopLoading(const QString &message, StatusTone tone);
    // Stops the listing under way on the server and drops its answer when it comes; the number
    // a newer listing goes by.
    int abandonLoading();
    void navigateHistory(bool back);
    void updateUI();
    void setRows(QList<SFTPFileItem> items);
    void updateCommandStates();
    void selectionDidChange();
    void showLoading();
    void setStatus(const QString &text, std::optional<StatusTone> tone = std::nullopt);
    void fadeOutStatus();
    void updateConnectionStatus();
    void updateConnectionBanner();
    void updateActivity();
    QFuture<void> runBatch(SFTPTransferBatch *batch, bool reloadAfter);

    const SFTPConnection m_connection;
    QString m_currentRemotePath = QStringLiteral("/");
    QStringList m_backHistory;
    QStringList m_forwardHistory;
    SFTPBrowserListModel *m_model = nullptr;
    int m_namelessEntries = 0; // left out of the rows shown
    bool m_isLoading = false;
    // The rows of the folder shown while a long listing of another one shows its first rows.
    std::optional<QList<SFTPFileItem>> m_rowsShownBefore;
    int m_loadSerial = 0;
    SFTPCancelFlag m_loadCancel; // stops the listing under way
    int m_sortSerial = 0;
    SortKey m_sortKey = SortKey::name;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    TabConnectionStatus m_connectionStatus = TabConnectionStatus::disconnected();
    PaneCommandTable m_commands;
    QList<QPointer<SFTPTransferBatch>> m_batches;
    SFTPFileCommands *m_fileCommands = nullptr;
    SFTPBrowserDragDrop *m_dragDrop = nullptr;

    QPointer<QWidget> m_view;
    SFTPBrowserToolbar *m_toolbar = nullptr;
    SFTPConnectionBanner *m_banner = nullptr;
    SFTPBrowserTable *m_tableView = nullptr;
    SFTPStatusLine *m_statusLine = nullptr;
};
