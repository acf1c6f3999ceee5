/*
 * Builds the row widgets of the sidebar and fills them from a SidebarItem. viewFor picks a maker
 * by the item's kind and then passes the new widget through updateView, the same route a later
 * refill takes. Makers and updaters share no pointers: an updater finds the parts by object name
 * ("text", "image", "chevron", "colorDot", "usageBar"), so a name changed on one side must change
 * on the other. Headers and folder rows also keep what they show in dynamic properties, which lets
 * a refill skip work that would change nothing.
 */
#include "sidebar/SidebarRowViews.h"

#include "platform/IconTheme.h"
#include "platform/MimeIcons.h"
#include "sidebar/FavoritesSidebarModel.h"
#include "sidebar/SidebarRowLabel.h"
#include "sidebar/UsageBarView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include <optional>
#include <utility>

namespace SidebarRowViews {

namespace {

constexpr int IconSize = 16;

// The object name "text" is what the updaters search for. Without text interaction the label
// offers no selection and no link clicks. The 13 px font is a start value that a maker may
// replace, as the section header does.
QLabel *makeText(QWidget *parent, bool elide)
{
    QLabel *label = elide ? new SidebarRowLabel(parent) : new QLabel(parent);
    label->setObjectName(QStringLiteral("text"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    return label;
}

QLabel *makeImage(QWidget *parent, const QString &name, int size)
{
    auto *image = new QLabel(parent);
    image->setObjectName(name);
    image->setFixedSize(size, size);
    return image;
}

void setElidedText(QLabel *label, const QString &text)
{
    label->setText(text);
}

// Icon themes are optional on Linux desktops: fall back on the style's own pictures.
QIcon orStandard(const QIcon &icon, const QWidget *view, QStyle::StandardPixmap fallback)
{
    return icon.isNull() ? view->style()->standardIcon(fallback) : icon;
}

// Passing `view` to the constructor installs the layout on it, so a maker need not call setLayout.
// The vertical margins are zero because rows are only 24 to 28 px high.
QHBoxLayout *rowLayout(QWidget *view, int left, int right)
{
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(left, 0, right, 0);
    layout->setSpacing(6);
    return layout;
}

// Taken from the widget's own palette at 35 % opacity, so the tone fits a light as well as a dark
// colour scheme.
QColor tertiaryLabel(const QWidget *view)
{
    QColor color = view->palette().color(QPalette::WindowText);
    color.setAlphaF(0.35);
    return color;
}

// A plain folder in the sidebar's monochrome style, else the file list's folder.
QIcon sidebarFolderIcon()
{
    const QIcon icon = IconTheme::symbolic(QStringLiteral("folder"));
    return icon.isNull() ? MimeIcons::folderIcon() : icon;
}

// The symbolic form of `name`, else of `alternative` (a name more themes draw symbolically),
// else the coloured `name`, else the plain folder.
QIcon themeIcon(const QString &name, const char *alternative)
{
    QIcon icon = IconTheme::symbolic(name);
    if (icon.isNull() && alternative)
        icon = IconTheme::symbolic(QString::fromLatin1(alternative));
    if (icon.isNull())
        icon = IconTheme::preferSymbolic(name);
    return icon.isNull() ? sidebarFolderIcon() : icon;
}

// The pointers refer to string literals, which live as long as the program, so a rule copied out
// of folderRule's local table stays valid.
struct FolderRule {
    const char *themeName;
    const char *description;
    const char *alternative = nullptr;
};

// The symbol of the home folder, one of its standard folders, the applications or the users
// folder; none for any other folder.
std::optional<FolderRule> folderRule(const QUrl &url)
{
    // Decoded, because homePath is plain text: a home with a space would otherwise be compared
    // with "%20" and not match.
    const QString path = url.path(QUrl::FullyDecoded);
    const QString home = QDir::homePath();
    const std::pair<QString, FolderRule> rules[] = {
        {home, {"user-home", "Home"}},
        {home + QStringLiteral("/Desktop"), {"user-desktop", "Desktop"}},
        {home + QStringLiteral("/Documents"), {"folder-documents", "Documents"}},
        {home + QStringLiteral("/Downloads"), {"folder-download", "Downloads"}},
        {home + QStringLiteral("/Pictures"), {"folder-pictures", "Pictures"}},
        {QStringLiteral("/usr/share/applications"), {"applications-other", "Applications", "view-app-grid"}},
        {QStringLiteral("/home"), {"system-users", "Users"}},
    };
    // Paths must match exactly, so a folder inside Documents gets no rule. The first match wins:
    // if the home folder is itself /home, it gets the home symbol and not the users symbol.
    for (const auto &[rulePath, rule] : rules) {
        if (path == rulePath)
            return rule;
    }
    return std::nullopt;
}

} // namespace

int rowHeight(SidebarItem::Kind kind)
{
    // Recent folders, favourites and tags share the default height.
    switch (kind) {
    case SidebarItem::Kind::sectionHeader:
        return HeaderHeight;
    case SidebarItem::Kind::device:
        return DeviceHeight;
    default:
        return ItemHeight;
    }
}

QWidget *makeSectionHeaderView()
{
    // Created without a parent, as in each maker here, so the caller has to place the widget in a
    // parent or delete it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("SectionHeader"));
    QHBoxLayout *layout = rowLayout(view, 8, 12);
    QLabel *text = makeText(view, false);
    // Starts from the font makeText has set and replaces its 13 px with 11 px.
    QFont font = text->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, tertiaryLabel(view));
    text->setPalette(palette);
    // The stretch of 1 gives the title the spare width and so pushes the chevron to the right
    // edge.
    layout->addWidget(text, 1);
    layout->addWidget(makeImage(view, QStringLiteral("chevron"), 12));
    return view;
}

void updateSectionHeaderView(QWidget *view, SectionType section, bool expanded)
{
    // Every visit refills the rows; a header that already shows its group stays as it is.
    const QString title = SectionTypes::rawValue(section);
    // A new widget has neither property, and an invalid QVariant equals neither value, so the
    // first call goes on and fills the header.
    if (view->property("section") == title && view->property("expanded") == expanded)
        return;
    view->setProperty("section", title);
    view->setProperty("expanded", expanded);
    if (auto *text = view->findChild<QLabel *>(QStringLiteral("text")))
        text->setText(title);
    if (auto *chevron = view->findChild<QLabel *>(QStringLiteral("chevron"))) {
        // Drawn rather than themed: arrow icons differ too much between themes.
        chevron->setText(expanded ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
        chevron->setAccessibleDescription(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
        // Repeated on the chevron itself, so the open state can be read there without going
        // through the header.
        chevron->setProperty("expanded", expanded);
    }
}

QWidget *makeDeviceView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("DeviceCell"));
    QHBoxLayout *layout = rowLayout(view, 8, 12);
    layout->addWidget(makeImage(view, QStringLiteral("image"), IconSize));
    // Only the name has a stretch factor, so spare width goes to it and not to the bar.
    layout->addWidget(makeText(view, true), 1);
    layout->addSpacing(2);
    // The bar sets its object name "usageBar" in its own constructor; updateDeviceView relies on
    // that name.
    auto *bar = new UsageBarView(view);
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    return view;
}

void updateDeviceView(QWidget *view, const MountedVolume &volume)
{
    // A volume without an icon shows the style's hard disk picture.
    if (auto *image = view->findChild<QLabel *>(QStringLiteral("image")))
        image->setPixmap(orStandard(volume.icon, view, QStyle::SP_DriveHDIcon).pixmap(IconSize, IconSize));
    if (auto *text = view->findChild<QLabel *>(QStringLiteral("text")))
        setElidedText(text, volume.name);
    // The tooltip repeats the name in full, since the label may have cut it, and adds the free
    // space on a second line.
    view->setToolTip(volume.name + QLatin1Char('\n') + FavoritesSidebarModel::freeSpaceText(volume));
    if (auto *bar = view->findChild<UsageBarView *>(QStringLiteral("usageBar")))
        bar->setUsedRatio(FavoritesSidebarModel::usedRatio(volume));
}

// The identifier only becomes the object name; recent folders and favourites are otherwise built
// alike.
QWidget *makeItemView(const QString &identifier)
{
    auto *view = new QWidget;
    view->setObjectName(identifier);
    QHBoxLayout *layout = rowLayout(view, 8, 8);
    layout->addWidget(makeImage(view, QStringLiteral("image"), IconSize));
    layout->addWidget(makeText(view, true), 1);
    return view;
}

void updateItemView(QWidget *view, const QString &title, const QIcon &icon)
{
    if (auto *image = view->findChild<QLabel *>(QStringLiteral("image")))
        image->setPixmap(icon.pixmap(IconSize, IconSize));
    if (auto *text = view->findChild<QLabel *>(QStringLiteral("text")))
        setElidedText(text, title);
}

QWidget *makeTagView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("TagCell"));
    // The left margin of 10 puts the centre of the 12 px dot at 10 + 6 = 16 px, where the centre
    // of a 16 px icon lies in the other rows (8 + 8).
    QHBoxLayout *layout = rowLayout(view, 10, 8);
    auto *dot = new QWidget(view);
    dot->setObjectName(QStringLiteral("colorDot"));
    dot->setFixedSize(12, 12);
    layout->addWidget(dot);
    layout->addWidget(makeText(view, false), 1);
    return view;
}

void updateTagView(QWidget *view, const FileTag &tag)
{
    if (auto *text = view->findChild<QLabel *>(QStringLiteral("text")))
        text->setText(tag.name);
    if (auto *dot = view->findChild<QWidget *>(QStringLiteral("colorDot"))) {
        // value_or evaluates its argument even when the tag has a colour, so the lookup of "gray"
        // must yield a value on every call.
        const QColor color = tag.color.value_or(*FavoritesSidebarModel::tagColor(QStringLiteral("gray")));
        dot->setProperty("dotColor", color);
        // A radius of 6 px is half of the dot's 12 px, which makes the square a circle. name()
        // gives the colour as #rrggbb without its alpha.
        dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 6px;").arg(color.name()));
    }
}

namespace {

// A folder row filled again keeps its picture while the folder's kind of icon stays the same:
// looking the icon up in the theme and drawing it cost more than the rest of the row.
void updateFolderView(QWidget *view, const QString &title, const QUrl &url)
{
    // The theme name stands for the picture: two plain folders both have the empty name, so going
    // from one to the other changes only the text, while Documents to Downloads loads a new icon.
    const std::optional<FolderRule> rule = folderRule(url);
    const QString themeName = rule ? QString::fromLatin1(rule->themeName) : QString();
    auto *image = view->findChild<QLabel *>(QStringLiteral("image"));
    // An invalid value means the picture was never set. It must be told apart from a valid empty
    // string, which means the plain folder icon is showing.
    const QVariant shown = image ? image->property("folderIcon") : QVariant();
    if (!image || !shown.isValid() || shown.toString() != themeName) {
        const FolderIcon folderIcon = iconForFolder(url);
        updateItemView(view, title, folderIcon.icon);
        // Recorded together with the picture. Calling updateItemView directly on a folder row
        // would change the picture without this record, and a later refill could keep the wrong
        // one.
        if (image)
            image->setProperty("folderIcon", folderIcon.themeName);
        return;
    }
    if (auto *text = view->findChild<QLabel *>(QStringLiteral("text")))
        setElidedText(text, title);
}

} // namespace

// `expanded` matters for section headers only; updateView ignores it for the other kinds.
QWidget *viewFor(const SidebarItem &item, bool expanded)
{
    QWidget *view = nullptr;
    switch (item.kind()) {
    case SidebarItem::Kind::sectionHeader:
        view = makeSectionHeaderView();
        break;
    case SidebarItem::Kind::device:
        view = makeDeviceView();
        break;
    case SidebarItem::Kind::recentFolder:
        view = makeItemView(QStringLiteral("RecentCell"));
        break;
    case SidebarItem::Kind::favorite:
        view = makeItemView(QStringLiteral("FavoriteCell"));
        break;
    case SidebarItem::Kind::tag:
        view = makeTagView();
        break;
    }
    if (view)
        updateView(view, item, expanded);
    return view;
}

// The variant holds one alternative at a time, so at most one accessor returns a pointer and the
// order of the tests is free. A widget built for another kind would be filled only in part,
// because the updaters skip parts they do not find.
void updateView(QWidget *view, const SidebarItem &item, bool expanded)
{
    if (const SectionType *section = item.section())
        updateSectionHeaderView(view, *section, expanded);
    else if (const MountedVolume *volume = item.device())
        updateDeviceView(view, *volume);
    else if (const RecentLocation *recent = item.recentFolder())
        updateFolderView(view, recent->name, recent->url);
    else if (const Favorite *favorite = item.favorite())
        updateFolderView(view, favorite->name, favorite->url);
    else if (const FileTag *tag = item.tag())
        updateTagView(view, *tag);
}

bool showsTheSame(const SidebarItem &a, const SidebarItem &b)
{
    // Equal kinds are what makes it valid to dereference b's accessors below without a null check.
    if (a.kind() != b.kind())
        return false;
    // Icons are compared by cache key, which copies of one icon share. The same picture loaded
    // twice counts as different, which costs a refill but never leaves an old picture in place.
    if (const MountedVolume *volume = a.device()) {
        const MountedVolume &other = *b.device();
        return volume->url == other.url && volume->name == other.name && volume->isRemovable == other.isRemovable
               && volume->totalSize == other.totalSize && volume->freeSize == other.freeSize
               && volume->icon.cacheKey() == other.icon.cacheKey();
    }
    if (const RecentLocation *recent = a.recentFolder())
        return recent->url == b.recentFolder()->url && recent->name == b.recentFolder()->name;
    if (const Favorite *favorite = a.favorite())
        return favorite->url == b.favorite()->url && favorite->name == b.favorite()->name;
    if (const FileTag *tag = a.tag())
        return tag->name == b.tag()->name && tag->color == b.tag()->color;
    // A header's look also depends on whether its group is open, which the item does not hold.
    return false;
}

// The theme name returned here must equal the one updateFolderView derives from folderRule. If
// they differed, its check would fail each time and every refill would load the icon again.
FolderIcon iconForFolder(const QUrl &url)
{
    if (const std::optional<FolderRule> rule = folderRule(url)) {
        const QString name = QString::fromLatin1(rule->themeName);
        return FolderIcon{themeIcon(name, rule->alternative), QString::fromLatin1(rule->description), name};
    }
    return FolderIcon{sidebarFolderIcon(), QString(), QString()};
}

} // namespace SidebarRowViews
