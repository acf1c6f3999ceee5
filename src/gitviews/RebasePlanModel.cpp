#include "gitviews/RebasePlanModel.h"

#include "platform/IconTheme.h"

#include <QBrush>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QPalette>

namespace {

const QColor kRed(255, 59, 48), kOrange(255, 149, 0), kBlue(0, 122, 255);

struct ActionWords {
    RebaseAction action;
    const char *title;
    const char *toolTip;
    const char *icon; // freedesktop name standing in for the symbol
};

const ActionWords kActionWords[] = {
    {RebaseAction::pick, "Pick", "Use commit as-is", "emblem-ok"},
    {RebaseAction::reword, "Reword", "Edit commit message", "document-edit"},
    {RebaseAction::edit, "Edit", "Stop to amend commit", "document-properties"},
    {RebaseAction::squash, "Squash", "Meld with previous, combine messages", "view-restore"},
    {RebaseAction::fixup, "Fixup", "Meld with previous, discard message", "go-top"},
    {RebaseAction::drop, "Drop", "Remove from history", "edit-delete"},
};

const ActionWords &wordsOf(RebaseAction action)
{
    for (const ActionWords &words : kActionWords)
        if (words.action == action)
            return words;
    return kActionWords[0];
}

QColor secondaryColor()
{
    return QGuiApplication::palette().color(QPalette::PlaceholderText);
}

} // namespace

RebasePlanModel::RebasePlanModel(QObject *parent) : QAbstractTableModel(parent) {}

QString RebasePlanModel::title(RebaseAction action)
{
    return QString::fromLatin1(wordsOf(action).title);
}

QString RebasePlanModel::toolTip(RebaseAction action)
{
    return QString::fromLatin1(wordsOf(action).toolTip);
}

QString RebasePlanModel::iconName(RebaseAction action)
{
    return QString::fromLatin1(wordsOf(action).icon);
}

std::optional<RebaseAction> RebasePlanModel::actionForTitle(const QString &text)
{
    for (const RebaseAction action : allRebaseActions())
        if (title(action) == text)
            return action;
    return std::nullopt;
}

void RebasePlanModel::setEntries(const QList<RebaseCommitEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

void RebasePlanModel::setAction(int row, RebaseAction action)
{
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].action = action;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void RebasePlanModel::setNewMessage(int row, const std::optional<QString> &message)
{
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].newMessage = message;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool RebasePlanModel::moveEntry(int source, int row)
{
    const int count = int(m_entries.size());
    if (source < 0 || source >= count || row < 0 || row > count)
        return false;
    const int destination = source < row ? row - 1 : row;
    // Qt names the gap before which the row goes, counted before the move; dropping a row
    // right above or below itself moves nothing.
    if (destination != source) {
        beginMoveRows({}, source, source, {}, row);
        m_entries.move(source, destination);
        endMoveRows();
    }
    emit entryMoved();
    return true;
}

QString RebasePlanModel::messageText(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return {};
    const RebaseCommitEntry &entry = m_entries[row];
    // A row shows the first line; the whole message is its tool tip.
    return entry.newMessage ? entry.newMessage->section(QLatin1Char('\n'), 0, 0) : entry.commit.summary();
}

int RebasePlanModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int RebasePlanModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RebasePlanModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RebaseCommitEntry &entry = m_entries[index.row()];
    switch (index.column()) {
    case DragColumn:
        if (role == Qt::DecorationRole)
            return IconTheme::preferSymbolic(QStringLiteral("open-menu"));
        if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
            return QStringLiteral("Drag to reorder");
        return {};
    case ActionColumn:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return title(entry.action);
        if (role == Qt::ToolTipRole)
            return toolTip(entry.action);
        return {};
    case HashColumn:
        if (role == Qt::DisplayRole)
            return entry.commit.shortHash;
        if (role == Qt::FontRole) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            font.setPointSize(9);
            return font;
        }
        if (role == Qt::ForegroundRole)
            return QBrush(secondaryColor());
        return {};
    case MessageColumn: {
        if (role == Qt::DisplayRole)
            return messageText(index.row());
        if (role == Qt::ToolTipRole)
            return entry.newMessage ? *entry.newMessage : entry.commit.summary();
        if (role == Qt::FontRole && entry.action == RebaseAction::drop) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        if (role == Qt::ForegroundRole) {
            if (entry.action == RebaseAction::drop)
                return QBrush(kRed);
            if (entry.action == RebaseAction::squash || entry.action == RebaseAction::fixup)
                return QBrush(kOrange);
            if (entry.action == RebaseAction::reword && entry.newMessage)
                return QBrush(kBlue);
        }
        return {};
    }
    case AuthorColumn:
        if (role == Qt::DisplayRole)
            return entry.commit.author.name;
        if (role == Qt::ForegroundRole)
            return QBrush(secondaryColor());
        return {};
    default:
        return {};
    }
}

QVariant RebasePlanModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DragColumn: return QString();
    case ActionColumn: return QStringLiteral("Action");
    case HashColumn: return QStringLiteral("Hash");
    case MessageColumn: return QStringLiteral("Message");
    case AuthorColumn: return QStringLiteral("Author");
    default: return {};
    }
}

Qt::ItemFlags RebasePlanModel::flags(const QModelIndex &index) const
{
    // Items are never drop targets themselves, so a drop always lands between rows; the
    // plan (the invalid index) takes them.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList RebasePlanModel::mimeTypes() const
{
    return {rowMimeType};
}

QMimeData *RebasePlanModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty() || !indexes.first().isValid())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(rowMimeType, QByteArray::number(indexes.first().row()));
    return data;
}

std::optional<int> RebasePlanModel::draggedRow(const QMimeData *data) const
{
    if (!data || !data->hasFormat(rowMimeType))
        return std::nullopt;
    bool ok = false;
    const int row = QString::fromUtf8(data->data(rowMimeType)).toInt(&ok);
    if (!ok || row < 0 || row >= m_entries.size())
        return std::nullopt;
    return row;
}

bool RebasePlanModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                      const QModelIndex &parent) const
{
    return !parent.isValid() && data && data->hasFormat(rowMimeType);
}

bool RebasePlanModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const std::optional<int> source = draggedRow(data);
    if (!source)
        return false;
    // Below the last row the view names no row: the drop goes after the last.
    return moveEntry(*source, row < 0 ? int(m_entries.size()) : row);
}

Qt::DropActions RebasePlanModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions RebasePlanModel::supportedDropActions() const
{
    return Qt::MoveAction;
}
