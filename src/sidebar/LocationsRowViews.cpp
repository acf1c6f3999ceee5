/*
 * Builds the widget for one table row out of small parts: private helpers make a dot, an icon or a
 * text label, and row() sets them side by side with shared spacing. The public make functions
 * choose the parts and give the result an object name by its kind. The finished widgets have no
 * parent, so the caller has to take them over. State dots and tag dots draw their colours from the
 * same table of names.
 */
#include "sidebar/LocationsRowViews.h"

#include "platform/IconTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace LocationsRowViews {

namespace {

constexpr int IconSize = 16;

// The name is matched with its letter case, so callers pass lower case. A name that is not in the
// table gives the same grey as "gray".
QColor systemColor(const char *name)
{
    static const struct {
        const char *name;
        QRgb rgb;
    } colours[] = {
        {"blue", 0x007aff},   {"purple", 0xaf52de}, {"pink", 0xff2d55}, {"teal", 0x30b0c7},
        {"cyan", 0x32ade6},   {"indigo", 0x5856d6}, {"brown", 0xa2845e}, {"red", 0xff3b30},
        {"orange", 0xff9500}, {"yellow", 0xffcc00}, {"green", 0x34c759}, {"gray", 0x8e8e93},
    };
    for (const auto &colour : colours) {
        if (qstrcmp(colour.name, name) == 0)
            return QColor(colour.rgb);
    }
    return QColor(0x8e8e93);
}

QWidget *dot(const QColor &colour, int size)
{
    auto *view = new QWidget;
    view->setFixedSize(size, size);
    // Half the size as corner radius turns the square into a circle: 8 gives a radius of 4, and 6
    // gives 3.
    view->setStyleSheet(QStringLiteral("background-color: %1; border-radius: %2px;").arg(colour.name()).arg(size / 2));
    return view;
}

QLabel *iconLabel(const QIcon &icon)
{
    auto *label = new QLabel;
    label->setPixmap(icon.pixmap(IconSize, IconSize));
    label->setFixedSize(IconSize, IconSize);
    return label;
}

QLabel *textLabel(const QString &text, QPalette::ColorRole role)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(10);
    label->setFont(font);
    // A palette role instead of a fixed colour lets the text follow the palette in use.
    label->setForegroundRole(role);
    return label;
}

// A row: its parts side by side, `inset` from the leading edge, 8 from the trailing one.
QWidget *row(int inset, const QList<QWidget *> &parts, bool stretchLast = true)
{
    auto *view = new QWidget;
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(inset, 0, 8, 0);
    layout->setSpacing(6);
    // Adding a part to the layout also makes it a child of the view, so deleting the row deletes
    // its parts.
    for (QWidget *part : parts)
        layout->addWidget(part, 0, Qt::AlignVCenter);
    // The stretch takes the spare width and keeps the parts together at the leading edge. A widget
    // added to the layout afterwards lands behind it, at the trailing edge; the header functions
    // place their chevron this way.
    if (stretchLast)
        layout->addStretch(1);
    return view;
}

QLabel *chevron(bool expanded)
{
    auto *label = iconLabel(IconTheme::preferSymbolic(expanded ? QStringLiteral("pan-down") : QStringLiteral("pan-end")));
    label->setFixedSize(12, 12);
    // The accessible name tells what a click will do, not the present state: an open header says
    // "Collapse".
    label->setAccessibleName(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    return label;
}

} // namespace

int rowHeight(LocationItem::Kind kind)
{
    return kind == LocationItem::Kind::sectionHeader || kind == LocationItem::Kind::groupHeader ? HeaderHeight : RowHeight;
}

bool isSelectable(LocationItem::Kind kind)
{
    return kind != LocationItem::Kind::sectionHeader && kind != LocationItem::Kind::groupHeader;
}

QColor stateColor(const SFTPConnectionState &state)
{
    // Disconnected leaves the switch and takes the grey below, so the function has a result for
    // any value.
    switch (state.kind()) {
    case SFTPConnectionState::Case::connecting:
        return systemColor("yellow");
    case SFTPConnectionState::Case::connected:
        return systemColor("green");
    case SFTPConnectionState::Case::error:
        return systemColor("red");
    case SFTPConnectionState::Case::disconnected:
        break;
    }
    return systemColor("gray");
}

std::optional<QColor> colorForTag(const QString &name)
{
    // The menu stores tags with a capital, so "Red" becomes "red" here and finds 0xff3b30.
    // Lowering is required because systemColor compares exactly.
    const QString lower = name.toLower();
    for (const char *known : {"blue", "purple", "pink", "teal", "cyan", "indigo", "brown", "red", "orange", "yellow",
                              "green", "gray"}) {
        if (lower == QLatin1String(known))
            return systemColor(known);
    }
    // The other spelling is not in the colour table, so it is mapped by hand.
    if (lower == QLatin1String("grey"))
        return systemColor("gray");
    return std::nullopt;
}

QIcon cloudStorageIcon(CloudStorageType type)
{
    // The icon is a method of a location, so a temporary one is filled with just the type; its
    // other fields keep their defaults.
    CloudStorageLocation location;
    location.type = type;
    return location.icon();
}

QWidget *makeSectionHeaderView(LocationSectionType section, bool expanded)
{
    QLabel *title = textLabel(LocationSectionTypes::rawValue(section), QPalette::PlaceholderText);
    QFont font = title->font();
    font.setPointSize(9);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    auto *view = row(8, {title});
    // Replaces the margins row() has set, to leave 12 instead of 8 at the trailing edge.
    view->layout()->setContentsMargins(8, 0, 12, 0);
    view->layout()->addWidget(chevron(expanded));
    view->setObjectName(QStringLiteral("sectionHeader"));
    return view;
}

QWidget *makeGroupHeaderView(const QString &name, bool expanded)
{
    QLabel *title = textLabel(name, QPalette::PlaceholderText);
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    auto *view = row(PlainInset, {iconLabel(IconTheme::preferSymbolic(QStringLiteral("folder"))), title});
    view->layout()->addWidget(chevron(expanded));
    view->setObjectName(QStringLiteral("groupHeader"));
    return view;
}

QWidget *makeConnectionRowView(const SFTPConnection &connection, const SFTPConnectionState &state)
{
    QList<QWidget *> parts;
    QWidget *stateDot = dot(stateColor(state), 8);
    stateDot->setObjectName(QStringLiteral("stateDot"));
    parts << stateDot;
    const QIcon server = IconTheme::preferSymbolic(QStringLiteral("network-server"));
    // With no such icon available the label is left out, so no empty 16 pixel gap stands between
    // the dot and the name.
    if (!server.isNull())
        parts << iconLabel(server);
    QLabel *name = textLabel(connection.name, QPalette::WindowText);
    name->setObjectName(QStringLiteral("name"));
    name->setToolTip(connection.username + QLatin1Char('@') + connection.host);
    parts << name;
    if (connection.colorTag) {
        // A tag whose name is not a known colour gives a row without a tag dot.
        if (const std::optional<QColor> tag = colorForTag(*connection.colorTag)) {
            QWidget *tagDot = dot(*tag, 6);
            tagDot->setObjectName(QStringLiteral("tagDot"));
            parts << tagDot;
        }
    }
    QWidget *view = row(connection.group ? GroupedInset : PlainInset, parts);
    view->setObjectName(QStringLiteral("serverRow"));
    return view;
}

QWidget *makeCloudStorageRowView(const CloudStorageLocation &location)
{
    QLabel *name = textLabel(location.displayName, QPalette::WindowText);
    // A URL that is not a local file gives an empty path here, and so no tooltip.
    name->setToolTip(location.url.toLocalFile());
    QWidget *view = row(PlainInset, {iconLabel(cloudStorageIcon(location.type)), name});
    view->setObjectName(QStringLiteral("cloudRow"));
    return view;
}

QWidget *makeAddServerRowView()
{
    QList<QWidget *> parts;
    const QIcon add = IconTheme::preferSymbolic(QStringLiteral("list-add"));
    // Without the icon the row consists of the text alone, as with the server icon.
    if (!add.isNull())
        parts << iconLabel(add);
    parts << textLabel(QStringLiteral("Add SFTP Server..."), QPalette::PlaceholderText);
    QWidget *view = row(PlainInset, parts);
    view->setObjectName(QStringLiteral("addRow"));
    return view;
}

} // namespace LocationsRowViews
