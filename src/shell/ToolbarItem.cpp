#include "shell/ToolbarItem.h"

#include "platform/IconTheme.h"
#include "shell/AppConfig.h"

#include <QFile>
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

QString ToolbarItem::themeIconName(const QString &symbolName)
{
    // freedesktop icon names for the symbols the toolbar and the status bar draw.
    static const QHash<QString, QString> names{
        {"chevron.left", "go-previous"},
        {"chevron.right", "go-next"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"arrow.triangle.2.circlepath.circle", "emblem-synchronizing"},
        {"doc.on.doc", "edit-copy"},
        {"arrow.left.arrow.right", "object-flip-horizontal"},
        {"pencil", "document-edit"},
        {"arrow.left.and.right", "view-dual"},
        {"square.and.arrow.up", "document-send"},
        {"character.cursor.ibeam", "edit-rename"},
        {"info.circle", "dialog-information"},
        {"terminal.fill", "utilities-terminal"},
        {"text.and.command.macwindow", "system-run"},
        {"star", "starred"},
        {"archivebox", "package-x-generic"},
        {"arrow.clockwise", "view-refresh"},
        {"eye", "view-reveal"},
        {"eye.fill", "document-preview"},
        {"square.grid.2x2", "view-grid"},
        {"rectangle.split.3x1", "view-dual"},
        {"square.grid.3x2", "view-group"},
        {"list.bullet", "view-list"},
        {"line.3.horizontal.decrease.circle", "view-filter"},
        {"doc.text.magnifyingglass", "document-preview"},
        {"link", "insert-link"},
        {"clock", "document-open-recent"},
        {"doc.on.clipboard", "edit-paste"},
        {"folder", "folder"},
        {"trash", "user-trash"},
        {"folder.badge.plus", "folder-new"},
        {"doc.badge.plus", "document-new"},
        {"magnifyingglass", "edit-find"},
        {"ellipsis.circle", "view-more"},
        {"arrow.triangle.branch", "vcs-branch"},
        {"checkmark.circle", "vcs-commit"},
        {"arrow.up.circle", "vcs-push"},
        {"arrow.down.circle", "vcs-pull"},
        {"clock.arrow.circlepath", "document-open-recent"},
        {"arrow.triangle.merge", "vcs-merge"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"questionmark.circle", "help-about"},
    };
    return names.value(symbolName);
}

QIcon ToolbarItem::symbolIcon(const QString &symbolName)
{
    // One monochrome style: the theme's symbolic icon, else our own line drawing; a
    // coloured theme icon only where neither exists.
    const QString themeName = themeIconName(symbolName);
    const QIcon symbolic = IconTheme::symbolic(themeName);
    if (!symbolic.isNull())
        return symbolic;
    AppConfig::ensureResources();
    const QString bundled = QStringLiteral(":/icons/") + symbolName + QStringLiteral(".svg");
    if (QFile::exists(bundled))
        return QIcon(bundled);
    return IconTheme::has(themeName) ? QIcon::fromTheme(themeName) : QIcon();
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
