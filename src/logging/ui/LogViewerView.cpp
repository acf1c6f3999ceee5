#include "logging/ui/LogViewerView.h"

#include "platform/ui/IconButtonStyle.h"
#include "logging/CrashReporter.h"
#include "logging/ui/LogViewerFileActions.h"
#include "logging/ui/LogViewerTableModel.h"
#include "platform/AlertPresenter.h"
#include "platform/MainThread.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The source column keeps both ends of "File.cpp:123" visible.
class MiddleElidingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

QFont pixelFont(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

// The theme's symbolic form (one style with the other icon buttons), else its coloured form,
// else the style's own picture.
QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback, const QStyle *style)
{
    const QString plain = QLatin1String(name);
    const QIcon symbolic = QIcon::fromTheme(plain + QStringLiteral("-symbolic"));
    if (!symbolic.isNull())
        return symbolic;
    return QIcon::fromTheme(plain, style->standardIcon(fallback));
}

QPointer<LogViewerView> &openViewer()
{
    static QPointer<LogViewerView> viewer;
    return viewer;
}

} // namespace

LogViewerView::LogViewerView(AppLogger &logger, QWidget *parent)
    : QWidget(parent)
    , m_logger(logger)
{
    resize(1000, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    setupToolbar();
    setupTableView();
    setupStatusBar();
    setupContextMenu();

    m_logEntries = m_logger.filteredEntries(std::nullopt, AppLogger::Level::Debug, std::nullopt);
    applyFilters();
    startObserving();
    QTimer::singleShot(0, this, [this] {
        if (m_tableView->window()->isVisible())
            m_tableView->setFocus();
    });
}

LogViewerView::~LogViewerView() { stopObserving(); }

LogViewerView *LogViewerView::showLogViewer(QWidget *mainWindow)
{
    QPointer<LogViewerView> &viewer = openViewer();
    if (viewer && viewer->isVisible()) {
        viewer->raise();
        viewer->activateWindow();
        return viewer;
    }
    auto *created = new LogViewerView();
    created->setAttribute(Qt::WA_DeleteOnClose);
    created->setWindowTitle(QStringLiteral("Velmora Logs"));
    created->setMinimumSize(600, 400);
    created->resize(900, 600);
    QRect area;
    if (mainWindow)
        area = mainWindow->window()->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect frame(QPoint(), created->size());
        frame.moveCenter(area.center());
        created->move(frame.topLeft());
    }
    created->show();
    created->raise();
    created->activateWindow();
    viewer = created;
    return created;
}

// ---- Building ----------------------------------------------------------------------------

void LogViewerView::setupToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setFixedHeight(44);
    m_toolbar->setAutoFillBackground(true);
    QPalette palette = m_toolbar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
    m_toolbar->setPalette(palette);

    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    auto *levelLabel = new QLabel(QStringLiteral("Level:"), m_toolbar);
    levelLabel->setFont(pixelFont(12));
    m_levelPopup = new QComboBox(m_toolbar);
    m_levelPopup->setFixedWidth(120);
    m_levelPopup->addItem(QStringLiteral("All Levels"));
    for (AppLogger::Level level : AppLogger::allLevels)
        m_levelPopup->addItem(AppLogger::icon(level) + QLatin1Char(' ') + AppLogger::displayName(level));

    auto *categoryLabel = new QLabel(QStringLiteral("Category:"), m_toolbar);
    categoryLabel->setFont(pixelFont(12));
    m_categoryPopup = new QComboBox(m_toolbar);
    m_categoryPopup->setFixedWidth(130);
    m_categoryPopup->addItem(QStringLiteral("All Categories"));
    for (AppLogger::Category category : AppLogger::allCategories)
        m_categoryPopup->addItem(AppLogger::rawValue(category));

    m_searchField = new QLineEdit(m_toolbar);
    m_searchField->setFixedWidth(180);
    m_searchField->setPlaceholderText(QStringLiteral("Search logs..."));
    m_searchField->setClearButtonEnabled(true);

    m_autoScrollButton = new QCheckBox(QStringLiteral("Auto-scroll"), m_toolbar);
    m_autoScrollButton->setChecked(true);

    const QStyle *style = this->style();
    const auto makeButton = [this](const QIcon &icon, const QString &name, const QString &tip) {
        auto *button = new QToolButton(m_toolbar);
        button->setIcon(icon);
        button->setAccessibleName(name);
        button->setToolTip(tip);
        applyIconButtonStyle(button);
        return button;
    };
    m_copyButton = makeButton(themeIcon("edit-copy", QStyle::SP_FileDialogDetailedView, style),
                              QStringLiteral("Copy"), QStringLiteral("Copy selected logs (Ctrl+C)"));
    m_clearButton = makeButton(themeIcon("user-trash", QStyle::SP_TrashIcon, style), QStringLiteral("Clear"),
                               QStringLiteral("Clear all logs"));
    m_exportButton = makeButton(themeIcon("document-save-as", QStyle::SP_DialogSaveButton, style),
                                QStringLiteral("Export"), QStringLiteral("Export logs to file"));
    m_refreshButton = makeButton(themeIcon("view-refresh", QStyle::SP_BrowserReload, style),
                                 QStringLiteral("Refresh"), QStringLiteral("Refresh logs"));

    row->addWidget(levelLabel);
    row->addSpacing(4);
    row->addWidget(m_levelPopup);
    row->addSpacing(16);
    row->addWidget(categoryLabel);
    row->addSpacing(4);
    row->addWidget(m_categoryPopup);
    row->addSpacing(16);
    row->addWidget(m_searchField);
    row->addSpacing(16);
    row->addWidget(m_autoScrollButton);
    row->addStretch(1);
    row->addWidget(m_copyButton);
    row->addSpacing(8);
    row->addWidget(m_clearButton);
    row->addSpacing(8);
    row->addWidget(m_exportButton);
    row->addSpacing(8);
    row->addWidget(m_refreshButton);

    connect(m_levelPopup, &QComboBox::activated, this, &LogViewerView::levelFilterChanged);
    connect(m_categoryPopup, &QComboBox::activated, this, &LogViewerView::categoryFilterChanged);
    connect(m_searchField, &QLineEdit::textChanged, this, &LogViewerView::searchFieldChanged);
    connect(m_autoScrollButton, &QCheckBox::toggled, this, &LogViewerView::autoScrollToggled);
    connect(m_copyButton, &QToolButton::clicked, this, &LogViewerView::copySelectedLogs);
    connect(m_clearButton, &QToolButton::clicked, this, &LogViewerView::clearLogs);
    connect(m_exportButton, &QToolButton::clicked, this, &LogViewerView::exportLogs);
    connect(m_refreshButton, &QToolButton::clicked, this, &LogViewerView::refreshLogs);

    layout()->addWidget(m_toolbar);
}

void LogViewerView::setupTableView()
{
    m_model = new LogViewerTableModel(this);
    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    m_tableView->setTextElideMode(Qt::ElideRight);
    m_tableView->setItemDelegateForColumn(LogViewerTableModel::SourceColumn, new MiddleElidingDelegate(m_tableView));
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(20);

    QHeaderView *header = m_tableView->horizontalHeader();
    header->setMinimumSectionSize(30);
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    m_tableView->setColumnWidth(LogViewerTableModel::TimeColumn, 90);
    m_tableView->setColumnWidth(LogViewerTableModel::LevelColumn, 40);
    m_tableView->setColumnWidth(LogViewerTableModel::CategoryColumn, 100);
    m_tableView->setColumnWidth(LogViewerTableModel::SourceColumn, 150);
    m_tableView->setColumnWidth(LogViewerTableModel::MessageColumn, 200);
    m_tableView->installEventFilter(this);

    layout()->addWidget(m_tableView);
}

void LogViewerView::setupStatusBar()
{
    auto *bar = new QWidget(this);
    bar->setFixedHeight(24);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
    bar->setPalette(palette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    m_statusLabel = new QLabel(bar);
    m_statusLabel->setFont(pixelFont(11));
    QPalette labelPalette = m_statusLabel->palette();
    labelPalette.setColor(QPalette::WindowText, labelPalette.color(QPalette::PlaceholderText));
    m_statusLabel->setPalette(labelPalette);
    row->addWidget(m_statusLabel);
    row->addStretch(1);
    layout()->addWidget(bar);
}

void LogViewerView::setupContextMenu()
{
    auto *copySelected = new QAction(QStringLiteral("Copy Selected"), this);
    copySelected->setShortcut(QKeySequence::Copy);
    copySelected->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copySelected, &QAction::triggered, this, &LogViewerView::copySelectedLogs);

    auto *copyAll = new QAction(QStringLiteral("Copy All Visible"), this);
    connect(copyAll, &QAction::triggered, this, &LogViewerView::copyAllLogs);

    auto *selectAll = new QAction(QStringLiteral("Select All"), this);
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QAction::triggered, this, &LogViewerView::selectAllLogs);

    auto *showFile = new QAction(QStringLiteral("Show in File Manager"), this);
    connect(showFile, &QAction::triggered, this, &LogViewerView::showLogFileInFileManager);

    const auto separator = [this] {
        auto *action = new QAction(this);
        action->setSeparator(true);
        return action;
    };
    m_contextActions = {copySelected, copyAll, separator(), selectAll, separator(), showFile};
    addAction(copySelected);
    addAction(selectAll);

    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addActions(m_contextActions);
        menu->popup(m_tableView->viewport()->mapToGlobal(position));
    });
}

// ---- Filtering ---------------------------------------------------------------------------

const QList<AppLogger::LogEntry> &LogViewerView::filteredEntries() const { return m_model->entries(); }

bool LogViewerView::matchesFilters(const AppLogger::LogEntry &entry) const
{
    if (int(entry.logLevel()) < int(m_selectedMinLevel))
        return false;
    if (m_selectedCategory && entry.category != AppLogger::rawValue(*m_selectedCategory))
        return false;
    if (m_searchText.isEmpty())
        return true;
    return entry.message.contains(m_searchText, Qt::CaseInsensitive)
           || entry.category.contains(m_searchText, Qt::CaseInsensitive)
           || entry.file.contains(m_searchText, Qt::CaseInsensitive);
}

void LogViewerView::applyFilters()
{
    QList<AppLogger::LogEntry> shown;
    for (const AppLogger::LogEntry &entry : std::as_const(m_logEntries)) {
        if (matchesFilters(entry))
            shown.append(entry);
    }
    m_model->setEntries(std::move(shown));
    updateStatus();
    if (m_autoScroll)
        scrollToLastRow();
}

void LogViewerView::updateStatus()
{
    const qsizetype total = m_logEntries.size();
    const qsizetype shown = filteredEntries().size();
    const auto errors = std::count_if(m_logEntries.cbegin(), m_logEntries.cend(), [](const AppLogger::LogEntry &e) {
        return e.level == int(AppLogger::Level::Error) || e.level == int(AppLogger::Level::Critical);
    });
    const QString tail = QStringLiteral(" entries, ") + QString::number(errors) + QStringLiteral(" errors");
    if (shown == total)
        m_statusLabel->setText(QString::number(total) + tail);
    else
        m_statusLabel->setText(QStringLiteral("Showing ") + QString::number(shown) + QStringLiteral(" of ")
                               + QString::number(total) + tail);
}

void LogViewerView::handleNewEntry(const AppLogger::LogEntry &entry)
{
    m_logEntries.append(entry);
    if (matchesFilters(entry)) {
        m_model->appendEntry(entry);
        if (m_autoScroll)
            scrollToLastRow();
    }
    updateStatus();
}

void LogViewerView::scrollToLastRow()
{
    const int rows = m_model->rowCount();
    if (rows > 0)
        m_tableView->scrollTo(m_model->index(rows - 1, 0), QAbstractItemView::EnsureVisible);
}

void LogViewerView::levelFilterChanged(int index)
{
    if (index >= 1 && index <= int(AppLogger::allLevels.size()))
        m_selectedMinLevel = AppLogger::allLevels[std::size_t(index - 1)];
    else
        m_selectedMinLevel = AppLogger::Level::Debug;
    applyFilters();
}

void LogViewerView::categoryFilterChanged(int index)
{
    if (index >= 1 && index <= int(AppLogger::allCategories.size()))
        m_selectedCategory = AppLogger::allCategories[std::size_t(index - 1)];
    else
        m_selectedCategory.reset();
    applyFilters();
}

void LogViewerView::searchFieldChanged(const QString &text)
{
    m_searchText = text;
    applyFilters();
}

void LogViewerView::autoScrollToggled(bool on) { m_autoScroll = on; }

// ---- Commands ----------------------------------------------------------------------------

void LogViewerView::putOnClipboard(const QList<AppLogger::LogEntry> &entries)
{
    QString text;
    for (const AppLogger::LogEntry &entry : entries) {
        text += entry.formattedMessage();
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

void LogViewerView::copySelectedLogs()
{
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty()) {
        copyAllLogs();
        return;
    }
    std::sort(rows.begin(), rows.end());
    QList<AppLogger::LogEntry> entries;
    for (int row : rows) {
        if (row >= 0 && row < filteredEntries().size())
            entries.append(filteredEntries().at(row));
    }
    putOnClipboard(entries);
    const qsizetype count = rows.size();
    m_statusLabel->setText(QStringLiteral("Copied ") + QString::number(count)
                           + (count == 1 ? QStringLiteral(" log entry to clipboard")
                                         : QStringLiteral(" log entries to clipboard")));
}

void LogViewerView::copy() { copySelectedLogs(); }

void LogViewerView::copyAllLogs()
{
    putOnClipboard(filteredEntries());
    m_statusLabel->setText(QStringLiteral("Copied ") + QString::number(filteredEntries().size())
                           + QStringLiteral(" log entries to clipboard"));
}

void LogViewerView::selectAll() { m_tableView->selectAll(); }

void LogViewerView::selectAllLogs() { m_tableView->selectAll(); }

void LogViewerView::clearLogs()
{
    m_logger.clearRecentEntries();
    // The crash reporter's copy of the newest lines goes with them.
    if (&m_logger == &AppLogger::shared())
        CrashReporter::shared().refreshRecentLogs();
    m_logEntries.clear();
    m_model->setEntries({});
    updateStatus();
}

void LogViewerView::exportLogs()
{
    const QString name = QStringLiteral("velmora-logs-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"))
                         + QStringLiteral(".txt");
    QPointer<LogViewerView> guard(this);
    LogFileActions::chooseSaveLocation(window(), name, [guard](const QString &path) {
        if (!guard || path.isEmpty())
            return;
        QString error;
        if (guard->m_logger.exportText(path, AppLogger::Level::Debug, &error)) {
            LogFileActions::revealFile(path);
            return;
        }
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("Export Failed");
        alert.message = error;
        AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
    });
}

void LogViewerView::refreshLogs()
{
    m_logEntries = m_logger.filteredEntries(std::nullopt, AppLogger::Level::Debug, std::nullopt);
    applyFilters();
}

void LogViewerView::showLogFileInFileManager()
{
    const QString path = m_logger.logFileURL();
    if (!path.isEmpty())
        LogFileActions::revealFile(path);
}

// ---- Observing ---------------------------------------------------------------------------

void LogViewerView::startObserving()
{
    if (m_observerToken)
        return;
    QPointer<LogViewerView> guard(this);
    m_observerToken = m_logger.addObserver([guard](const AppLogger::LogEntry &entry) {
        if (!guard)
            return;
        MainThread::post([guard, entry] {
            if (guard)
                guard->handleNewEntry(entry);
        });
    });
}

void LogViewerView::stopObserving()
{
    if (!m_observerToken)
        return;
    m_logger.removeObserver(*m_observerToken);
    m_observerToken.reset();
}

void LogViewerView::closeEvent(QCloseEvent *event)
{
    stopObserving();
    QWidget::closeEvent(event);
}

bool LogViewerView::eventFilter(QObject *watched, QEvent *event)
{
    // The table would copy only its current cell; the viewer copies whole rows.
    if (watched == m_tableView && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy)) {
            if (event->type() == QEvent::KeyPress)
                copySelectedLogs();
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
