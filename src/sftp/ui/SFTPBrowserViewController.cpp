#include "sftp/ui/SFTPBrowserViewController.h"

#include "filesystem/ByteCountFormatter.h"
#include "filesystem/NaturalSortKey.h"
#include "platform/AlertPresenter.h"
#include "platform/FileClipboard.h"
#include "platform/HandBack.h"
#include "platform/NotificationHub.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPManager.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/ui/ClickableSFTPContainerView.h"
#include "sftp/ui/SFTPBrowserCommands.h"
#include "sftp/ui/SFTPBrowserListModel.h"
#include "sftp/ui/SFTPConnectProcedure.h"
#include "sftp/ui/SFTPDragSession.h"
#include "sftp/ui/SFTPPaneDropHandler.h"
#include "sftp/ui/SFTPTransferBatch.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <string>

namespace {

const QString logSubsystem = QStringLiteral("com.velmora.app");
const QString logChannel = QStringLiteral("SFTPBrowser");
constexpr int statusResetMs = 3000;

using Column = SFTPBrowserListModel::Column;

QColor toneColour(SFTPBrowserViewController::StatusTone tone, const QPalette &palette)
{
    switch (tone) {
    case SFTPBrowserViewController::StatusTone::failure:
        return QColor(0xff, 0x3b, 0x30);
    case SFTPBrowserViewController::StatusTone::success:
        return QColor(0x28, 0xa7, 0x45);
    case SFTPBrowserViewController::StatusTone::partial:
        return QColor(0xff, 0x95, 0x00);
    case SFTPBrowserViewController::StatusTone::secondary:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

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

// Finishes a promise when the step that fulfils it ends, on whichever path it leaves.
class PromiseFinisher
{
public:
    explicit PromiseFinisher(QPromise<void> &promise) : m_promise(promise) {}
    ~PromiseFinisher() { m_promise.finish(); }
    PromiseFinisher(const PromiseFinisher &) = delete;
    PromiseFinisher &operator=(const PromiseFinisher &) = delete;

private:
    QPromise<void> &m_promise;
};

std::shared_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// The outcome of a manager call, handed to `done` on the GUI thread while `receiver` lives.
template<typename T, typename Done>
void whenDone(QObject *receiver, QFuture<SFTPResult<T>> future, Done done)
{
    HandBack::whenFinished(receiver, std::move(future),
                           [done = std::move(done)](QFuture<SFTPResult<T>> finished) mutable { done(finished.result()); });
}

// A disabled toolbar button is drawn faint, whatever the icon theme's disabled look.
void setButtonEnabled(QToolButton *button, bool enabled)
{
    button->setEnabled(enabled);
    if (enabled) {
        button->setGraphicsEffect(nullptr);
    } else if (!button->graphicsEffect()) {
        auto *faint = new QGraphicsOpacityEffect(button);
        faint->setOpacity(0.35);
        button->setGraphicsEffect(faint);
    }
}

} // namespace

struct DeleteRun {
    QList<SFTPFileItem> entries;
    int index = 0;
    int successes = 0;
    QStringList failures;
    std::shared_ptr<QPromise<void>> done;
};

SFTPBrowserViewController::SFTPBrowserViewController(const SFTPConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection), m_model(new SFTPBrowserListModel(this))
{
    m_commands.add(SFTPBrowserCommands::rows(*this));
}

SFTPBrowserViewController::~SFTPBrowserViewController()
{
    // Transfers of a closed tab stop; the connection itself is the tab host's to close.
    for (const QPointer<SFTPTransferBatch> &batch : std::as_const(m_batches)) {
        if (batch)
            batch->cancel();
    }
    delete m_view.data();
}

const QList<SFTPFileItem> &SFTPBrowserViewController::items() const
{
    return m_model->items();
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

QToolButton *SFTPBrowserViewController::makeToolbarButton(const QString &iconName, const QString &toolTip,
                                                          const QByteArray &action)
{
    auto *button = new QToolButton;
    button->setIcon(QIcon::fromTheme(iconName));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    connect(button, &QToolButton::clicked, this, [this, action] { m_commands.perform(action); });
    m_toolbarButtons.append({button, action});
    return button;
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

    auto *toolbar = new QWidget;
    toolbar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(8, 0, 12, 0);
    bar->setSpacing(4);
    bar->addWidget(makeToolbarButton(QStringLiteral("go-previous"), tr("Go Back"), "navigateBack:"));
    bar->addWidget(makeToolbarButton(QStringLiteral("go-next"), tr("Go Forward"), "navigateForward:"));
    bar->addSpacing(8);
    bar->addWidget(makeToolbarButton(QStringLiteral("go-up"), tr("Go to Parent Directory"), "navigateUp:"));
    bar->addWidget(makeToolbarButton(QStringLiteral("go-home"), tr("Go to Home Directory"), "navigateHome:"));
    bar->addSpacing(12);
    QToolButton *upload = makeToolbarButton(QStringLiteral("document-send"), tr("Upload"), "uploadFiles:");
    // One button, two ways in: files by default, a folder from its menu.
    auto *uploadMenu = new QMenu(upload);
    uploadMenu->addAction(tr("Upload Files..."), this, [this] { m_commands.perform("uploadFiles:"); });
    uploadMenu->addAction(tr("Upload Folder..."), this, [this] { m_commands.perform("uploadFolder:"); });
    upload->setMenu(uploadMenu);
    upload->setPopupMode(QToolButton::MenuButtonPopup);
    upload->setFixedSize(40, 28);
    bar->addWidget(upload);
    bar->addWidget(makeToolbarButton(QStringLiteral("folder-new"), tr("New Folder"), "newFolder:"));
    bar->addWidget(makeToolbarButton(QStringLiteral("edit-delete"), tr("Delete Selected"), "moveToTrash:"));
    bar->addSpacing(8);
    m_pathControl = new QWidget;
    m_pathControl->setObjectName(QStringLiteral("sftpPathControl"));
    m_pathLayout = new QHBoxLayout(m_pathControl);
    m_pathLayout->setContentsMargins(0, 0, 0, 0);
    m_pathLayout->setSpacing(2);
    // The bar takes the room the toolbar leaves; its items adapt to it, never the other way.
    m_pathLayout->setSizeConstraint(QLayout::SetNoConstraint);
    m_pathControl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_pathControl, 1);
    m_pathControl->installEventFilter(this);
    bar->addSpacing(8);
    bar->addWidget(makeToolbarButton(QStringLiteral("view-refresh"), tr("Refresh"), "refreshContents:"));
    m_loadingIndicator = new QProgressBar;
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setFixedSize(16, 16);
    m_loadingIndicator->hide();
    bar->addWidget(m_loadingIndicator);
    layout->addWidget(toolbar);

    // Shown while the connection is not up: what happened, and the way back.
    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("sftpConnectionBanner"));
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(12, 4, 12, 4);
    m_bannerLabel = new QLabel;
    m_bannerLabel->setWordWrap(true);
    auto *reconnectButton = new QPushButton(tr("Reconnect"));
    reconnectButton->setObjectName(QStringLiteral("sftpReconnect"));
    connect(reconnectButton, &QPushButton::clicked, this, &SFTPBrowserViewController::reconnect);
    bannerLayout->addWidget(m_bannerLabel, 1);
    bannerLayout->addWidget(reconnectButton);
    m_banner->hide();
    layout->addWidget(m_banner);

    m_tableView = new QTableView;
    m_tableView->setObjectName(QStringLiteral("sftpTable"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(22);
    m_tableView->horizontalHeader()->setSectionsMovable(true);
    m_tableView->horizontalHeader()->setMinimumSectionSize(60);
    m_tableView->setColumnWidth(Column::NameColumn, 300);
    m_tableView->setColumnWidth(Column::SizeColumn, 80);
    m_tableView->setColumnWidth(Column::ModifiedColumn, 150);
    m_tableView->setColumnWidth(Column::PermissionsColumn, 100);
    // A click on Name, Size or Modified sorts by it, a second click the other way round.
    m_tableView->horizontalHeader()->setSortIndicatorShown(true);
    m_tableView->horizontalHeader()->setSortIndicator(Column::NameColumn, Qt::AscendingOrder);
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const std::optional<SortKey> key = column == Column::NameColumn ? std::optional(SortKey::name)
            : column == Column::SizeColumn                              ? std::optional(SortKey::size)
            : column == Column::ModifiedColumn                          ? std::optional(SortKey::modified)
                                                                        : std::nullopt;
        if (!key) {
            updateSortIndicator();
            return;
        }
        const bool again = *key == m_sortKey;
        sortBy(*key, again && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QTableView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_tableView->indexAt(pos);
        std::unique_ptr<QMenu> menu = buildContextMenu(index.isValid() ? index.row() : -1);
        QMenu *shown = menu.release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(m_tableView->viewport()->mapToGlobal(pos));
    });
    connect(m_tableView, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { rowActivated(index.row()); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SFTPBrowserViewController::selectionDidChange);
    m_tableView->setAcceptDrops(true);
    m_tableView->viewport()->setAcceptDrops(true);
    m_tableView->viewport()->installEventFilter(this);
    m_tableView->installEventFilter(this);
    layout->addWidget(m_tableView, 1);

    auto *statusRow = new QWidget;
    statusRow->setFixedHeight(22);
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(12, 0, 12, 0);
    statusLayout->setSpacing(8);
    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(QStringLiteral("sftpStatus"));
    QFont small = m_statusLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_statusLabel->setFont(small);
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_transferProgress = new QProgressBar;
    m_transferProgress->setObjectName(QStringLiteral("sftpTransferProgress"));
    m_transferProgress->setRange(0, 100);
    m_transferProgress->setFixedWidth(120);
    m_transferProgress->setTextVisible(false);
    m_transferProgress->hide();
    m_cancelButton = new QPushButton(tr("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("sftpCancel"));
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_commands.perform("cancelOperation:"); });
    statusLayout->addWidget(m_statusLabel, 1);
    statusLayout->addWidget(m_transferProgress);
    statusLayout->addWidget(m_cancelButton);
    layout->addWidget(statusRow);
    setStatus(QString(), StatusTone::secondary);
    updatePathControl();
    updateCommandStates();
}

QString SFTPBrowserViewController::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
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

QFuture<void> SFTPBrowserViewController::loadDirectory(const QString &path, bool addToHistory,
                                                       std::function<void(const QString &)> onListed)
{
    // A newer request takes over: the answer to an older one is dropped when it comes.
    const int serial = ++m_loadSerial;
    showLoading();
    auto loaded = startedPromise();
    QFuture<void> future = loaded->future();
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
    whenDone(this, SFTPManager::shared().listDirectory(path, m_connection.id, firstRows),
             [this, serial, path, addToHistory, onListed, loaded, key,
              order](const SFTPResult<QList<SFTPFileItem>> &listing) {
                 if (serial != m_loadSerial) {
                     loaded->finish();
                     return;
                 }
                 if (!listing.ok()) {
                     const PromiseFinisher finish(*loaded);
                     m_isLoading = false;
                     hideLoading();
                     restoreRowsShownBefore();
                     showError(tr("Failed to load directory: ") + listing.errorDescription());
                     return;
                 }
                 // Sorted off the GUI thread, each row's key made once.
                 HandBack::run<QList<SFTPFileItem>>(
                     this,
                     [items = listing.value(), key, order]() mutable {
                         sortItems(items, key, order);
                         return items;
                     },
                     [this, serial, path, addToHistory, onListed, loaded](QFuture<QList<SFTPFileItem>> sorted) {
                         const PromiseFinisher finish(*loaded);
                         if (serial != m_loadSerial)
                             return;
                         showListing(path, addToHistory, onListed, sorted.result());
                     });
             });
    return future;
}

void SFTPBrowserViewController::showFirstRows(int serial, QList<SFTPFileItem> rows)
{
    if (serial != m_loadSerial || !m_isLoading)
        return;
    if (!m_rowsShownBefore)
        m_rowsShownBefore = items();
    sortItems(rows, m_sortKey, m_sortOrder);
    setRows(std::move(rows));
    setStatus(tr("Loading... %1 items so far").arg(items().size()));
}

void SFTPBrowserViewController::restoreRowsShownBefore()
{
    // A listing that did not finish leaves the rows of the folder still shown.
    if (m_rowsShownBefore)
        setRows(*std::exchange(m_rowsShownBefore, std::nullopt));
}

void SFTPBrowserViewController::showListing(const QString &path, bool addToHistory,
                                            const std::function<void(const QString &)> &onListed,
                                            QList<SFTPFileItem> sorted)
{
    m_isLoading = false;
    hideLoading();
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
    // The colour of a message about another folder does not follow into this one.
    if (otherFolder)
        m_statusTone = StatusTone::secondary;
    updateUI();
    if (otherFolder && m_tableView)
        m_tableView->scrollToTop();
}

void SFTPBrowserViewController::sortItems(QList<SFTPFileItem> &items, SortKey key, Qt::SortOrder order)
{
    // Each name's collation key is made once, not once per comparison.
    const NaturalSortKey collator;
    std::vector<std::string> names(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        collator.append(items.at(i).name, &names[size_t(i)]);
    std::vector<qsizetype> order_(size_t(items.size()));
    std::iota(order_.begin(), order_.end(), 0);
    // Folders stay in front whichever way the files go; equal values fall back to the name.
    std::stable_sort(order_.begin(), order_.end(), [&](qsizetype i, qsizetype j) {
        const SFTPFileItem &a = items.at(i);
        const SFTPFileItem &b = items.at(j);
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        int result = 0;
        if (key == SortKey::size && !a.isDirectory)
            result = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        else if (key == SortKey::modified) {
            const qint64 first = a.modificationDate ? a.modificationDate->toSecsSinceEpoch() : LLONG_MIN;
            const qint64 second = b.modificationDate ? b.modificationDate->toSecsSinceEpoch() : LLONG_MIN;
            result = first < second ? -1 : (second < first ? 1 : 0);
        }
        if (result == 0) {
            const int compared = names[size_t(i)].compare(names[size_t(j)]);
            result = compared < 0 ? -1 : (compared > 0 ? 1 : 0);
        }
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });
    QList<SFTPFileItem> sorted;
    sorted.reserve(items.size());
    for (qsizetype index : order_)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

QFuture<void> SFTPBrowserViewController::sortBy(SortKey key, Qt::SortOrder order)
{
    m_sortKey = key;
    m_sortOrder = order;
    updateSortIndicator();
    const int serial = ++m_sortSerial;
    const int listing = m_loadSerial;
    auto sorted = startedPromise();
    QFuture<void> future = sorted->future();
    HandBack::run<QList<SFTPFileItem>>(
        this,
        [items = items(), key, order]() mutable {
            sortItems(items, key, order);
            return items;
        },
        [this, serial, listing, sorted](QFuture<QList<SFTPFileItem>> rows) {
            const PromiseFinisher finish(*sorted);
            if (serial == m_sortSerial && listing == m_loadSerial)
                setRows(rows.result());
        });
    return future;
}

void SFTPBrowserViewController::updateSortIndicator()
{
    if (!m_tableView)
        return;
    const int column = m_sortKey == SortKey::size       ? Column::SizeColumn
                       : m_sortKey == SortKey::modified ? Column::ModifiedColumn
                                                        : Column::NameColumn;
    m_tableView->horizontalHeader()->setSortIndicator(column, m_sortOrder);
}

void SFTPBrowserViewController::updateUI()
{
    updatePathControl();
    updateCommandStates();
    updateStatusLabel();
    if (onTitleChanged)
        onTitleChanged(m_connection.name);
    if (onPathChanged)
        onPathChanged(m_currentRemotePath);
}

void SFTPBrowserViewController::setRows(QList<SFTPFileItem> items)
{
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

void SFTPBrowserViewController::updatePathControl()
{
    if (!m_pathLayout)
        return;
    while (QLayoutItem *item = m_pathLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList titles = pathItemTitles();
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QToolButton;
        button->setText(titles.at(i));
        button->setIcon(QIcon::fromTheme(i == 0 ? QStringLiteral("network-server") : QStringLiteral("folder")));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setAccessibleName(i == 0 ? tr("Server") : tr("Folder"));
        button->setToolTip(titles.at(i));
        // Items keep their whole title; what does not fit is left out by fitPathItems.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this, i] { pathItemClicked(i); });
        m_pathLayout->addWidget(button);
    }
    m_pathLayout->addStretch(1);
    fitPathItems();
}

// A narrow pane cannot show a deep path whole: the folders next to the server go first, so the
// server and the folder shown stay readable instead of every title shrinking to an ellipsis.
void SFTPBrowserViewController::fitPathItems()
{
    if (!m_pathLayout || !m_pathControl)
        return;
    QList<QWidget *> items;
    for (int i = 0; i < m_pathLayout->count(); ++i) {
        if (QWidget *widget = m_pathLayout->itemAt(i)->widget())
            items.append(widget);
    }
    const int spacing = m_pathLayout->spacing();
    int needed = 0;
    for (QWidget *item : std::as_const(items))
        needed += item->sizeHint().width() + spacing;
    const int available = m_pathControl->width();
    for (int i = 0; i < items.size(); ++i) {
        const bool leaveOut = i > 0 && i < items.size() - 1 && needed > available;
        if (leaveOut)
            needed -= items.at(i)->sizeHint().width() + spacing;
        items.at(i)->setHidden(leaveOut);
    }
}

// The toolbar follows the command table: a button is enabled exactly when its row can run.
void SFTPBrowserViewController::updateCommandStates()
{
    for (const auto &[button, action] : std::as_const(m_toolbarButtons))
        setButtonEnabled(button, m_commands.canPerform(action));
}

QString SFTPBrowserViewController::folderSummary(const QList<SFTPFileItem> &items)
{
    int folders = 0;
    int files = 0;
    qint64 total = 0;
    for (const SFTPFileItem &item : items) {
        if (item.isDirectory) {
            ++folders;
        } else {
            ++files;
            total += item.size;
        }
    }
    QStringList parts;
    if (folders > 0)
        parts << QString::number(folders) + (folders == 1 ? QStringLiteral(" folder") : QStringLiteral(" folders"));
    if (files > 0)
        parts << QString::number(files) + (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    QString text = parts.join(QStringLiteral(", "));
    if (total > 0)
        text += QStringLiteral(" (") + ByteCountFormatter::kilobytesAndUp(total) + QLatin1Char(')');
    return text;
}

void SFTPBrowserViewController::updateStatusLabel()
{
    setStatus(folderSummary(items()), m_statusTone);
}

void SFTPBrowserViewController::setStatus(const QString &text, std::optional<StatusTone> tone)
{
    ++m_statusSerial;
    if (!m_statusLabel)
        return;
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
    if (tone) {
        m_statusTone = *tone;
        QPalette palette = m_statusLabel->palette();
        palette.setColor(QPalette::WindowText, toneColour(*tone, m_view->palette()));
        m_statusLabel->setPalette(palette);
    }
}

void SFTPBrowserViewController::showLoading()
{
    m_isLoading = true;
    if (m_loadingIndicator)
        m_loadingIndicator->show();
    setStatus(tr("Loading..."));
    updateActivity();
}

void SFTPBrowserViewController::hideLoading()
{
    if (m_loadingIndicator)
        m_loadingIndicator->hide();
    updateActivity();
}

void SFTPBrowserViewController::showError(const QString &message)
{
    setStatus(message, StatusTone::failure);
    scheduleStatusReset();
}

void SFTPBrowserViewController::scheduleStatusReset()
{
    // Only the message it was set for is replaced: a later one keeps its own time.
    const int serial = m_statusSerial;
    QTimer::singleShot(statusResetMs, this, [this, serial] {
        if (serial == m_statusSerial && !m_isLoading && !hasRunningTransfers())
            setStatus(folderSummary(items()), StatusTone::secondary);
    });
}

void SFTPBrowserViewController::updateConnectionStatus()
{
    const TabConnectionStatus status = tabStatus(SFTPManager::shared().connectionState(m_connection.id));
    if (status == m_connectionStatus)
        return;
    m_connectionStatus = status;
    updateConnectionBanner();
    if (onConnectionStatusChanged)
        onConnectionStatusChanged(status);
}

void SFTPBrowserViewController::updateConnectionBanner()
{
    if (!m_banner)
        return;
    const bool lost = m_connectionStatus.statusCase() == TabConnectionStatus::Case::error
        || m_connectionStatus.statusCase() == TabConnectionStatus::Case::disconnected;
    m_banner->setVisible(lost);
    if (!lost)
        return;
    m_bannerLabel->setText(m_connectionStatus.statusCase() == TabConnectionStatus::Case::error
                               ? m_connectionStatus.errorText()
                               : tr("Not connected to %1").arg(m_connection.name));
    // A listing or transfer still waiting for the lost connection has nothing left to wait for.
    if (m_isLoading) {
        ++m_loadSerial;
        m_isLoading = false;
        hideLoading();
        restoreRowsShownBefore();
        showError(tr("Failed to load directory: ") + m_bannerLabel->text());
    }
}

void SFTPBrowserViewController::reconnect()
{
    QWidget *window = m_view ? m_view->window() : nullptr;
    QPointer<SFTPBrowserViewController> self(this);
    SFTPConnectProcedure::connectAndOpen(m_connection, window, this, [self] {
        if (self)
            self->refresh();
    });
}

// Keys, mouse and menu commands

bool SFTPBrowserViewController::handleKey(const QKeyEvent &key)
{
    const QByteArray action = m_commands.actionForKey(key.key(), key.modifiers());
    if (action.isEmpty())
        return false;
    // A key of the browser is the browser's even when its command cannot run now.
    m_commands.perform(action);
    return true;
}

bool SFTPBrowserViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pathControl && watched == m_pathControl && event->type() == QEvent::Resize)
        fitPathItems();
    if (m_tableView && watched == m_tableView && event->type() == QEvent::KeyPress)
        return handleKey(*static_cast<QKeyEvent *>(event));
    if (m_tableView && watched == m_tableView->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            postPaneClicked();
            auto *press = static_cast<QMouseEvent *>(event);
            m_pressPosition = press->position().toPoint();
            m_pressOnRow = press->button() == Qt::LeftButton && m_tableView->indexAt(m_pressPosition).isValid();
            break;
        }
        case QEvent::MouseMove: {
            // Press and drag on a row drags it (with the selection it belongs to), as in the
            // local panes; only a press below the rows sweeps a selection.
            auto *move = static_cast<QMouseEvent *>(event);
            if (m_pressOnRow && (move->buttons() & Qt::LeftButton)
                && (move->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressOnRow = false;
                const int row = m_tableView->indexAt(m_pressPosition).row();
                if (row >= 0 && !m_tableView->selectionModel()->isRowSelected(row, QModelIndex()))
                    selectRows({row});
                startDrag();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            m_pressOnRow = false;
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            const QModelIndex index = m_tableView->indexAt(drag->position().toPoint());
            const Qt::DropAction action = validateDrop(drag->mimeData(), index.isValid() ? index.row() : -1);
            if (action == Qt::IgnoreAction) {
                drag->ignore();
            } else {
                drag->setDropAction(action);
                drag->accept();
            }
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QModelIndex index = m_tableView->indexAt(drop->position().toPoint());
            const int row = index.isValid() ? index.row() : -1;
            if (validateDrop(drop->mimeData(), row) != Qt::IgnoreAction && acceptDrop(drop->mimeData(), row)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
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
    // To the first or last entry, as in the local panes (a table alone would move between
    // columns).
    if (!m_tableView || items().isEmpty())
        return;
    const int row = first ? 0 : int(items().size()) - 1;
    m_tableView->setCurrentIndex(m_model->index(row, Column::NameColumn));
    m_tableView->scrollTo(m_tableView->currentIndex());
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
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        if (row >= 0 && row < items().size())
            selected.append(items().at(row));
    }
    return selected;
}

void SFTPBrowserViewController::selectRows(const QList<int> &rows)
{
    if (!m_tableView)
        return;
    QItemSelection selection;
    for (int row : rows) {
        if (row >= 0 && row < m_model->rowCount())
            selection.select(m_model->index(row, 0), m_model->index(row, Column::ColumnCount - 1));
    }
    m_tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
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
            stats.totalSize += item.size;
        }
    }
    stats.count = stats.fileCount + stats.folderCount;
    if (onSelectionChanged)
        onSelectionChanged(stats);
}

std::unique_ptr<QMenu> SFTPBrowserViewController::buildContextMenu(int clickedRow)
{
    if (clickedRow >= 0 && clickedRow < items().size()) {
        const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
        const bool inSelection = std::any_of(selected.begin(), selected.end(),
                                             [clickedRow](const QModelIndex &index) { return index.row() == clickedRow; });
        if (!inSelection)
            selectRows({clickedRow});
    }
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

QString SFTPBrowserViewController::permissionsString(quint32 mode)
{
    return SFTPBrowserListModel::permissionsString(mode);
}

// File commands

void SFTPBrowserViewController::createNewFolder()
{
    AlertPresenter::Alert alert;
    alert.title = tr("New Folder");
    alert.message = tr("Enter a name for the new folder:");
    alert.buttons = {tr("Create"), tr("Cancel")};
    alert.textField = tr("New Folder");
    alert.placeholder = tr("Folder name");
    alert.parentWindow = m_view ? m_view->window() : nullptr;
    QPointer<SFTPBrowserViewController> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->createFolder(response.text);
    });
}

QFuture<void> SFTPBrowserViewController::createFolder(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return QtFuture::makeReadyFuture();
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        showError(tr("Failed to create folder: a name cannot contain \"/\" or be \".\" or \"..\""));
        return QtFuture::makeReadyFuture();
    }
    auto created = startedPromise();
    QFuture<void> future = created->future();
    whenDone(this, SFTPManager::shared().createDirectory(joinRemotePath(m_currentRemotePath, name), m_connection.id),
             [this, name, created](const SFTPResult<> &result) {
                 const PromiseFinisher finish(*created);
                 if (!result.ok()) {
                     showError(tr("Failed to create folder: ") + result.errorDescription());
                     return;
                 }
                 setStatus(tr("Created folder: ") + name, StatusTone::success);
                 loadDirectory(m_currentRemotePath, false);
             });
    return future;
}

void SFTPBrowserViewController::deleteSelectedItems()
{
    const QList<SFTPFileItem> entries = selectedItems();
    if (entries.isEmpty())
        return;
    QStringList names;
    for (const SFTPFileItem &entry : entries)
        names << SFTPRemoteName::display(entry.name);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = tr("Delete %1 item(s)?").arg(entries.size());
    alert.message = tr("Are you sure you want to delete %1? This cannot be undone.").arg(names.join(QStringLiteral(", ")));
    alert.buttons = {tr("Delete"), tr("Cancel")};
    alert.defaultButton = 1;
    alert.parentWindow = m_view ? m_view->window() : nullptr;
    QPointer<SFTPBrowserViewController> self(this);
    AlertPresenter::shared().present(alert, [self, entries](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->deleteItems(entries);
    });
}

QFuture<void> SFTPBrowserViewController::deleteItems(const QList<SFTPFileItem> &entries)
{
    auto run = std::make_shared<DeleteRun>();
    run->entries = entries;
    run->done = startedPromise();
    QFuture<void> done = run->done->future();
    runDeleteStep(run);
    return done;
}

void SFTPBrowserViewController::runDeleteStep(const std::shared_ptr<DeleteRun> &run)
{
    if (run->index >= run->entries.size()) {
        if (run->failures.isEmpty())
            setStatus(tr("Deleted %1 item(s)").arg(run->successes), StatusTone::success);
        else
            setStatus(tr("Deleted %1 item(s), %2 error(s): %3")
                          .arg(run->successes)
                          .arg(run->failures.size())
                          .arg(run->failures.join(QStringLiteral("; "))),
                      StatusTone::partial);
        loadDirectory(m_currentRemotePath, false);
        run->done->finish();
        return;
    }
    const SFTPFileItem entry = run->entries.at(run->index++);
    whenDone(this, SFTPManager::shared().remove(entry.path, m_connection.id), [this, run, entry](const SFTPResult<> &result) {
        if (result.ok()) {
            ++run->successes;
        } else {
            const QString line = SFTPRemoteName::display(entry.name) + QStringLiteral(": ") + result.errorDescription();
            run->failures.append(line);
            logError(QStringLiteral("Failed to delete ") + line);
        }
        runDeleteStep(run);
    });
}

void SFTPBrowserViewController::renameSelectedItem()
{
    if (const QList<SFTPFileItem> selected = selectedItems(); selected.size() == 1)
        renameItem(selected.first());
}

void SFTPBrowserViewController::renameItem(const SFTPFileItem &item)
{
    AlertPresenter::Alert alert;
    alert.title = tr("Rename");
    alert.message = tr("Enter a new name:");
    alert.buttons = {tr("Rename"), tr("Cancel")};
    alert.textField = item.name;
    alert.parentWindow = m_view ? m_view->window() : nullptr;
    QPointer<SFTPBrowserViewController> self(this);
    AlertPresenter::shared().present(alert, [self, item](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->renameTo(item, response.text);
    });
}

QFuture<void> SFTPBrowserViewController::renameTo(const SFTPFileItem &item, const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty() || name == item.name)
        return QtFuture::makeReadyFuture();
    // A rename gives a new name within the folder; it never moves the entry elsewhere.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        showError(tr("Failed to rename: a name cannot contain \"/\" or be \".\" or \"..\""));
        return QtFuture::makeReadyFuture();
    }
    const QString target = joinRemotePath(parentRemotePath(item.path), name);
    auto renamed = startedPromise();
    QFuture<void> future = renamed->future();
    whenDone(this, SFTPManager::shared().rename(item.path, target, m_connection.id),
             [this, name, renamed](const SFTPResult<> &result) {
                 const PromiseFinisher finish(*renamed);
                 if (!result.ok()) {
                     showError(tr("Failed to rename: ") + result.errorDescription());
                     return;
                 }
                 setStatus(tr("Renamed to: ") + SFTPRemoteName::display(name), StatusTone::success);
                 loadDirectory(m_currentRemotePath, false);
             });
    return future;
}

// The dialogs are Qt's own where the desktop offers none; their answer is read from the
// dialog itself once it was accepted, which both kinds of dialog give.
void SFTPBrowserViewController::showUploadDialog()
{
    auto *dialog = new QFileDialog(m_view, tr("Select files to upload to %1").arg(SFTPRemoteName::display(m_currentRemotePath)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("sftpUploadDialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, tr("Upload"));
    const QString folder = m_currentRemotePath;
    connect(dialog, &QDialog::accepted, this, [this, dialog, folder] {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (!urls.isEmpty())
            uploadItems(urls, folder);
    });
    dialog->open();
}

void SFTPBrowserViewController::showUploadFolderDialog()
{
    auto *dialog = new QFileDialog(m_view, tr("Select a folder to upload to %1").arg(SFTPRemoteName::display(m_currentRemotePath)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("sftpUploadDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, tr("Upload"));
    const QString folder = m_currentRemotePath;
    connect(dialog, &QDialog::accepted, this, [this, dialog, folder] {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (!urls.isEmpty())
            uploadItems({urls.first()}, folder);
    });
    dialog->open();
}

void SFTPBrowserViewController::downloadSelectedItems()
{
    const QList<SFTPFileItem> entries = selectedItems();
    if (entries.isEmpty())
        return;
    auto *dialog = new QFileDialog(m_view);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("sftpDownloadDialog"));
    // One file is saved under the name chosen; folders and several entries go into a folder
    // chosen, each under its own name.
    const bool saveAs = entries.size() == 1 && !entries.first().isDirectory;
    if (saveAs) {
        dialog->setWindowTitle(tr("Save As"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // A name taken at the target is asked about once, by the transfer's own question.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        if (!SFTPRemoteName::hasRawBytes(entries.first().name))
            dialog->selectFile(entries.first().name);
    } else {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowTitle(tr("Choose download location"));
    }
    dialog->setLabelText(QFileDialog::Accept, tr("Download"));
    connect(dialog, &QDialog::accepted, this, [this, dialog, entries, saveAs] {
        const QList<QUrl> chosen = dialog->selectedUrls();
        if (chosen.isEmpty() || !chosen.first().isLocalFile())
            return;
        if (!saveAs) {
            downloadItems(entries, chosen.first());
            return;
        }
        const QString path = SFTPManager::localPath(chosen.first());
        SFTPFileItem renamed = entries.first();
        renamed.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        downloadItems({renamed}, SFTPManager::localUrl(path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1))));
    });
    dialog->open();
}

// Transfer batches

int SFTPBrowserViewController::progressPercent(const SFTPTransferProgress &progress)
{
    if (progress.totalBytes <= 0)
        return 0;
    return int(double(progress.bytesTransferred) / double(progress.totalBytes) * 100.0);
}

QFuture<void> SFTPBrowserViewController::uploadItems(const QList<QUrl> &localUrls, const QString &remoteFolder)
{
    QWidget *window = m_view ? m_view->window() : nullptr;
    return runBatch(SFTPTransferBatch::upload(m_connection.id, localUrls, remoteFolder, window, this), true);
}

QFuture<void> SFTPBrowserViewController::downloadItems(const QList<SFTPFileItem> &entries, const QUrl &localFolder)
{
    QWidget *window = m_view ? m_view->window() : nullptr;
    return runBatch(SFTPTransferBatch::download(m_connection.id, entries, SFTPManager::localPath(localFolder), window, this),
                    false);
}

QFuture<void> SFTPBrowserViewController::runBatch(SFTPTransferBatch *batch, bool reloadAfter)
{
    m_batches.append(batch);
    auto done = startedPromise();
    QFuture<void> future = done->future();
    setStatus(batch->direction() == SFTPTransferBatch::Direction::upload ? tr("Uploading...") : tr("Downloading..."));
    connect(batch, &SFTPTransferBatch::progressed, this, [this](const QString &text, int percent) {
        setStatus(text);
        if (m_transferProgress)
            m_transferProgress->setValue(percent);
    });
    connect(batch, &SFTPTransferBatch::ended, this, [this, batch, reloadAfter, done] {
        m_batches.removeAll(batch);
        batch->deleteLater();
        updateActivity();
        const StatusTone tone = batch->wasCancelled() ? StatusTone::partial
            : batch->hasFailures()                    ? StatusTone::partial
                                                      : StatusTone::success;
        const QString summary = batch->summary();
        const bool failures = batch->hasFailures();
        const auto show = [this, summary, tone, failures] {
            // A summary that names failures stays until the next message; others fade out.
            setStatus(summary, tone);
            if (!failures)
                scheduleStatusReset();
        };
        show();
        if (reloadAfter) {
            // The summary is shown again once the folder has been listed anew.
            HandBack::whenFinished(this, loadDirectory(m_currentRemotePath, false), [show, done](QFuture<void>) {
                show();
                done->finish();
            });
        } else {
            done->finish();
        }
    });
    updateActivity();
    batch->start();
    return future;
}

bool SFTPBrowserViewController::hasRunningTransfers() const
{
    return std::any_of(m_batches.begin(), m_batches.end(),
                       [](const QPointer<SFTPTransferBatch> &batch) { return batch && batch->isRunning(); });
}

int SFTPBrowserViewController::runningTransferCount() const
{
    return int(std::count_if(m_batches.begin(), m_batches.end(),
                             [](const QPointer<SFTPTransferBatch> &batch) { return batch && batch->isRunning(); }));
}

bool SFTPBrowserViewController::hasRunningWork() const
{
    return m_isLoading || hasRunningTransfers();
}

void SFTPBrowserViewController::cancelRunningWork()
{
    if (m_isLoading) {
        // The listing's answer is dropped when it comes; the rows shown before it stay.
        ++m_loadSerial;
        m_isLoading = false;
        hideLoading();
        restoreRowsShownBefore();
        setStatus(tr("Cancelled"), StatusTone::partial);
        scheduleStatusReset();
    }
    const QList<QPointer<SFTPTransferBatch>> running = m_batches;
    for (const QPointer<SFTPTransferBatch> &batch : running) {
        if (batch)
            batch->cancel();
    }
}

void SFTPBrowserViewController::updateActivity()
{
    if (!m_cancelButton)
        return;
    const bool transfers = hasRunningTransfers();
    m_transferProgress->setVisible(transfers);
    if (!transfers)
        m_transferProgress->setValue(0);
    m_cancelButton->setVisible(m_isLoading || transfers);
    updateCommandStates();
}

void SFTPBrowserViewController::logError(const QString &message) const
{
    SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Error, message);
}

// Drag and drop

std::unique_ptr<QMimeData> SFTPBrowserViewController::dragMimeData(const QList<int> &rows) const
{
    QList<SFTPFileItem> dragged;
    for (int row : rows) {
        if (row >= 0 && row < items().size())
            dragged.append(items().at(row));
    }
    if (dragged.isEmpty())
        return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(SFTPDragData::pasteboardType, SFTPDragData(dragged, m_connection).toJson());
    return mime;
}

std::unique_ptr<QMimeData> SFTPBrowserViewController::beginDrag()
{
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    std::unique_ptr<QMimeData> mime = dragMimeData(rows);
    if (!mime)
        return nullptr;
    const qsizetype count = std::count_if(rows.begin(), rows.end(), [this](int row) { return row < items().size(); });
    SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Info,
                     QStringLiteral("Started dragging %1 SFTP item(s)").arg(count));
    if (m_dragSession)
        m_dragSession->begin(mime->data(SFTPDragData::pasteboardType));
    return mime;
}

void SFTPBrowserViewController::endDrag(Qt::DropAction result)
{
    if (m_dragSession)
        m_dragSession->end();
    SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Info,
                     QStringLiteral("Drag session ended with operation: %1").arg(int(result)));
}

void SFTPBrowserViewController::startDrag()
{
    std::unique_ptr<QMimeData> mime = beginDrag();
    if (!mime)
        return;
    auto *drag = new QDrag(m_tableView);
    drag->setMimeData(mime.release());
    endDrag(drag->exec(Qt::CopyAction));
}

QList<QUrl> SFTPBrowserViewController::droppedFileUrls(const QMimeData *mime)
{
    QList<QUrl> urls;
    if (!mime || !mime->hasUrls())
        return urls;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

Qt::DropAction SFTPBrowserViewController::validateDrop(const QMimeData *mime, int row) const
{
    // Remote entries carry no file URLs, so a drag from an SFTP tab is refused here.
    if (droppedFileUrls(mime).isEmpty())
        return Qt::IgnoreAction;
    if (row < 0)
        return Qt::CopyAction;
    if (row < items().size())
        return items().at(row).isDirectory ? Qt::CopyAction : Qt::IgnoreAction;
    return Qt::IgnoreAction;
}

bool SFTPBrowserViewController::acceptDrop(const QMimeData *mime, int row)
{
    const QList<QUrl> urls = droppedFileUrls(mime);
    if (urls.isEmpty())
        return false;
    QString destination = m_currentRemotePath;
    if (row >= 0 && row < items().size() && items().at(row).isDirectory)
        destination = items().at(row).path;
    uploadItems(urls, destination);
    return true;
}
