#include "sftp/ui/SFTPBrowserViewController.h"

#include "platform/FileClipboard.h"
#include "platform/HandBack.h"
#include "platform/NotificationHub.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPManager.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/ui/ClickableSFTPContainerView.h"
#include "sftp/ui/SFTPBrowserCommands.h"
#include "sftp/ui/SFTPBrowserDragDrop.h"
#include "sftp/ui/SFTPBrowserFutures.h"
#include "sftp/ui/SFTPBrowserTable.h"
#include "sftp/ui/SFTPBrowserToolbar.h"
#include "sftp/ui/SFTPConnectProcedure.h"
#include "sftp/ui/SFTPConnectionBanner.h"
#include "sftp/ui/SFTPFileCommands.h"
#include "sftp/ui/SFTPPaneDropHandler.h"
#include "sftp/ui/SFTPPathBar.h"
#include "sftp/ui/SFTPTransferBatch.h"
#include "sftp/ui/SFTPTransferDialogs.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QVBoxLayout>

#include <QtNumeric>

#include <algorithm>
#include <limits>

namespace {

const QString logSubsystem = QStringLiteral("com.velmora.app");
const QString logChannel = QStringLiteral("SFTPBrowser");

using SFTPBrowserFutures::Finisher;
using SFTPBrowserFutures::whenDone;

TabConnectionStatus tabStatus(const SFTPConnectionState &state)
{
    switch (state.kind()) {
    case SFTPConnectionState::Case::connected:
        return TabConnectionStatus::connected();
    case SFTPConnectionState::Case::connecting:
        return TabConnectionStatus::connecting();
    case SFTPConnectionState::Case::error:
        return TabConnectionStatus::error(state.message());
    case SFTPConnectionState::Case::disconnected:
        break;
    }
    return TabConnectionStatus::disconnected();
}

QStringList pathComponents(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

SFTPBrowserViewController::SFTPBrowserViewController(const SFTPConnection &connection, QObject *parent)
    : SFTPTabContent(parent)
    , m_connection(connection)
    , m_model(new SFTPBrowserListModel(this))
    , m_fileCommands(new SFTPFileCommands(*this))
    , m_dragDrop(new SFTPBrowserDragDrop(*this))
{
    m_commands.add(SFTPBrowserCommands::rows(*this));
    connect(m_fileCommands, &SFTPFileCommands::activityChanged, this, &SFTPBrowserViewController::updateActivity);
}

SFTPBrowserViewController::~SFTPBrowserViewController()
{
    // A listing and the transfers of a closed tab stop; the connection itself is the tab host's
    // to close (and may serve other tabs, which a listing without end would keep waiting).
    if (m_loadCancel)
        m_loadCancel->store(true);
    for (const QPointer<SFTPTransferBatch> &batch : std::as_const(m_batches)) {
        if (batch)
            batch->cancel();
    }
    delete m_view.data();
}

void SFTPBrowserViewController::setDragSession(SFTPDragSession *session)
{
    m_dragDrop->setDragSession(session);
}

const QList<SFTPFileItem> &SFTPBrowserViewController::items() const
{
    return m_model->items();
}

QWidget *SFTPBrowserViewController::window() const
{
    return m_view ? m_view->window() : nullptr;
}

QWidget *SFTPBrowserViewController::view()
{
    if (!m_view) {
        buildView();
        NotificationHub::shared().observe(SFTPManager::stateChangedNotification, this,
                                          [this](const NotificationHub::Notification &note) {
                                              const QVariant id = note.userInfo.value(QStringLiteral("connectionId"));
                                              if (id.canConvert<QUuid>() && id.value<QUuid>() == m_connection.id)
                                                  updateConnectionStatus();
                                          });
        updateConnectionStatus();
        loadInitialDirectory();
    }
    return m_view;
}

void SFTPBrowserViewController::buildView()
{
    auto *root = new ClickableSFTPContainerView;
    root->sftpBrowserViewController = this;
    root->setObjectName(QStringLiteral("sftpBrowser"));
    root->resize(700, 500);
    m_view = root;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);

    m_toolbar = new SFTPBrowserToolbar(m_commands);
    connect(m_toolbar->pathBar(), &SFTPPathBar::itemClicked, this, &SFTPBrowserViewController::pathItemClicked);
    layout->addWidget(m_toolbar);

    m_banner = new SFTPConnectionBanner;
    connect(m_banner, &SFTPConnectionBanner::reconnectClicked, this, &SFTPBrowserViewController::reconnect);
    m_banner->hide();
    layout->addWidget(m_banner);

    layout->addWidget(buildTable(), 1);

    m_statusLine = new SFTPStatusLine;
    connect(m_statusLine, &SFTPStatusLine::cancelClicked, this, [this] { m_commands.perform("cancelOperation:"); });
    layout->addWidget(m_statusLine);
    m_toolbar->pathBar()->setTitles(pathItemTitles());
    updateCommandStates();
}

QTableView *SFTPBrowserViewController::buildTable()
{
    m_tableView = new SFTPBrowserTable(m_model);
    m_tableView->showSortOrder(m_sortKey, m_sortOrder);
    connect(m_tableView, &SFTPBrowserTable::sortRequested, this, &SFTPBrowserViewController::sortBy);
    connect(m_tableView, &SFTPBrowserTable::contextMenuRequestedFor, this, [this](int row, const QPoint &globalPosition) {
        QMenu *shown = buildContextMenu(row).release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(globalPosition);
    });
    connect(m_tableView, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { rowActivated(index.row()); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SFTPBrowserViewController::selectionDidChange);
    m_dragDrop->attach(m_tableView);
    m_tableView->installEventFilter(this);
    return m_tableView;
}

QString SFTPBrowserViewController::statusText() const
{
    return m_statusLine ? m_statusLine->text() : QString();
}

SFTPBrowserViewController::StatusTone SFTPBrowserViewController::statusTone() const
{
    return m_statusLine ? m_statusLine->tone() : StatusTone::secondary;
}

QStringList SFTPBrowserViewController::pathItemTitles() const
{
    QStringList titles{m_connection.name};
    for (const QString &component : pathComponents(m_currentRemotePath))
        titles << SFTPRemoteName::display(component);
    return titles;
}

// Loading

void SFTPBrowserViewController::loadInitialDirectory()
{
    if (m_connection.defaultPath && !m_connection.defaultPath->isEmpty()) {
        loadDirectory(*m_connection.defaultPath, false);
        return;
    }
    whenDone(this, SFTPManager::shared().homeDirectory(m_connection.id), [this](const SFTPResult<QString> &home) {
        loadDirectory(home.ok() ? home.value() : QStringLiteral("/"), false);
    });
}

QFuture<void> SFTPBrowserViewController::loadDirectory(const QString &path, bool addToHistory)
{
    return loadDirectory(path, addToHistory, {});
}

int SFTPBrowserViewController::abandonLoading()
{
    if (m_loadCancel)
        m_loadCancel->store(true);
    return ++m_loadSerial;
}

QFuture<void> SFTPBrowserViewController::loadDirectory(const QString &path, bool addToHistory,
                                                       std::function<void(const QString &)> onListed)
{
    // A newer request takes over: the older listing stops, and its answer is dropped.
    const int serial = abandonLoading();
    m_loadCancel = makeCancelFlag();
    showLoading();
    auto loaded = SFTPBrowserFutures::started();
    const SortKey key = m_sortKey;
    const Qt::SortOrder order = m_sortOrder;
    // A long listing of another folder shows its first rows while the rest are on their way.
    const QPointer<QObject> guard(this);
    SFTPFirstRowsHandler firstRows;
    if (path != m_currentRemotePath) {
        firstRows = [guard, serial](const QList<SFTPFileItem> &rows) {
            HandBack::post(guard, [guard, serial, rows]() mutable {
                if (auto *browser = qobject_cast<SFTPBrowserViewController *>(guard.data()))
                    browser->showFirstRows(serial, std::move(rows));
            });
        };
    }
    whenDone(this, SFTPManager::shared().listDirectory(path, m_connection.id, firstRows, m_loadCancel),
             [this, serial, path, addToHistory, onListed, loaded, key,
              order](const SFTPResult<QList<SFTPFileItem>> &listing) {
                 if (serial != m_loadSerial) {
                     loaded->finish();
                     return;
                 }
                 if (!listing.ok()) {
                     const Finisher finish(*loaded);
                     stopLoading(tr("Failed to load directory: ") + listing.errorDescription(), StatusTone::failure);
                     return;
                 }
                 // Sorted off the GUI thread, each row's key made once.
                 HandBack::run<QList<SFTPFileItem>>(
                     this,
                     [items = listing.value(), key, order]() mutable {
                         SFTPBrowserListModel::sortItems(items, key, order);
                         return items;
                     },
                     [this, serial, path, addToHistory, onListed, loaded](QFuture<QList<SFTPFileItem>> sorted) {
                         const Finisher finish(*loaded);
                         if (serial != m_loadSerial)
                             return;
                         showListing(path, addToHistory, onListed, sorted.result());
                     });
             });
    return loaded->future();
}

void SFTPBrowserViewController::showFirstRows(int serial, QList<SFTPFileItem> rows)
{
    if (serial != m_loadSerial || !m_isLoading)
        return;
    if (!m_rowsShownBefore)
        m_rowsShownBefore = items();
    SFTPBrowserListModel::sortItems(rows, m_sortKey, m_sortOrder);
    setRows(std::move(rows));
    setStatus(tr("Loading... %1 items so far").arg(items().size()));
}

// Ends a listing that did not finish (failed, cancelled, or its connection lost): the rows of the
// folder still shown stay.
void SFTPBrowserViewController::stopLoading(const QString &message, StatusTone tone)
{
    m_isLoading = false;
    if (m_toolbar)
        m_toolbar->showLoading(false);
    if (m_rowsShownBefore)
        setRows(*std::exchange(m_rowsShownBefore, std::nullopt));
    updateActivity();
    setStatus(message, tone);
    fadeOutStatus();
}

void SFTPBrowserViewController::showListing(const QString &path, bool addToHistory,
                                            const std::function<void(const QString &)> &onListed,
                                            QList<SFTPFileItem> sorted)
{
    m_isLoading = false;
    if (m_toolbar)
        m_toolbar->showLoading(false);
    m_rowsShownBefore.reset();
    if (onListed)
        onListed(m_currentRemotePath);
    if (addToHistory && path != m_currentRemotePath) {
        m_backHistory.append(m_currentRemotePath);
        m_forwardHistory.clear();
    }
    const bool otherFolder = path != m_currentRemotePath;
    m_currentRemotePath = path;
    ++m_sortSerial; // a re-sort of the old rows must not replace these
    setRows(std::move(sorted));
    updateActivity();
    QString summary = SFTPBrowserListModel::folderSummary(items());
    if (m_namelessEntries > 0)
        summary += (summary.isEmpty() ? QString() : QStringLiteral("; "))
            + (m_namelessEntries == 1 ? tr("1 entry without a name skipped")
                                      : tr("%1 entries without a name skipped").arg(m_namelessEntries));
    setStatus(summary, StatusTone::secondary);
    updateUI();
    if (otherFolder && m_tableView)
        m_tableView->scrollToTop();
}

QFuture<void> SFTPBrowserViewController::sortBy(SortKey key, Qt::SortOrder order)
{
    m_sortKey = key;
    m_sortOrder = order;
    if (m_tableView)
        m_tableView->showSortOrder(key, order);
    const int serial = ++m_sortSerial;
    const int listing = m_loadSerial;
    auto sorted = SFTPBrowserFutures::started();
    HandBack::run<QList<SFTPFileItem>>(
        this,
        [items = items(), key, order]() mutable {
            SFTPBrowserListModel::sortItems(items, key, order);
            return items;
        },
        [this, serial, listing, sorted](QFuture<QList<SFTPFileItem>> rows) {
            const Finisher finish(*sorted);
            if (serial == m_sortSerial && listing == m_loadSerial)
                setRows(rows.result());
        });
    return sorted->future();
}

void SFTPBrowserViewController::updateUI()
{
    if (m_toolbar)
        m_toolbar->pathBar()->setTitles(pathItemTitles());
    updateCommandStates();
    emit titleChanged(m_connection.name);
    emit remotePathChanged(m_currentRemotePath);
}

void SFTPBrowserViewController::setRows(QList<SFTPFileItem> items)
{
    // An entry without a name would be a blank row that no command can name: it is left out,
    // and the folder's summary says so.
    m_namelessEntries = int(items.removeIf([](const SFTPFileItem &item) { return item.name.isEmpty(); }));
    if (m_tableView) {
        const QSignalBlocker blocker(m_tableView->selectionModel());
        m_model->setItems(std::move(items));
        // The keyboard starts afresh with the new rows: Return must not open whatever entry now
        // sits where the cursor was in the previous listing.
        m_tableView->selectionModel()->clear();
    } else {
        m_model->setItems(std::move(items));
    }
    selectionDidChange();
}

// The toolbar follows the command table: a button is enabled exactly when its row can run.
void SFTPBrowserViewController::updateCommandStates()
{
    if (m_toolbar)
        m_toolbar->updateStates();
}

// Status line

void SFTPBrowserViewController::setStatus(const QString &text, std::optional<StatusTone> tone)
{
    if (m_statusLine)
        m_statusLine->showMessage(text, tone);
}

void SFTPBrowserViewController::showError(const QString &message)
{
    setStatus(message, StatusTone::failure);
    fadeOutStatus();
}

void SFTPBrowserViewController::showProgressMessage(const QString &message)
{
    setStatus(message, StatusTone::secondary);
}

QFuture<void> SFTPBrowserViewController::reloadAndShowOutcome(const QString &text, StatusTone tone, bool stays)
{
    setStatus(text, tone);
    auto shown = SFTPBrowserFutures::started();
    HandBack::whenFinished(this, loadDirectory(m_currentRemotePath, false), [this, text, tone, stays, shown](QFuture<void>) {
        const Finisher finish(*shown);
        setStatus(text, tone);
        if (!stays)
            fadeOutStatus();
    });
    return shown->future();
}

void SFTPBrowserViewController::fadeOutStatus()
{
    if (!m_statusLine)
        return;
    m_statusLine->fadeOut([this] {
        if (!hasRunningWork())
            setStatus(SFTPBrowserListModel::folderSummary(items()), StatusTone::secondary);
    });
}

void SFTPBrowserViewController::showLoading()
{
    m_isLoading = true;
    if (m_toolbar)
        m_toolbar->showLoading(true);
    setStatus(tr("Loading..."));
    updateActivity();
}

void SFTPBrowserViewController::logError(const QString &message) const
{
    SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Error, message);
}

// Connection

void SFTPBrowserViewController::updateConnectionStatus()
{
    const TabConnectionStatus status = tabStatus(SFTPManager::shared().connectionState(m_connection.id));
    if (status == m_connectionStatus)
        return;
    m_connectionStatus = status;
    updateConnectionBanner();
    emit connectionStatusChanged(status);
}

bool SFTPBrowserViewController::isConnectionLost() const
{
    return m_connectionStatus.statusCase() == TabConnectionStatus::Case::error
        || m_connectionStatus.statusCase() == TabConnectionStatus::Case::disconnected;
}

void SFTPBrowserViewController::updateConnectionBanner()
{
    updateCommandStates();
    if (!m_banner)
        return;
    const bool lost = isConnectionLost();
    m_banner->setVisible(lost);
    if (!lost)
        return;
    m_banner->setMessage(m_connectionStatus.statusCase() == TabConnectionStatus::Case::error
                             ? m_connectionStatus.errorText()
                             : tr("Not connected to %1").arg(m_connection.name));
    // A listing still waiting for the lost connection has nothing left to wait for.
    if (m_isLoading) {
        abandonLoading();
        stopLoading(tr("Failed to load directory: ") + m_banner->message(), StatusTone::failure);
    }
}

void SFTPBrowserViewController::reconnect()
{
    QPointer<SFTPBrowserViewController> self(this);
    SFTPConnectProcedure::connectAndOpen(m_connection, window(), this, [self] {
        if (self)
            self->refresh();
    });
}

// Keys and menu commands

bool SFTPBrowserViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_tableView && watched == m_tableView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QByteArray action = m_commands.actionForKey(key->key(), key->modifiers());
        if (!action.isEmpty()) {
            // A key of the browser is the browser's even when its command cannot run now.
            m_commands.perform(action);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SFTPBrowserViewController::postPaneClicked()
{
    NotificationHub::shared().post(QStringLiteral("PaneClicked"), notificationSender());
}

bool SFTPBrowserViewController::respondsToAction(const QByteArray &action) const
{
    return m_commands.canPerform(action);
}

void SFTPBrowserViewController::performAction(const QByteArray &action, QAction *)
{
    m_commands.perform(action);
}

QFuture<void> SFTPBrowserViewController::pasteFiles()
{
    // Files cut in a local pane are only copied up: the local ones stay where they are.
    const QList<QUrl> urls = FileClipboard::read().urls;
    if (urls.isEmpty())
        return QtFuture::makeReadyFuture();
    return uploadItems(urls, m_currentRemotePath);
}

void SFTPBrowserViewController::copySelectionToClipboard()
{
    const QList<SFTPFileItem> selected = selectedItems();
    if (selected.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setData(SFTPDragData::pasteboardType, SFTPDragData(selected, m_connection).toJson());
    // Other programs get the remote paths as text; Paste in a local pane downloads the entries.
    QStringList paths;
    for (const SFTPFileItem &item : selected)
        paths << SFTPRemoteName::display(item.path);
    mime->setText(paths.join(QLatin1Char('\n')));
    SFTPPaneDropHandler::markAsOurs(*mime);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Navigation

QString SFTPBrowserViewController::joinRemotePath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString SFTPBrowserViewController::parentRemotePath(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

void SFTPBrowserViewController::navigateHistory(bool back)
{
    QStringList &from = back ? m_backHistory : m_forwardHistory;
    if (from.isEmpty())
        return;
    const QString target = from.last();
    // The entry moves only once the target listed: a dropped or failed load keeps the history
    // pointing where the user is.
    loadDirectory(target, false, [this, back, target](const QString &left) {
        QStringList &source = back ? m_backHistory : m_forwardHistory;
        QStringList &destination = back ? m_forwardHistory : m_backHistory;
        if (!source.isEmpty() && source.last() == target)
            source.removeLast();
        destination.append(left);
    });
}

void SFTPBrowserViewController::goBack()
{
    navigateHistory(true);
}

void SFTPBrowserViewController::goForward()
{
    navigateHistory(false);
}

void SFTPBrowserViewController::goUp()
{
    loadDirectory(parentRemotePath(m_currentRemotePath), true);
}

void SFTPBrowserViewController::goHome()
{
    whenDone(this, SFTPManager::shared().homeDirectory(m_connection.id), [this](const SFTPResult<QString> &home) {
        loadDirectory(home.ok() ? home.value() : QStringLiteral("/"), true);
    });
}

void SFTPBrowserViewController::refresh()
{
    loadDirectory(m_currentRemotePath, false);
}

void SFTPBrowserViewController::pathItemClicked(int index)
{
    const QStringList components = pathComponents(m_currentRemotePath);
    if (index < 0 || index > components.size())
        return;
    loadDirectory(QStringLiteral("/") + components.mid(0, index).join(QLatin1Char('/')), true);
}

void SFTPBrowserViewController::rowActivated(int row)
{
    if (row < 0 || row >= items().size())
        return;
    const SFTPFileItem item = items().at(row);
    if (item.isDirectory)
        loadDirectory(item.path, true);
    else
        SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Info, QStringLiteral("Double-clicked file: ") + item.name);
}

void SFTPBrowserViewController::openCurrentRow()
{
    if (m_tableView && m_tableView->currentIndex().isValid())
        rowActivated(m_tableView->currentIndex().row());
}

void SFTPBrowserViewController::selectEdgeRow(bool first)
{
    if (m_tableView)
        m_tableView->selectEdgeRow(first);
}

void SFTPBrowserViewController::selectAllRows()
{
    if (m_tableView)
        m_tableView->selectAll();
}

// Selection and menus

QList<SFTPFileItem> SFTPBrowserViewController::selectedItems() const
{
    QList<SFTPFileItem> selected;
    if (!m_tableView)
        return selected;
    for (int row : m_tableView->selectedRowNumbers()) {
        if (row < items().size())
            selected.append(items().at(row));
    }
    return selected;
}

void SFTPBrowserViewController::selectRows(const QList<int> &rows)
{
    if (m_tableView)
        m_tableView->selectRowNumbers(rows);
}

void SFTPBrowserViewController::selectionDidChange()
{
    const QList<SFTPFileItem> selected = selectedItems();
    updateCommandStates();
    SelectionStats stats;
    for (const SFTPFileItem &item : selected) {
        if (item.isDirectory) {
            ++stats.folderCount;
        } else {
            ++stats.fileCount;
            // A server's sizes can add up past what the count holds.
            if (qAddOverflow(stats.totalSize, item.size, &stats.totalSize))
                stats.totalSize = std::numeric_limits<qint64>::max();
        }
    }
    stats.count = stats.fileCount + stats.folderCount;
    emit selectionChanged(stats);
}

std::unique_ptr<QMenu> SFTPBrowserViewController::buildContextMenu(int clickedRow)
{
    // A click outside the selection selects the row clicked; one inside keeps the selection.
    if (clickedRow >= 0 && clickedRow < items().size() && m_tableView
        && !m_tableView->selectedRowNumbers().contains(clickedRow))
        selectRows({clickedRow});
    auto menu = std::make_unique<QMenu>(m_tableView);
    // Each item is a row of the command table: its rule enables it, its handler runs.
    const auto add = [&](const QString &title, const QByteArray &action) {
        QAction *item = menu->addAction(title);
        item->setEnabled(m_commands.canPerform(action));
        connect(item, &QAction::triggered, this, [this, action] { m_commands.perform(action); });
    };
    add(tr("Download"), "download:");
    add(tr("Copy"), "copy:");
    menu->addSeparator();
    add(tr("Rename..."), "renameFile:");
    add(tr("Delete"), "moveToTrash:");
    menu->addSeparator();
    add(tr("New Folder..."), "newFolder:");
    add(tr("Upload Files..."), "uploadFiles:");
    add(tr("Upload Folder..."), "uploadFolder:");
    add(tr("Refresh"), "refreshContents:");
    return menu;
}

// File commands and dialogs

void SFTPBrowserViewController::createNewFolder()
{
    m_fileCommands->createNewFolder();
}

void SFTPBrowserViewController::deleteSelectedItems()
{
    m_fileCommands->deleteSelectedItems();
}

void SFTPBrowserViewController::renameSelectedItem()
{
    m_fileCommands->renameSelectedItem();
}

QFuture<void> SFTPBrowserViewController::createFolder(const QString &typedName)
{
    return m_fileCommands->createFolder(typedName);
}

QFuture<void> SFTPBrowserViewController::deleteItems(const QList<SFTPFileItem> &entries)
{
    return m_fileCommands->deleteItems(entries);
}

QFuture<void> SFTPBrowserViewController::renameTo(const SFTPFileItem &item, const QString &typedName)
{
    return m_fileCommands->renameTo(item, typedName);
}

void SFTPBrowserViewController::showUploadDialog()
{
    const QString folder = m_currentRemotePath;
    SFTPTransferDialogs::askForUpload(m_view, folder, false, this,
                                      [this, folder](const QList<QUrl> &urls) { uploadItems(urls, folder); });
}

void SFTPBrowserViewController::showUploadFolderDialog()
{
    const QString folder = m_currentRemotePath;
    SFTPTransferDialogs::askForUpload(m_view, folder, true, this,
                                      [this, folder](const QList<QUrl> &urls) { uploadItems(urls, folder); });
}

void SFTPBrowserViewController::downloadSelectedItems()
{
    SFTPTransferDialogs::askForDownload(m_view, selectedItems(), this,
                                        [this](const QList<SFTPFileItem> &entries, const QUrl &folder) {
                                            downloadItems(entries, folder);
                                        });
}

// Transfer batches

QFuture<void> SFTPBrowserViewController::uploadItems(const QList<QUrl> &localUrls, const QString &remoteFolder)
{
    return runBatch(SFTPTransferBatch::upload(m_connection.id, localUrls, remoteFolder, window(), this), true);
}

QFuture<void> SFTPBrowserViewController::downloadItems(const QList<SFTPFileItem> &entries, const QUrl &localFolder)
{
    return runBatch(SFTPTransferBatch::download(m_connection.id, entries, SFTPManager::localPath(localFolder), window(), this),
                    false);
}

QFuture<void> SFTPBrowserViewController::runBatch(SFTPTransferBatch *batch, bool reloadAfter)
{
    m_batches.append(batch);
    auto done = SFTPBrowserFutures::started();
    setStatus(batch->direction() == SFTPTransferBatch::Direction::upload ? tr("Uploading...") : tr("Downloading..."));
    connect(batch, &SFTPTransferBatch::progressed, this, [this](const QString &text, int percent) {
        setStatus(text);
        if (m_statusLine)
            m_statusLine->setPercent(percent);
    });
    connect(batch, &SFTPTransferBatch::ended, this, [this, batch, reloadAfter, done] {
        m_batches.removeAll(batch);
        batch->deleteLater();
        updateActivity();
        const StatusTone tone = batch->wasCancelled() || batch->hasFailures() ? StatusTone::partial : StatusTone::success;
        // A summary that names failures stays until the next message; others fade out.
        const bool stays = batch->hasFailures();
        if (reloadAfter) {
            HandBack::whenFinished(this, reloadAndShowOutcome(batch->summary(), tone, stays),
                                   [done](QFuture<void>) { done->finish(); });
            return;
        }
        setStatus(batch->summary(), tone);
        if (!stays)
            fadeOutStatus();
        done->finish();
    });
    batch->start();
    // Progress and Cancel show from the start, also while the first entry asks about a name taken.
    updateActivity();
    return done->future();
}

bool SFTPBrowserViewController::hasRunningTransfers() const
{
    return runningTransferCount() > 0;
}

int SFTPBrowserViewController::runningTransferCount() const
{
    return int(std::count_if(m_batches.begin(), m_batches.end(),
                             [](const QPointer<SFTPTransferBatch> &batch) { return batch && batch->isRunning(); }));
}

bool SFTPBrowserViewController::hasRunningWork() const
{
    return m_isLoading || hasRunningTransfers() || m_fileCommands->isRunning();
}

void SFTPBrowserViewController::cancelRunningWork()
{
    if (m_isLoading) {
        abandonLoading();
        stopLoading(tr("Cancelled"), StatusTone::partial);
    }
    const QList<QPointer<SFTPTransferBatch>> running = m_batches;
    for (const QPointer<SFTPTransferBatch> &batch : running) {
        if (batch)
            batch->cancel();
    }
    if (const QString stopped = m_fileCommands->cancel(); !stopped.isEmpty()) {
        setStatus(stopped, StatusTone::partial);
        fadeOutStatus();
    }
}

void SFTPBrowserViewController::updateActivity()
{
    if (!m_statusLine)
        return;
    const bool transfers = hasRunningTransfers();
    m_statusLine->showProgress(transfers);
    m_statusLine->showCancel(m_isLoading || transfers || m_fileCommands->isRunning());
    updateCommandStates();
}

// Drag and drop

std::unique_ptr<QMimeData> SFTPBrowserViewController::dragMimeData(const QList<int> &rows) const
{
    return m_dragDrop->dragMimeData(rows);
}

std::unique_ptr<QMimeData> SFTPBrowserViewController::beginDrag()
{
    return m_dragDrop->beginDrag();
}

void SFTPBrowserViewController::endDrag(Qt::DropAction result)
{
    m_dragDrop->endDrag(result);
}

Qt::DropAction SFTPBrowserViewController::validateDrop(const QMimeData *mime, int row) const
{
    return m_dragDrop->validateDrop(mime, row);
}

bool SFTPBrowserViewController::acceptDrop(const QMimeData *mime, int row)
{
    return m_dragDrop->acceptDrop(mime, row);
}
