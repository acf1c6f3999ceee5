#pragma once

#include "filesystem/SelectionStats.h"
#include "panes/PaneCommandTable.h"
#include "panes/SFTPTabContent.h"
#include "sftp/SFTPConnection.h"
#include "sftp/SFTPFileItem.h"
#include "sftp/SFTPTransferProgress.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;
class QHBoxLayout;
class SFTPBrowserListModel;
class SFTPDragSession;
class SFTPTransferBatch;

// The content of an SFTP pane tab: one folder of a remote server, with back and forward
// history, parent and home folder, a clickable path bar, and a status line that reports every
// outcome (alerts only ask). Its commands are rows of a command table (SFTPBrowserCommands);
// transfers run as SFTPTransferBatch objects, the same as drops of remote entries on a local
// pane. The browser expects the shared SFTPManager to hold the connection open; a connection
// that was lost is shown with a way to connect again. Everything here runs on the GUI thread;
// remote work comes back through HandBack.
class SFTPBrowserViewController : public QObject, public SFTPTabContent
{
    Q_OBJECT
public:
    enum class StatusTone { secondary, failure, success, partial };

    explicit SFTPBrowserViewController(const SFTPConnection &connection, QObject *parent = nullptr);
    ~SFTPBrowserViewController() override;

    // Builds the view on the first call and starts loading the first folder.
    QWidget *view() override;
    std::optional<TabConnectionStatus> connectionStatus() const override { return m_connectionStatus; }
    QString currentRemotePath() const override { return m_currentRemotePath; }

    std::function<void(const QString &)> onPathChanged;

    // Where the rows dragged out of the list are recorded for the local panes that take them;
    // without one no pane of this program accepts them. The session outlives the browser.
    void setDragSession(SFTPDragSession *session) { m_dragSession = session; }

    const SFTPConnection &connection() const { return m_connection; }
    const QList<SFTPFileItem> &items() const;
    const QStringList &backHistory() const { return m_backHistory; }
    const QStringList &forwardHistory() const { return m_forwardHistory; }
    bool isLoading() const { return m_isLoading; }
    QString statusText() const;
    StatusTone statusTone() const { return m_statusTone; }
    // Titles of the path bar: the server's name, then one per folder of the current path.
    QStringList pathItemTitles() const;
    const PaneCommandTable &commands() const { return m_commands; }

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
    static QString permissionsString(quint32 mode);

    // The order of the rows: folders first, then by the key (names in natural order, as the
    // file manager sorts them); kept for the next listings of the tab. The sort runs off the
    // GUI thread with each row's key made once.
    enum class SortKey { name, size, modified };
    QFuture<void> sortBy(SortKey key, Qt::SortOrder order);
    SortKey sortKey() const { return m_sortKey; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    static void sortItems(QList<SFTPFileItem> &items, SortKey key, Qt::SortOrder order);
    static QString folderSummary(const QList<SFTPFileItem> &items);

    // File commands: the prompting entry points, then the remote work they start.
    void createNewFolder();
    void deleteSelectedItems();
    void renameSelectedItem();
    void renameItem(const SFTPFileItem &item);
    void showUploadDialog();
    void showUploadFolderDialog();
    void downloadSelectedItems();
    QFuture<void> createFolder(const QString &typedName);
    QFuture<void> deleteItems(const QList<SFTPFileItem> &entries);
    QFuture<void> renameTo(const SFTPFileItem &item, const QString &typedName);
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
    // Whether a listing or a transfer is under way, and the Cancel that stops all of it now.
    bool hasRunningWork() const;
    bool hasRunningTransfers() const;
    int runningTransferCount() const;
    void cancelRunningWork();
    // Reconnects a lost connection (with the usual login questions) and lists the folder again.
    void reconnect();

    // Drag and drop: rows leave as one "com.velmora.sftp-file" payload; local files dropped on
    // the list upload into the folder shown, or into the folder row they are dropped on.
    std::unique_ptr<QMimeData> dragMimeData(const QList<int> &rows) const;
    // The two halves of a drag of the selected rows around the platform's drag loop: the data
    // to drag (recorded in the drag session), and the end with the operation the drop took.
    std::unique_ptr<QMimeData> beginDrag();
    void endDrag(Qt::DropAction result);
    Qt::DropAction validateDrop(const QMimeData *mime, int row) const;
    bool acceptDrop(const QMimeData *mime, int row);

    static QString joinRemotePath(const QString &folder, const QString &name);
    static QString parentRemotePath(const QString &path);
    static int progressPercent(const SFTPTransferProgress &progress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool handleKey(const QKeyEvent &key);

private:
    void buildView();
    QToolButton *makeToolbarButton(const QString &iconName, const QString &toolTip, const QByteArray &action);
    void loadInitialDirectory();
    QFuture<void> loadDirectory(const QString &path, bool addToHistory, std::function<void(const QString &)> onListed);
    void showListing(const QString &path, bool addToHistory, const std::function<void(const QString &)> &onListed,
                     QList<SFTPFileItem> sorted);
    void showFirstRows(int serial, QList<SFTPFileItem> rows);
    void restoreRowsShownBefore();
    void navigateHistory(bool back);
    void updateUI();
    void setRows(QList<SFTPFileItem> items);
    void updatePathControl();
    void fitPathItems();
    void updateCommandStates();
    void updateSortIndicator();
    void updateStatusLabel();
    void selectionDidChange();
    void showLoading();
    void hideLoading();
    void showError(const QString &message);
    void setStatus(const QString &text, std::optional<StatusTone> tone = std::nullopt);
    void scheduleStatusReset();
    void updateConnectionStatus();
    void updateConnectionBanner();
    void updateActivity();
    QFuture<void> runBatch(SFTPTransferBatch *batch, bool reloadAfter);
    void runDeleteStep(const std::shared_ptr<struct DeleteRun> &run);
    void logError(const QString &message) const;
    void startDrag();
    static QList<QUrl> droppedFileUrls(const QMimeData *mime);

    const SFTPConnection m_connection;
    SFTPDragSession *m_dragSession = nullptr;
    QString m_currentRemotePath = QStringLiteral("/");
    QStringList m_backHistory;
    QStringList m_forwardHistory;
    SFTPBrowserListModel *m_model = nullptr;
    bool m_isLoading = false;
    // The rows of the folder shown while a long listing of another one shows its first rows.
    std::optional<QList<SFTPFileItem>> m_rowsShownBefore;
    int m_loadSerial = 0;
    int m_sortSerial = 0;
    SortKey m_sortKey = SortKey::name;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    TabConnectionStatus m_connectionStatus = TabConnectionStatus::disconnected();
    StatusTone m_statusTone = StatusTone::secondary;
    int m_statusSerial = 0;
    PaneCommandTable m_commands;
    QList<QPointer<SFTPTransferBatch>> m_batches;

    QPointer<QWidget> m_view;
    QList<std::pair<QToolButton *, QByteArray>> m_toolbarButtons;
    QWidget *m_pathControl = nullptr;
    QHBoxLayout *m_pathLayout = nullptr;
    QTableView *m_tableView = nullptr;
    QProgressBar *m_loadingIndicator = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_transferProgress = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPoint m_pressPosition;
    bool m_pressOnRow = false;
};
