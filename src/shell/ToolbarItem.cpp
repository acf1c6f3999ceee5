#include "shell/ToolbarItem.h"


#include <QHash>
#include <QHashFunctions>

const QList<ToolbarItem> &ToolbarItem::allItems()
{
    static const QList<ToolbarItem> items{
        {"navigation", "Navigation", "back", "", true},
        {"back", "Back", "back", "navigateBack:", false},
        {"forward", "Forward", "forward", "navigateForward:", false},
        {"sync", "Sync Browsing", "sync", "toggleSyncBrowsing:", true},
        {"clone", "Clone Pane", "clone", "clonePane:", true},
        {"swap", "Swap Panes", "swap", "swapPanes:", true},
        {"edit", "Edit", "edit", "editFile:", false},
        {"compare", "Compare", "compare", "compareFiles:", false},
        {"share", "Share", "share", "shareFile:", false},
        {"rename", "Rename", "rename", "renameFile:", false},
        {"info", "Get Info", "info", "getInfo:", true},
        {"terminal", "Terminal", "terminal", "openInTerminal:", false},
        {"runcommand", "Run Command", "runcommand", "showCommandRunner:", false},
        {"favorites", "Favorites", "favorites", "toggleFavorites:", false},
        {"compress", "Compress", "compress", "compressFiles:", false},
        {"refresh", "Refresh", "refresh", "refreshPane:", true},
        {"sync.alt", "Sync", "sync.alt", "syncFiles:", false},
        {"showhidden", "Show Hidden", "eye", "toggleHiddenFiles:", false},
        {"view", "View", "view", "changeView:", true},
        {"layout", "Layout", "layout", "changeLayout:", false},
        {"groupby", "Group by", "group", "groupBy:", false},
        {"filter", "Filter", "filter", "showFilter:", false},
        {"preview", "Preview", "preview", "togglePreview:", false},
        {"quicklook", "Quick Look", "quicklook", "quickLook:", false},
        {"connect", "Connect", "connect", "connectServer:", false},
        {"activities", "Activities", "activities", "showActivities:", false},
        {"copyto", "Copy To", "copy", "copyTo:", false},
        {"moveto", "Move To", "move", "moveTo:", false},
        {"delete", "Delete", "delete", "deleteFiles:", false},
        {"newfolder", "New Folder", "newfolder", "newFolder:", true},
        {"newfile", "New File", "newfile", "newFile:", false},
        {"search", "Search", "search", "focusSearch:", true},
        {"actions", "Actions", "actions", "showActions:", false},
        {"scm", "SCM", "scm", "showSCM:", false},
        {"gitcommit", "Commit", "gitcommit", "showGitStatus:", false},
        {"gitpush", "Push", "gitpush", "gitPush:", false},
        {"gitpull", "Pull", "gitpull", "gitPull:", false},
        {"gitbranch", "Branch", "gitbranch", "showGitBranches:", false},
        {"githistory", "History", "githistory", "showGitHistory:", false},
        {"gitmerge", "Merge", "gitmerge", "gitMerge:", false},
    };
    return items;
}

std::optional<ToolbarItem> ToolbarItem::find(const QString &identifier)
{
    for (const ToolbarItem &item : allItems()) {
        if (item.identifier == identifier)
            return item;
    }
    return std::nullopt;
}

std::optional<QString> ToolbarItem::systemSymbolName(const QString &iconName)
{
    static const QHash<QString, QString> symbols{
        {"back", "chevron.left"},
        {"forward", "chevron.right"},
        {"sync", "arrow.triangle.2.circlepath"},
        {"clone", "doc.on.doc"},
        {"swap", "arrow.left.arrow.right"},
        {"edit", "pencil"},
        {"compare", "arrow.left.and.right"},
        {"share", "square.and.arrow.up"},
        {"rename", "character.cursor.ibeam"},
        {"info", "info.circle"},
        {"terminal", "terminal.fill"},
        {"runcommand", "text.and.command.macwindow"},
        {"favorites", "star"},
        {"compress", "archivebox"},
        {"refresh", "arrow.clockwise"},
        {"sync.alt", "arrow.triangle.2.circlepath.circle"},
        {"eye", "eye"},
        {"view", "square.grid.2x2"},
        {"layout", "rectangle.split.3x1"},
        {"group", "square.grid.3x2"},
        {"filter", "line.3.horizontal.decrease.circle"},
        {"preview", "doc.text.magnifyingglass"},
        {"quicklook", "eye.fill"},
        {"connect", "link"},
        {"activities", "clock"},
        {"copy", "doc.on.clipboard"},
        {"move", "folder"},
        {"delete", "trash"},
        {"newfolder", "folder.badge.plus"},
        {"newfile", "doc.badge.plus"},
        {"search", "magnifyingglass"},
        {"actions", "ellipsis.circle"},
        {"scm", "arrow.triangle.branch"},
        {"gitcommit", "checkmark.circle"},
        {"gitpush", "arrow.up.circle"},
        {"gitpull", "arrow.down.circle"},
        {"gitbranch", "arrow.triangle.branch"},
        {"githistory", "clock.arrow.circlepath"},
        {"gitmerge", "arrow.triangle.merge"},
    };
    if (iconName == QLatin1String("space") || iconName == QLatin1String("flexspace"))
        return std::nullopt;
    return symbols.value(iconName, QStringLiteral("questionmark.circle"));
}

QJsonObject ToolbarItem::toJson() const
{
    return {{"identifier", identifier}, {"title", title}, {"iconName", iconName}, {"action", action},
            {"isDefault", isDefault}};
}

std::optional<ToolbarItem> ToolbarItem::fromJson(const QJsonObject &object)
{
    for (const char *key : {"identifier", "title", "iconName", "action"}) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    if (!object.value(QLatin1String("isDefault")).isBool())
        return std::nullopt;
    return ToolbarItem{object.value("identifier").toString(), object.value("title").toString(),
                       object.value("iconName").toString(), object.value("action").toString(),
                       object.value("isDefault").toBool()};
}

size_t qHash(const ToolbarItem &item, size_t seed)
{
    return qHashMulti(seed, item.identifier, item.title, item.iconName, item.action, item.isDefault);
}
