#pragma once

#include "settings/CloudStorageType.h"
#include "sidebar/LocationItem.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

class QWidget;

// The row widgets of the Locations tab, built afresh for every reload (they hold no state).
namespace LocationsRowViews {

inline constexpr int HeaderHeight = 28;
inline constexpr int RowHeight = 24;
// Servers in a group sit deeper than the ungrouped ones.
inline constexpr int GroupedInset = 28;
inline constexpr int PlainInset = 16;

int rowHeight(LocationItem::Kind kind);
bool isSelectable(LocationItem::Kind kind);

QColor stateColor(const SFTPConnectionState &state);
// The colour of a stored tag name, whatever its letter case; none for a name it does not know.
std::optional<QColor> colorForTag(const QString &name);
QIcon cloudStorageIcon(CloudStorageType type);

QWidget *makeSectionHeaderView(LocationSectionType section, bool expanded);
QWidget *makeGroupHeaderView(const QString &name, bool expanded);
QWidget *makeConnectionRowView(const SFTPConnection &connection, const SFTPConnectionState &state);
QWidget *makeCloudStorageRowView(const CloudStorageLocation &location);
QWidget *makeAddServerRowView();

} // namespace LocationsRowViews
