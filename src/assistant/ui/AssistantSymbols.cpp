#include "assistant/ui/AssistantSymbols.h"

#include "platform/IconTheme.h"

#include <QFile>
#include <QHash>

namespace AssistantSymbols {

QIcon icon(const QString &symbolName)
{
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("bolt"), QStringLiteral("system-run")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("mail-message-new")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch")},
        {QStringLiteral("arrow.branch"), QStringLiteral("vcs-branch")},
        {QStringLiteral("arrow.triangle.merge"), QStringLiteral("vcs-merge")},
        {QStringLiteral("pencil.line"), QStringLiteral("document-edit")},
        {QStringLiteral("tag"), QStringLiteral("bookmark-new")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("plus.bubble"), QStringLiteral("list-add")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok")},
        {QStringLiteral("folder.badge.gearshape"), QStringLiteral("folder")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about")},
        {QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        {QStringLiteral("line.3.horizontal"), QStringLiteral("open-menu")},
    };
    const QString theme = themeNames.value(symbolName, symbolName);
    const QIcon symbolic = IconTheme::symbolic(theme);
    if (!symbolic.isNull())
        return symbolic;
    const QString bundled = QStringLiteral(":/icons/") + symbolName + QStringLiteral(".svg");
    if (QFile::exists(bundled))
        return QIcon(bundled);
    return IconTheme::preferSymbolic(theme);
}

} // namespace AssistantSymbols
