#include "logging/ui/LogViewerTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Fixed colours for the named system colours.
const QColor kPurple(0xAF, 0x52, 0xDE);
const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kRed(0xFF, 0x3B, 0x30);

QColor labelColour() { return QGuiApplication::palette().color(QPalette::Text); }
QColor secondaryLabelColour() { return QGuiApplication::palette().color(QPalette::PlaceholderText); }
QColor tertiaryLabelColour()
{
    QColor colour = secondaryLabelColour();
    colour.setAlphaF(colour.alphaF() * 0.6f);
    return colour;
}

QFont systemFont(int pixels)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    return font;
}

QFont monospacedFont(int pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

QString fileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

LogViewerTableModel::LogViewerTableModel(QObject *parent) : QAbstractTableModel(parent) {}

QString LogViewerTableModel::columnIdentifier(int column)
{
    switch (column) {
    case TimeColumn: return QStringLiteral("TimeColumn");
    case LevelColumn: return QStringLiteral("LevelColumn");
    case CategoryColumn: return QStringLiteral("CategoryColumn");
    case SourceColumn: return QStringLiteral("SourceColumn");
    case MessageColumn: return QStringLiteral("MessageColumn");
    default: return QString();
    }
}

void LogViewerTableModel::setEntries(QList<AppLogger::LogEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void LogViewerTableModel::appendEntry(const AppLogger::LogEntry &entry)
{
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    endInsertRows();
}

int LogViewerTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int LogViewerTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString LogViewerTableModel::displayText(const AppLogger::LogEntry &entry, int column)
{
    switch (column) {
    case TimeColumn: return entry.timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case LevelColumn: return AppLogger::icon(entry.logLevel());
    case CategoryColumn: return entry.category;
    case SourceColumn: return fileName(entry.file) + QLatin1Char(':') + QString::number(entry.line);
    case MessageColumn: return entry.message;
    default: return QString();
    }
}

QColor LogViewerTableModel::categoryColour(const QString &category, AppLogger::Level level)
{
    const bool alarming = int(level) >= int(AppLogger::Level::Warning);
    switch (AppLogger::categoryFromRaw(category).value_or(AppLogger::Category::General)) {
    case AppLogger::Category::General: return labelColour();
    case AppLogger::Category::Git: return kPurple;
    case AppLogger::Category::FileOperations: return secondaryLabelColour();
    case AppLogger::Category::UI: return kGreen;
    case AppLogger::Category::Network: return alarming ? kOrange : labelColour();
    case AppLogger::Category::Crash: return alarming ? kRed : labelColour();
    }
    return labelColour();
}

QColor LogViewerTableModel::messageColour(AppLogger::Level level)
{
    switch (level) {
    case AppLogger::Level::Debug: return tertiaryLabelColour();
    case AppLogger::Level::Info: return labelColour();
    case AppLogger::Level::Warning: return kOrange;
    case AppLogger::Level::Error: return kRed;
    case AppLogger::Level::Critical: return kPurple;
    }
    return labelColour();
}

QVariant LogViewerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size() || index.column() < 0
        || index.column() >= ColumnCount)
        return {};
    const AppLogger::LogEntry &entry = m_entries.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(entry, column);
    case Qt::FontRole:
        switch (column) {
        case TimeColumn: return monospacedFont(11);
        case LevelColumn: return systemFont(12);
        case SourceColumn: return monospacedFont(10);
        default: return systemFont(11);
        }
    case Qt::ForegroundRole:
        switch (column) {
        case TimeColumn: return QBrush(secondaryLabelColour());
        case CategoryColumn: return QBrush(categoryColour(entry.category, entry.logLevel()));
        case SourceColumn: return QBrush(tertiaryLabelColour());
        case MessageColumn: return QBrush(messageColour(entry.logLevel()));
        default: return {};
        }
    case Qt::TextAlignmentRole:
        if (column == LevelColumn)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (column == LevelColumn)
            return AppLogger::displayName(entry.logLevel());
        return {};
    default:
        return {};
    }
}

QVariant LogViewerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn: return QStringLiteral("Time");
    case LevelColumn: return QStringLiteral("Level");
    case CategoryColumn: return QStringLiteral("Category");
    case SourceColumn: return QStringLiteral("Source");
    case MessageColumn: return QStringLiteral("Message");
    default: return {};
    }
}

Qt::ItemFlags LogViewerTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable; // never editable
}
