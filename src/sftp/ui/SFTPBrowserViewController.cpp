#include "sftp/ui/SFTPBrowserViewController.h"

#include "filesystem/ByteCountFormatter.h"
#include "filesystem/NaturalSortKey.h"
#include "panes/PaneCellText.h"
#include "platform/AlertPresenter.h"
#include "platform/FileClipboard.h"
#include "platform/MainThread.h"
#include "platform/MimeIcons.h"
#include "platform/NotificationHub.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPDragData.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/ClickableSFTPContainerView.h"
#include "sftp/ui/SFTPDragSession.h"

#include <QAction>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPromise>
#include <QProgressBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString logSubsystem = QStringLiteral("com.velmora.app");
const QString logChannel = QStringLiteral("SFTPBrowser");
constexpr int statusResetMs = 3000;

enum Column { NameColumn, SizeColumn, ModifiedColumn, PermissionsColumn, ColumnCount };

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

// A remote name used as one local path component: anything else could leave the folder.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/'));
}

} // namespace

struct SFTPBrowserViewController::Batch {
    QList<QUrl> urls;
    QList<SFTPFileItem> entries;
    QString remoteFolder;
    QUrl localFolder;
    bool upload = true;
    int index = 0;
    int successes = 0;
    int failures = 0;
    // Set when the summary is shown; GUI thread only.
    bool ended = false;
    QPromise<void> done;
};

SFTPBrowserViewController::SFTPBrowserViewController(const SFTPConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
}

SFTPBrowserViewController::~SFTPBrowserViewController()
{
    delete m_view.data();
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
                                                          void (SFTPBrowserViewController::*action)())
{
    auto *button = new QToolButton;
    button->setIcon(QIcon::fromTheme(iconName));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    connect(button, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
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
    m_backButton = makeToolbarButton(QStringLiteral("go-previous"), tr("Go Back"), &SFTPBrowserViewController::goBack);
    m_forwardButton = makeToolbarButton(QStringLiteral("go-next"), tr("Go Forward"), &SFTPBrowserViewController::goForward);
    m_upButton = makeToolbarButton(QStringLiteral("go-up"), tr("Go to Parent Directory"), &SFTPBrowserViewController::goUp);
    m_homeButton = makeToolbarButton(QStringLiteral("go-home"), tr("Go to Home Directory"), &SFTPBrowserViewController::goHome);
    m_uploadButton = makeToolbarButton(QStringLiteral("document-send"), tr("Upload Files"), &SFTPBrowserViewController::showUploadDialog);
    m_newFolderButton = makeToolbarButton(QStringLiteral("folder-new"), tr("New Folder"), &SFTPBrowserViewController::createNewFolder);
    m_deleteButton = makeToolbarButton(QStringLiteral("edit-delete"), tr("Delete Selected"), &SFTPBrowserViewController::deleteSelectedItems);
    m_refreshButton = makeToolbarButton(QStringLiteral("view-refresh"), tr("Refresh"), &SFTPBrowserViewController::refresh);
    m_backButton->setEnabled(false);
    m_forwardButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    bar->addWidget(m_backButton);
    bar->addWidget(m_forwardButton);
    bar->addSpacing(8);
    bar->addWidget(m_upButton);
    bar->addWidget(m_homeButton);
    bar->addSpacing(12);
    bar->addWidget(m_uploadButton);
    bar->addWidget(m_newFolderButton);
    bar->addWidget(m_deleteButton);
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
    bar->addWidget(m_refreshButton);
    m_loadingIndicator = new QProgressBar;
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setFixedSize(16, 16);
    m_loadingIndicator->hide();
    bar->addWidget(m_loadingIndicator);
    layout->addWidget(toolbar);

    m_tableView = new QTableWidget(0, ColumnCount);
    m_tableView->setObjectName(QStringLiteral("sftpTable"));
    m_tableView->setHorizontalHeaderLabels({tr("Name"), tr("Size"), tr("Modified"), tr("Permissions")});
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setShowGrid(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setDefaultSectionSize(22);
    m_tableView->horizontalHeader()->setSectionsMovable(true);
    m_tableView->horizontalHeader()->setMinimumSectionSize(60);
    m_tableView->setColumnWidth(NameColumn, 300);
    m_tableView->setColumnWidth(SizeColumn, 80);
    m_tableView->setColumnWidth(ModifiedColumn, 150);
    m_tableView->setColumnWidth(PermissionsColumn, 100);
    // A click on Name, Size or Modified sorts by it, a second click the other way round.
    m_tableView->horizontalHeader()->setSortIndicatorShown(true);
    m_tableView->horizontalHeader()->setSortIndicator(NameColumn, Qt::AscendingOrder);
    connect(m_tableView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const std::optional<SortKey> key = column == NameColumn ? std::optional(SortKey::name)
            : column == SizeColumn                              ? std::optional(SortKey::size)
            : column == ModifiedColumn                          ? std::optional(SortKey::modified)
                                                                : std::nullopt;
        if (!key) {
            updateSortIndicator();
            return;
        }
        const bool again = *key == m_sortKey;
        sortBy(*key, again && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QTableWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_tableView->indexAt(pos);
        std::unique_ptr<QMenu> menu = buildContextMenu(index.isValid() ? index.row() : -1);
        QMenu *shown = menu.release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(m_tableView->viewport()->mapToGlobal(pos));
    });
    connect(m_tableView, &QTableWidget::doubleClicked, this,
            [this](const QModelIndex &index) { rowActivated(index.row()); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SFTPBrowserViewController::selectionDidChange);
    m_tableView->setAcceptDrops(true);
    m_tableView->viewport()->setAcceptDrops(true);
    m_tableView->viewport()->installEventFilter(this);
    m_tableView->installEventFilter(this);
    layout->addWidget(m_tableView, 1);

    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(QStringLiteral("sftpStatus"));
    QFont small = m_statusLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_statusLabel->setFont(small);
    m_statusLabel->setFixedHeight(18);
    m_statusLabel->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(m_statusLabel);
    setStatus(QString(), StatusTone::secondary);
    updatePathControl();
}

QString SFTPBrowserViewController::statusText() const
{
    return m_statusLabel ? m_statusLabel->text() : QString();
}

QStringList SFTPBrowserViewController::pathItemTitles() const
{
    return QStringList{m_connection.name} + pathComponents(m_currentRemotePath);
}

// Loading

void SFTPBrowserViewController::loadInitialDirectory()
{
    if (m_connection.defaultPath && !m_connection.defaultPath->isEmpty()) {
        loadDirectory(*m_connection.defaultPath, false);
        return;
    }
    SFTPManager::shared().homeDirectory(m_connection.id).then(this, [this](const SFTPResult<QString> &home) {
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
    if (m_isLoading)
        return QtFuture::makeReadyFuture();
    showLoading();
    return SFTPManager::shared()
        .listDirectory(path, m_connection.id)
        .then(this, [this, path, addToHistory, onListed](const SFTPResult<QList<SFTPFileItem>> &listing) {
            m_isLoading = false;
            hideLoading();
            if (!listing.ok()) {
                showError(tr("Failed to load directory: ") + listing.errorDescription());
                return;
            }
            if (onListed)
                onListed(m_currentRemotePath);
            if (addToHistory && path != m_currentRemotePath) {
                m_backHistory.append(m_currentRemotePath);
                m_forwardHistory.clear();
            }
            const bool otherFolder = path != m_currentRemotePath;
            m_currentRemotePath = path;
            QList<SFTPFileItem> sorted = listing.value();
            sortItems(sorted, m_sortKey, m_sortOrder);
            m_items = sorted;
            updateUI();
            if (otherFolder && m_tableView)
                m_tableView->scrollToTop();
        });
}

void SFTPBrowserViewController::sortItems(QList<SFTPFileItem> &items, SortKey key, Qt::SortOrder order)
{
    // Folders stay in front whichever way the files go; equal values fall back to the name.
    std::stable_sort(items.begin(), items.end(), [key, order](const SFTPFileItem &a, const SFTPFileItem &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        int result = 0;
        if (key == SortKey::size && !a.isDirectory)
            result = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        else if (key == SortKey::modified) {
            const QDateTime first = a.modificationDate.value_or(QDateTime());
            const QDateTime second = b.modificationDate.value_or(QDateTime());
            result = first < second ? -1 : (second < first ? 1 : 0);
        }
        if (result == 0)
            result = NaturalSortKey::compare(a.name, b.name);
        return order == Qt::AscendingOrder ? result < 0 : result > 0;
    });
}

void SFTPBrowserViewController::sortBy(SortKey key, Qt::SortOrder order)
{
    m_sortKey = key;
    m_sortOrder = order;
    sortItems(m_items, key, order);
    updateSortIndicator();
    fillTable();
}

void SFTPBrowserViewController::updateSortIndicator()
{
    if (!m_tableView)
        return;
    const int column = m_sortKey == SortKey::size ? SizeColumn : m_sortKey == SortKey::modified ? ModifiedColumn : NameColumn;
    m_tableView->horizontalHeader()->setSortIndicator(column, m_sortOrder);
}

void SFTPBrowserViewController::updateUI()
{
    fillTable();
    updatePathControl();
    updateNavigationButtons();
    updateStatusLabel();
    if (onTitleChanged)
        onTitleChanged(m_connection.name);
    if (onPathChanged)
        onPathChanged(m_currentRemotePath);
}

void SFTPBrowserViewController::fillTable()
{
    if (!m_tableView)
        return;
    const QSignalBlocker blocker(m_tableView->selectionModel());
    m_tableView->clearSelection();
    m_tableView->setRowCount(int(m_items.size()));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int row = 0; row < m_items.size(); ++row) {
        const SFTPFileItem &item = m_items.at(row);
        auto *name = new QTableWidgetItem(item.name);
        // A file's icon is chosen by its name alone: nothing is read from the server.
        name->setIcon(item.isDirectory ? MimeIcons::folderIcon() : MimeIcons::iconForPath(item.name));
        m_tableView->setItem(row, NameColumn, name);
        auto *size = new QTableWidgetItem(item.isDirectory ? QStringLiteral("--")
                                                           : ByteCountFormatter::kilobytesAndUp(item.size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_tableView->setItem(row, SizeColumn, size);
        m_tableView->setItem(row, ModifiedColumn,
                             new QTableWidgetItem(item.modificationDate ? PaneCellText::dateText(*item.modificationDate)
                                                                        : QStringLiteral("--")));
        auto *permissions = new QTableWidgetItem(permissionsString(item.permissions.value_or(0)));
        permissions->setFont(mono);
        m_tableView->setItem(row, PermissionsColumn, permissions);
    }
    // The keyboard starts afresh with the new rows: Return must not open whatever entry now
    // sits where the cursor was in the previous listing.
    m_tableView->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_deleteButton->setEnabled(false);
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

void SFTPBrowserViewController::updateNavigationButtons()
{
    if (!m_backButton)
        return;
    m_backButton->setEnabled(!m_backHistory.isEmpty());
    m_forwardButton->setEnabled(!m_forwardHistory.isEmpty());
    m_upButton->setEnabled(m_currentRemotePath != QLatin1String("/"));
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
    setStatus(folderSummary(m_items));
}

void SFTPBrowserViewController::setStatus(const QString &text, std::optional<StatusTone> tone)
{
    if (!m_statusLabel)
        return;
    m_statusLabel->setText(text);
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
}

void SFTPBrowserViewController::hideLoading()
{
    if (m_loadingIndicator)
        m_loadingIndicator->hide();
}

void SFTPBrowserViewController::showError(const QString &message)
{
    setStatus(message, StatusTone::failure);
    scheduleStatusReset();
}

void SFTPBrowserViewController::scheduleStatusReset()
{
    QTimer::singleShot(statusResetMs, this, [this] {
        setStatus(folderSummary(m_items), StatusTone::secondary);
    });
}

void SFTPBrowserViewController::updateConnectionStatus()
{
    const TabConnectionStatus status = tabStatus(SFTPManager::shared().connectionState(m_connection.id));
    if (status == m_connectionStatus)
        return;
    m_connectionStatus = status;
    if (onConnectionStatusChanged)
        onConnectionStatusChanged(status);
}

bool SFTPBrowserViewController::handleKey(const QKeyEvent &key)
{
    // The keys of the local panes: Return opens, Backspace goes up, F2 renames, Delete
    // deletes after asking (remote entries have no Trash), Alt+arrows walk the history.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::AltModifier) {
        switch (key.key()) {
        case Qt::Key_Left: goBack(); return true;
        case Qt::Key_Right: goForward(); return true;
        case Qt::Key_Up: goUp(); return true;
        default: return false;
        }
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        rowActivated(m_tableView->currentIndex().isValid() ? m_tableView->currentIndex().row() : -1);
        return true;
    case Qt::Key_Backspace:
        goUp();
        return true;
    case Qt::Key_F2:
        if (const QList<SFTPFileItem> selected = selectedItems(); selected.size() == 1)
            renameItem(selected.first());
        return true;
    case Qt::Key_F5:
        refresh();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        // To the first or last entry, as in the local panes (a table alone would move between
        // columns).
        if (!m_items.isEmpty()) {
            const int row = key.key() == Qt::Key_Home ? 0 : int(m_items.size()) - 1;
            m_tableView->setCurrentIndex(m_tableView->model()->index(row, NameColumn));
            m_tableView->scrollTo(m_tableView->currentIndex());
        }
        return true;
    case Qt::Key_Delete:
        deleteSelectedItems();
        return true;
    default:
        return false;
    }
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
            const QModelIndex index = m_tableView->indexAt(m_pressPosition);
            m_pressOnSelection = press->button() == Qt::LeftButton && index.isValid()
                && m_tableView->selectionModel()->isRowSelected(index.row(), QModelIndex());
            break;
        }
        case QEvent::MouseMove: {
            auto *move = static_cast<QMouseEvent *>(event);
            if (m_pressOnSelection && (move->buttons() & Qt::LeftButton)
                && (move->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressOnSelection = false;
                startDrag();
                return true;
            }
            break;
        }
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
        return QObject::eventFilter(watched, event);
    }
    return QObject::eventFilter(watched, event);
}

void SFTPBrowserViewController::postPaneClicked()
{
    NotificationHub::shared().post(QStringLiteral("PaneClicked"), notificationSender());
}

// Menu commands

bool SFTPBrowserViewController::respondsToAction(const QByteArray &action) const
{
    if (action == "paste:")
        return FileClipboard::hasFiles();
    if (action == "selectAll:")
        return !m_items.isEmpty();
    if (action == "moveToTrash:")
        return !selectedItems().isEmpty();
    if (action == "navigateBack:")
        return !m_backHistory.isEmpty();
    if (action == "navigateForward:")
        return !m_forwardHistory.isEmpty();
    if (action == "navigateUp:")
        return m_currentRemotePath != QLatin1String("/");
    return action == "newFolder:" || action == "refreshContents:";
}

void SFTPBrowserViewController::performAction(const QByteArray &action, QAction *)
{
    if (action == "paste:")
        pasteFiles();
    else if (action == "selectAll:" && m_tableView)
        m_tableView->selectAll();
    else if (action == "newFolder:")
        createNewFolder();
    else if (action == "refreshContents:")
        refresh();
    else if (action == "moveToTrash:")
        deleteSelectedItems();
    else if (action == "navigateBack:")
        goBack();
    else if (action == "navigateForward:")
        goForward();
    else if (action == "navigateUp:")
        goUp();
}

QFuture<void> SFTPBrowserViewController::pasteFiles()
{
    // Files cut in a local pane are only copied up: the local ones stay where they are.
    const QList<QUrl> urls = FileClipboard::read().urls;
    if (urls.isEmpty())
        return QtFuture::makeReadyFuture();
    return uploadItems(urls, m_currentRemotePath);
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
    SFTPManager::shared().homeDirectory(m_connection.id).then(this, [this](const SFTPResult<QString> &home) {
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
    if (row < 0 || row >= m_items.size())
        return;
    const SFTPFileItem &item = m_items.at(row);
    if (item.isDirectory)
        loadDirectory(item.path, true);
    else
        SystemLog::write(logSubsystem, logChannel, SystemLog::Type::Info, QStringLiteral("Double-clicked file: ") + item.name);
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
        if (row >= 0 && row < m_items.size())
            selected.append(m_items.at(row));
    }
    return selected;
}

void SFTPBrowserViewController::selectRows(const QList<int> &rows)
{
    if (!m_tableView)
        return;
    QItemSelection selection;
    for (int row : rows) {
        if (row >= 0 && row < m_tableView->rowCount())
            selection.select(m_tableView->model()->index(row, 0),
                             m_tableView->model()->index(row, ColumnCount - 1));
    }
    m_tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void SFTPBrowserViewController::selectionDidChange()
{
    const QList<SFTPFileItem> selected = selectedItems();
    if (m_deleteButton)
        m_deleteButton->setEnabled(!selected.isEmpty());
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
    if (clickedRow >= 0 && clickedRow < m_items.size()) {
        const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
        const bool inSelection = std::any_of(selected.begin(), selected.end(),
                                             [clickedRow](const QModelIndex &index) { return index.row() == clickedRow; });
        if (!inSelection)
            selectRows({clickedRow});
    }
    const QList<SFTPFileItem> selected = selectedItems();
    auto menu = std::make_unique<QMenu>(m_tableView);
    QAction *download = menu->addAction(tr("Download"), this, &SFTPBrowserViewController::downloadSelectedItems);
    download->setEnabled(!selected.isEmpty());
    menu->addSeparator();
    QAction *rename = menu->addAction(tr("Rename..."));
    rename->setEnabled(selected.size() == 1);
    if (selected.size() == 1) {
        const SFTPFileItem item = selected.first();
        connect(rename, &QAction::triggered, this, [this, item] { renameItem(item); });
    }
    QAction *remove = menu->addAction(tr("Delete"), this, &SFTPBrowserViewController::deleteSelectedItems);
    remove->setEnabled(!selected.isEmpty());
    menu->addSeparator();
    menu->addAction(tr("New Folder..."), this, &SFTPBrowserViewController::createNewFolder);
    menu->addAction(tr("Refresh"), this, &SFTPBrowserViewController::refresh);
    return menu;
}

QString SFTPBrowserViewController::permissionsString(quint32 mode)
{
    static const char *const triplets[8] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
    QString text;
    if (mode & 0040000)
        text += QLatin1Char('d');
    else if ((mode & 0120000) == 0120000)
        text += QLatin1Char('l');
    else
        text += QLatin1Char('-');
    text += QLatin1String(triplets[(mode >> 6) & 7]);
    text += QLatin1String(triplets[(mode >> 3) & 7]);
    text += QLatin1String(triplets[mode & 7]);
    return text;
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
    return SFTPManager::shared()
        .createDirectory(joinRemotePath(m_currentRemotePath, name), m_connection.id)
        .then(this, [this, name](const SFTPResult<> &result) {
            if (!result.ok()) {
                showError(tr("Failed to create folder: ") + result.errorDescription());
                return;
            }
            setStatus(tr("Created folder: ") + name, StatusTone::success);
            loadDirectory(m_currentRemotePath, false);
        });
}

void SFTPBrowserViewController::deleteSelectedItems()
{
    const QList<SFTPFileItem> entries = selectedItems();
    if (entries.isEmpty())
        return;
    QStringList names;
    for (const SFTPFileItem &entry : entries)
        names << entry.name;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = tr("Delete %1 item(s)?").arg(entries.size());
    alert.message = tr("Are you sure you want to delete %1? This cannot be undone.").arg(names.join(QStringLiteral(", ")));
    alert.buttons = {tr("Delete"), tr("Cancel")};
    QPointer<SFTPBrowserViewController> self(this);
    AlertPresenter::shared().present(alert, [self, entries](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->deleteItems(entries);
    });
}

QFuture<void> SFTPBrowserViewController::deleteItems(const QList<SFTPFileItem> &entries)
{
    auto batch = std::make_shared<Batch>();
    batch->entries = entries;
    batch->done.start();
    QFuture<void> done = batch->done.future();
    runDeleteStep(batch);
    return done;
}

void SFTPBrowserViewController::runDeleteStep(const std::shared_ptr<Batch> &batch)
{
    if (batch->index >= batch->entries.size()) {
        if (batch->failures == 0)
            setStatus(tr("Deleted %1 item(s)").arg(batch->successes), StatusTone::success);
        else
            setStatus(tr("Deleted %1 item(s), %2 error(s)").arg(batch->successes).arg(batch->failures),
                      StatusTone::partial);
        loadDirectory(m_currentRemotePath, false);
        batch->done.finish();
        return;
    }
    const SFTPFileItem entry = batch->entries.at(batch->index++);
    SFTPManager::shared().remove(entry.path, m_connection.id).then(this, [this, batch, entry](const SFTPResult<> &result) {
        if (result.ok()) {
            ++batch->successes;
        } else {
            ++batch->failures;
            logError(QStringLiteral("Failed to delete %1: %2").arg(entry.name, result.errorDescription()));
        }
        runDeleteStep(batch);
    });
}

void SFTPBrowserViewController::renameItem(const SFTPFileItem &item)
{
    AlertPresenter::Alert alert;
    alert.title = tr("Rename");
    alert.message = tr("Enter a new name:");
    alert.buttons = {tr("Rename"), tr("Cancel")};
    alert.textField = item.name;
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
    const QString target = joinRemotePath(parentRemotePath(item.path), name);
    return SFTPManager::shared()
        .rename(item.path, target, m_connection.id)
        .then(this, [this, name](const SFTPResult<> &result) {
            if (!result.ok()) {
                showError(tr("Failed to rename: ") + result.errorDescription());
                return;
            }
            setStatus(tr("Renamed to: ") + name, StatusTone::success);
            loadDirectory(m_currentRemotePath, false);
        });
}

void SFTPBrowserViewController::showUploadDialog()
{
    auto *dialog = new QFileDialog(m_view, tr("Select files to upload to ") + m_currentRemotePath);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, tr("Upload"));
    QPointer<SFTPBrowserViewController> self(this);
    connect(dialog, &QFileDialog::urlsSelected, this, [self](const QList<QUrl> &urls) {
        if (self && !urls.isEmpty())
            self->uploadItems(urls, self->m_currentRemotePath);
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
    const bool single = entries.size() == 1;
    if (single) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(entries.first().name);
    } else {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowTitle(tr("Choose download location"));
        dialog->setLabelText(QFileDialog::Accept, tr("Download"));
    }
    QPointer<SFTPBrowserViewController> self(this);
    connect(dialog, &QFileDialog::urlSelected, this, [self, entries, single](const QUrl &url) {
        if (!self || url.isEmpty())
            return;
        // A name typed into the save panel only chooses the folder: the entry keeps its own.
        const QUrl folder = single ? QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()) : url;
        self->downloadItems(entries, folder);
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

void SFTPBrowserViewController::reportProgress(const QString &verb, const SFTPTransferProgress &progress)
{
    setStatus(QStringLiteral("%1 %2... %3%").arg(verb, progress.currentFile).arg(progressPercent(progress)));
}

SFTPProgressHandler SFTPBrowserViewController::progressHandler(const QString &verb, const std::shared_ptr<Batch> &batch)
{
    QPointer<SFTPBrowserViewController> self(this);
    std::weak_ptr<Batch> owner = batch;
    return [self, verb, owner](const SFTPTransferProgress &progress) {
        MainThread::post(
            [self, verb, progress, owner] {
                // A transfer that ends before its continuation is attached runs that continuation
                // at once, ahead of the reports it queued; those must not cover the batch's summary.
                const std::shared_ptr<Batch> running = owner.lock();
                if (self && running && !running->ended)
                    self->reportProgress(verb, progress);
            },
            self.data());
    };
}

QFuture<void> SFTPBrowserViewController::uploadItems(const QList<QUrl> &localUrls, const QString &remoteFolder)
{
    auto batch = std::make_shared<Batch>();
    batch->urls = localUrls;
    batch->remoteFolder = remoteFolder;
    batch->upload = true;
    batch->done.start();
    QFuture<void> done = batch->done.future();
    setStatus(tr("Uploading %1 item(s)...").arg(localUrls.size()));
    if (m_loadingIndicator)
        m_loadingIndicator->show();
    runUploadStep(batch);
    return done;
}

void SFTPBrowserViewController::runUploadStep(const std::shared_ptr<Batch> &batch)
{
    if (batch->index >= batch->urls.size()) {
        endBatch(batch);
        loadDirectory(m_currentRemotePath, false);
        batch->done.finish();
        return;
    }
    const QUrl url = batch->urls.at(batch->index++);
    const QString localPath = url.toLocalFile();
    const QString name = QFileInfo(localPath).fileName();
    const QString remotePath = joinRemotePath(batch->remoteFolder, name);
    const SFTPProgressHandler progress = progressHandler(tr("Uploading"), batch);
    SFTPManager &manager = SFTPManager::shared();
    QFuture<SFTPResult<>> transfer = QFileInfo(localPath).isDir()
        ? manager.uploadDirectory(url, remotePath, m_connection.id, progress)
        : manager.uploadFile(url, remotePath, m_connection.id, progress);
    transfer.then(this, [this, batch, name](const SFTPResult<> &result) {
        if (result.ok()) {
            ++batch->successes;
        } else {
            ++batch->failures;
            logError(QStringLiteral("Failed to upload %1: %2").arg(name, result.errorDescription()));
        }
        runUploadStep(batch);
    });
}

QFuture<void> SFTPBrowserViewController::downloadItems(const QList<SFTPFileItem> &entries, const QUrl &localFolder)
{
    auto batch = std::make_shared<Batch>();
    batch->entries = entries;
    batch->localFolder = localFolder;
    batch->upload = false;
    batch->done.start();
    QFuture<void> done = batch->done.future();
    setStatus(tr("Downloading %1 item(s)...").arg(entries.size()));
    if (m_loadingIndicator)
        m_loadingIndicator->show();
    runDownloadStep(batch);
    return done;
}

void SFTPBrowserViewController::runDownloadStep(const std::shared_ptr<Batch> &batch)
{
    while (batch->index < batch->entries.size() && !isPlainName(batch->entries.at(batch->index).name)) {
        const SFTPFileItem &refused = batch->entries.at(batch->index++);
        ++batch->failures;
        logError(QStringLiteral("Failed to download %1: %2").arg(refused.name, tr("The name cannot be used as a local file name")));
    }
    if (batch->index >= batch->entries.size()) {
        endBatch(batch);
        batch->done.finish();
        return;
    }
    const SFTPFileItem entry = batch->entries.at(batch->index++);
    const QUrl target = QUrl::fromLocalFile(QDir(batch->localFolder.toLocalFile()).filePath(entry.name));
    const SFTPProgressHandler progress = progressHandler(tr("Downloading"), batch);
    SFTPManager &manager = SFTPManager::shared();
    QFuture<SFTPResult<>> transfer = entry.isDirectory
        ? manager.downloadDirectory(entry.path, target, m_connection.id, progress)
        : manager.downloadFile(entry.path, target, m_connection.id, progress);
    transfer.then(this, [this, batch, entry](const SFTPResult<> &result) {
        if (result.ok()) {
            ++batch->successes;
        } else {
            ++batch->failures;
            logError(QStringLiteral("Failed to download %1: %2").arg(entry.name, result.errorDescription()));
        }
        runDownloadStep(batch);
    });
}

void SFTPBrowserViewController::endBatch(const std::shared_ptr<Batch> &batch)
{
    batch->ended = true;
    hideLoading();
    if (batch->failures == 0) {
        setStatus((batch->upload ? tr("Uploaded %1 item(s)") : tr("Downloaded %1 item(s)")).arg(batch->successes),
                  StatusTone::success);
    } else {
        setStatus((batch->upload ? tr("Upload completed with %1 error(s)") : tr("Download completed with %1 error(s)"))
                      .arg(batch->failures),
                  StatusTone::partial);
    }
    scheduleStatusReset();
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
        if (row >= 0 && row < m_items.size())
            dragged.append(m_items.at(row));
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
    const qsizetype count = std::count_if(rows.begin(), rows.end(), [this](int row) { return row < m_items.size(); });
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
    if (row < m_items.size())
        return m_items.at(row).isDirectory ? Qt::CopyAction : Qt::IgnoreAction;
    return Qt::IgnoreAction;
}

bool SFTPBrowserViewController::acceptDrop(const QMimeData *mime, int row)
{
    const QList<QUrl> urls = droppedFileUrls(mime);
    if (urls.isEmpty())
        return false;
    QString destination = m_currentRemotePath;
    if (row >= 0 && row < m_items.size() && m_items.at(row).isDirectory)
        destination = m_items.at(row).path;
    uploadItems(urls, destination);
    return true;
}
