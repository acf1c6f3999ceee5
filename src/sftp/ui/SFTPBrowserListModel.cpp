#include "sftp/ui/SFTPBrowserListModel.h"

#include "filesystem/ByteCountFormatter.h"
#include "filesystem/NaturalSortKey.h"
#include "panes/PaneCellText.h"
#include "platform/MimeIcons.h"
#include "sftp/SFTPRemoteName.h"

#include <QFontDatabase>
#include <QtNumeric>
#include <QIcon>

#include <algorithm>
#include <climits>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

void SFTPBrowserListModel::setItems(QList<SFTPFileItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int SFTPBrowserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int SFTPBrowserListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SFTPBrowserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const SFTPFileItem &item = m_items.at(index.row());
    const bool isLink = (item.permissions.value_or(0) & 0170000) == 0120000;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return SFTPRemoteName::display(item.name);
        case SizeColumn: return item.isDirectory ? QStringLiteral("--") : ByteCountFormatter::kilobytesAndUp(item.size);
        case ModifiedColumn:
            return item.modificationDate ? PaneCellText::dateText(*item.modificationDate) : QStringLiteral("--");
        case PermissionsColumn: return permissionsString(item.permissions.value_or(0));
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
        // A file's icon is chosen by its name alone: nothing is read from the server.
        return item.isDirectory ? MimeIcons::folderIcon() : MimeIcons::iconForPath(item.name);
    case Qt::ToolTipRole:
        if (index.column() == NameColumn && isLink)
            return tr("%1 (a symbolic link)").arg(SFTPRemoteName::display(item.name));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::FontRole:
        if (index.column() == PermissionsColumn)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (index.column() == NameColumn && isLink) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant SFTPBrowserListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn: return tr("Name");
    case SizeColumn: return tr("Size");
    case ModifiedColumn: return tr("Modified");
    case PermissionsColumn: return tr("Permissions");
    default: return {};
    }
}

QString SFTPBrowserListModel::permissionsString(quint32 mode)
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

void SFTPBrowserListModel::sortItems(QList<SFTPFileItem> &items, SortKey key, Qt::SortOrder order)
{
    const NaturalSortKey collator;
    std::vector<std::string> names(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        collator.append(items.at(i).name, &names[size_t(i)]);
    std::vector<qsizetype> positions(size_t(items.size()));
    std::iota(positions.begin(), positions.end(), 0);
    // Folders stay in front whichever way the files go; equal values fall back to the name.
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype i, qsizetype j) {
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
    for (qsizetype index : positions)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

QString SFTPBrowserListModel::folderSummary(const QList<SFTPFileItem> &items)
{
    int folders = 0;
    int files = 0;
    qint64 total = 0;
    for (const SFTPFileItem &item : items) {
        if (item.isDirectory) {
            ++folders;
        } else {
            ++files;
            // A server's sizes can add up past what the count holds.
            if (qAddOverflow(total, item.size, &total))
                total = std::numeric_limits<qint64>::max();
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
