#pragma once

#include <QIcon>
#include <QString>

// Icons of the desktop's icon theme, chosen by MIME type (QMimeDatabase, by file name only,
// so nothing is read from the file). Every call returns a new icon object, never a null
// one: without a theme icon it falls back to the file icon provider and then to a drawn
// generic file or folder picture. Any thread may call: the theme is asked only when the icon is
// first drawn or measured, which is the GUI thread's work.
namespace MimeIcons {

QIcon iconForPath(const QString &path);
QIcon folderIcon();
// `base` with the theme's link emblem ("emblem-symbolic-link", or a drawn arrow) in its
// lower left corner: the icon of a symbolic link.
QIcon withLinkEmblem(const QIcon &base);

} // namespace MimeIcons
