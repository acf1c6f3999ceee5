#pragma once

#include "logging/AppLogger.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of the log viewer: the entries that pass its filters, in logging order.
// Five columns: time, level, category, source and message.
class LogViewerTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, LevelColumn, CategoryColumn, SourceColumn, MessageColumn, ColumnCount };

    explicit LogViewerTableModel(QObject *parent = nullptr);

    // "TimeColumn", "LevelColumn", ...
    static QString columnIdentifier(int column);

    const QList<AppLogger::LogEntry> &entries() const { return m_entries; }
    // Replaces every row.
    void setEntries(QList<AppLogger::LogEntry> entries);
    // Adds one row at the end.
    void appendEntry(const AppLogger::LogEntry &entry);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static QString displayText(const AppLogger::LogEntry &entry, int column);
    // The category's colour at `level`. The alarm colours (Crash red, Network orange) are kept
    // for warnings and worse, so that an info line such as "Crash reporter installed" never
    // reads as a failure; below that those two categories take General's colour.
    static QColor categoryColour(const QString &category, AppLogger::Level level);
    static QColor messageColour(AppLogger::Level level);

private:
    QList<AppLogger::LogEntry> m_entries;
};
