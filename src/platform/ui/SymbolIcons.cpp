#include "platform/ui/SymbolIcons.h"

#include "platform/IconTheme.h"

#include <QFile>
#include <QHash>

// The bundled drawings live in the program's resource file; Q_INIT_RESOURCE may not be used
// inside a namespace. Registering the same data twice is harmless.
static void registerBundledIcons()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

namespace SymbolIcons {

QString themeName(const QString &symbolName)
{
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
        {"square.and.arrow.down.on.square", "folder-download"},
        {"plus.rectangle.on.folder", "folder-new"},
        {"tray.and.arrow.down", "document-save"},
        {"bolt", "system-run"},
        {"bubble.left.and.bubble.right", "mail-message-new"},
        {"gearshape", "emblem-system"},
        {"arrow.up.circle.fill", "go-up"},
        {"chevron.down", "pan-down"},
        {"arrow.branch", "vcs-branch"},
        {"pencil.line", "document-edit"},
        {"tag", "bookmark-new"},
        {"keyboard", "input-keyboard"},
        {"play.fill", "media-playback-start"},
        {"plus.bubble", "list-add"},
        {"folder.badge.gearshape", "folder"},
        {"stop.circle", "media-playback-stop"},
        {"plus", "list-add"},
        {"minus", "list-remove"},
        {"line.3.horizontal", "open-menu"},
    };
    return names.value(symbolName);
}

QIcon icon(const QString &symbolName)
{
    const QString theme = themeName(symbolName);
    const QIcon symbolic = IconTheme::symbolic(theme);
    if (!symbolic.isNull())
        return symbolic;
    registerBundledIcons();
    const QString bundled = QStringLiteral(":/icons/") + symbolName + QStringLiteral(".svg");
    if (QFile::exists(bundled))
        return QIcon(bundled);
    return IconTheme::preferSymbolic(theme);
}

} // namespace SymbolIcons
