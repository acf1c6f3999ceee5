#pragma once

#include "sidebar/SidebarItem.h"

#include <QIcon>
#include <QString>

class QWidget;

// The row widgets of the Files sidebar, one maker per kind of row. A maker builds the
// widget's parts once; the matching `update` call sets its content and may be called again
// on the same widget for another item.
namespace SidebarRowViews {

inline constexpr int HeaderHeight = 28;
inline constexpr int DeviceHeight = 28;
inline constexpr int ItemHeight = 24;

int rowHeight(SidebarItem::Kind kind);

QWidget *makeSectionHeaderView();
void updateSectionHeaderView(QWidget *view, SectionType section, bool expanded);

QWidget *makeDeviceView();
void updateDeviceView(QWidget *view, const MountedVolume &volume);

QWidget *makeItemView(const QString &identifier);
void updateItemView(QWidget *view, const QString &title, const QIcon &icon);

QWidget *makeTagView();
void updateTagView(QWidget *view, const FileTag &tag);

// A built and filled widget for any row.
QWidget *viewFor(const SidebarItem &item, bool expanded);
// Fills a widget that `viewFor` built for a row of the same kind with `item`.
void updateView(QWidget *view, const SidebarItem &item, bool expanded);
// Whether a row of `a`'s widget already shows `b` (same kind, same texts and pictures).
bool showsTheSame(const SidebarItem &a, const SidebarItem &b);

struct FolderIcon {
    QIcon icon;
    QString description; // empty for a plain folder icon
    QString themeName;   // the theme icon asked for; empty for the plain folder icon
};
// The home folder and its standard folders, the applications and users folders get their own
// symbols; any other folder the folder icon.
FolderIcon iconForFolder(const QUrl &url);

} // namespace SidebarRowViews
