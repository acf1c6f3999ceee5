#include "sftp/ui/SFTPBrowserListModel.h"

#include "filesystem/ByteCountFormatter.h"
#include "panes/PaneCellText.h"
#include "platform/MimeIcons.h"
#include "sftp/SFTPRemoteName.h"

#include <QFontDatabase>
#include <QIcon>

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
