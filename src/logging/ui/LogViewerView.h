#pragma once

#include "logging/AppLogger.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class LogViewerTableModel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;

// The "Velmora Logs" window: the logger's recent entries as a live table with level,
// category and text filters, copy, clear, export and refresh. Main thread only.
class LogViewerView : public QWidget
{
    Q_OBJECT
public:
    explicit LogViewerView(AppLogger &logger = AppLogger::shared(), QWidget *parent = nullptr);
    ~LogViewerView() override;

    // Brings the open viewer to the front, or opens a new one centred over `mainWindow`
    // (on the screen without one). The window deletes itself when closed.
    static LogViewerView *showLogViewer(QWidget *mainWindow = nullptr);

    QTableView *tableView() const { return m_tableView; }
    QLineEdit *searchField() const { return m_searchField; }
    QComboBox *levelPopup() const { return m_levelPopup; }
    QComboBox *categoryPopup() const { return m_categoryPopup; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QCheckBox *autoScrollButton() const { return m_autoScrollButton; }
    QToolButton *copyButton() const { return m_copyButton; }
    QToolButton *clearButton() const { return m_clearButton; }
    QToolButton *exportButton() const { return m_exportButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    LogViewerTableModel *tableModel() const { return m_model; }
    // The context menu's actions, in menu order (separators included).
    QList<QAction *> contextMenuActions() const { return m_contextActions; }

    const QList<AppLogger::LogEntry> &logEntries() const { return m_logEntries; }
    const QList<AppLogger::LogEntry> &filteredEntries() const;
    std::optional<QUuid> observerToken() const { return m_observerToken; }
    AppLogger::Level selectedMinLevel() const { return m_selectedMinLevel; }
    std::optional<AppLogger::Category> selectedCategory() const { return m_selectedCategory; }
    QString searchText() const { return m_searchText; }
    bool autoScroll() const { return m_autoScroll; }

    bool matchesFilters(const AppLogger::LogEntry &entry) const;
    void applyFilters();
    void updateStatus();
    void handleNewEntry(const AppLogger::LogEntry &entry);

public slots:
    void levelFilterChanged(int index);
    void categoryFilterChanged(int index);
    void searchFieldChanged(const QString &text);
    void autoScrollToggled(bool on);
    void copySelectedLogs();
    // The Edit menu's Copy and Select All.
    void copy();
    void selectAll();
    void copyAllLogs();
    void selectAllLogs();
    void clearLogs();
    void exportLogs();
    void refreshLogs();
    void showLogFileInFileManager();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupToolbar();
    void setupTableView();
    void setupStatusBar();
    void setupContextMenu();
    void startObserving();
    void stopObserving();
    void scrollToLastRow();
    void putOnClipboard(const QList<AppLogger::LogEntry> &entries);

    AppLogger &m_logger;
    QWidget *m_toolbar = nullptr;
    QTableView *m_tableView = nullptr;
    QLineEdit *m_searchField = nullptr;
    QComboBox *m_levelPopup = nullptr;
    QComboBox *m_categoryPopup = nullptr;
    QLabel *m_statusLabel = nullptr;
    QCheckBox *m_autoScrollButton = nullptr;
    QToolButton *m_copyButton = nullptr;
    QToolButton *m_clearButton = nullptr;
    QToolButton *m_exportButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    LogViewerTableModel *m_model = nullptr;
    QList<QAction *> m_contextActions;

    QList<AppLogger::LogEntry> m_logEntries;
    std::optional<QUuid> m_observerToken;
    AppLogger::Level m_selectedMinLevel = AppLogger::Level::Debug;
    std::optional<AppLogger::Category> m_selectedCategory;
    QString m_searchText;
    bool m_autoScroll = true;
};
