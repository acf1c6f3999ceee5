/*
 * Builds and runs a window of details about one file or folder: a header, a General section with
 * value rows and switches, and a Permissions section with a grid of check boxes. The constructor
 * sets up the scroll area and then loads the details once; the header and both sections are built
 * from that one result, so a failed read leaves only an error label. Edits go the other way: a
 * toggled box or switch calls a writer on the item's native path, and after a failure the control
 * is set back to a known state. The current mode is kept apart from the loaded details, because
 * permission changes update it while the details stay as first read. Open windows are tracked in a
 * list shared by the static functions, the close event and the destructor.
 */
#include "filesystem/ui/FileInfoView.h"

#include "filesystem/ByteCountFormatter.h"
#include "platform/AlertPresenter.h"
#include "platform/MimeIcons.h"
#include "platform/HiddenFiles.h"
#include "platform/NativePath.h"
#include "platform/StandardOutput.h"
#include "platform/ui/AlertTextLayout.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Matches the narrowest window: a minimum width of 380 less the 20 pixel margins on both sides
// leaves 340. The horizontal scroll bar is switched off, so a wider section could be cut off with
// no way to reach the rest.
constexpr int SectionWidth = 340;
constexpr int NameColumnWidth = 100;

// The name to show for a file: from the URL's own bytes, so that a byte that is not UTF-8 shows
// as "\xFF" and a line break as "↵"; the whole path for the root.
QString shownName(const QUrl &url)
{
    const QByteArray path = NativePath::fromUrl(url);
    // A URL without a native path still gets a title: its file name, or the whole URL when that is
    // empty too.
    if (path.isEmpty())
        return url.fileName().isEmpty() ? url.toString() : url.fileName();
    const QByteArray name = NativePath::fileName(path);
    return NativePath::visibleName(name.isEmpty() ? path : name);
}
// Shared by the letters above the grid and the boxes below them, which keeps the columns in line.
// Name column and boxes take 100 + 3 * 50 = 250 of the 340 pixels; a stretch fills the rest.
constexpr int CheckColumnWidth = 50;

// The list holds guarded pointers, so an entry whose window has been destroyed reads as null
// instead of dangling. Readers still have to test each entry.
QList<QPointer<FileInfoView>> &openWindows()
{
    static QList<QPointer<FileInfoView>> windows;
    return windows;
}

using StandardOutput::printLine;

QFont systemFont(int points, QFont::Weight weight = QFont::Normal)
{
    // The sizes are the layout's points, drawn as pixels: points of this desktop are a third
    // larger and would cut the texts off in their fixed frames.
    QFont font;
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

// Starts from the desktop's fixed-width font, so that digits and permission letters keep their
// places when the mode changes.
QFont monospacedFont(int points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

// Returns a label without a parent; the layout it is added to hands it to a widget, which then
// owns it. The colour is given as a palette role, so it follows the desktop's colours.
QLabel *makeLabel(const QString &text, const QFont &font, QPalette::ColorRole role = QPalette::WindowText)
{
    auto *label = new QLabel(text);
    // Names are text: "<b>x</b>.txt" is never markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setForegroundRole(role);
    return label;
}

// The fixed width makes the values of separate rows start at the same x position, as each row is a
// layout of its own.
QLabel *nameColumnLabel(const QString &text)
{
    QLabel *label = makeLabel(text, systemFont(12));
    label->setFixedWidth(NameColumnWidth);
    return label;
}

QString dateText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

// Keeps a switch's writer alive for as long as the switch.
class ToggleActionWrapper final : public QObject
{
public:
    // The switch is passed as owner and so becomes the QObject parent, which deletes this object
    // together with the switch.
    ToggleActionWrapper(std::function<void(bool)> action, QObject *owner) : QObject(owner), action(std::move(action)) {}
    std::function<void(bool)> action;
};

} // namespace

FileInfoView::FileInfoView(const QUrl &fileURL, QWidget *parent)
    : QWidget(parent), m_fileURL(fileURL)
{
    resize(400, 650);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the content widget grow with the viewport, which is what gives the centred sections
    // room to be centred in a wide window.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->viewport()->setAutoFillBackground(false);

    m_contentStackView = new QWidget;
    m_contentLayout = new QVBoxLayout(m_contentStackView);
    m_contentLayout->setContentsMargins(20, 20, 20, 20);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scrollView->setWidget(m_contentStackView);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView);

    // Has to come last, since it adds its widgets to the content layout created above.
    loadFileInfo();
}

// Also covers a window that is destroyed without being closed first. After a normal close the
// entry is already gone and this removes nothing.
FileInfoView::~FileInfoView()
{
    openWindows().removeAll(this);
}

// Each call opens a new window, even for a URL that already has one. Without `centerOn` the window
// goes to the middle of the primary screen's available area.
void FileInfoView::showInfoWindow(const QUrl &url, QWidget *centerOn)
{
    auto *controller = new FileInfoView(url);
    controller->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The window is created without a parent, so nothing else would free it; closing it is what
    // ends its life.
    controller->setAttribute(Qt::WA_DeleteOnClose);
    controller->setWindowTitle(shownName(url));
    controller->resize(400, 650);
    controller->setMinimumSize(380, 500);
    openWindows().append(controller);

    QRect frame(QPoint(), controller->size());
    if (centerOn) {
        const QRect anchor = centerOn->window()->frameGeometry();
        // Centres on the anchor's outer frame. With an anchor at x = 100 that is 1000 wide, the
        // 400 wide window goes to 100 + (1000 - 400) / 2 = 400. An anchor smaller than the window
        // gives a negative offset, which still centres it.
        frame.moveTopLeft(QPoint(anchor.x() + (anchor.width() - frame.width()) / 2,
                                 anchor.y() + (anchor.height() - frame.height()) / 2));
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    // Placed before it is shown, so that it does not appear elsewhere first and then jump.
    controller->move(frame.topLeft());
    controller->show();
    controller->raise();
    controller->activateWindow();
}

// Lists the live windows in the order they were opened. The pointers are borrowed: each window
// deletes itself on closing, so they should not be kept across a return to the event loop.
QList<FileInfoView *> FileInfoView::openInfoWindows()
{
    QList<FileInfoView *> windows;
    for (const QPointer<FileInfoView> &window : openWindows()) {
        if (window)
            windows.append(window);
    }
    return windows;
}

void FileInfoView::closeEvent(QCloseEvent *event)
{
    // Deletion on close is deferred to the event loop, so the destructor runs later. Removing the
    // entry here keeps a closed window out of openInfoWindows() in between.
    openWindows().removeAll(this);
    QWidget::closeEvent(event);
}

// Gives nullopt for a title that has no row, which includes rows left out because the item lacks
// that detail, such as "Size" without a file size.
std::optional<QString> FileInfoView::infoRowValue(const QString &title) const
{
    // The label may show an elided form; the full value is kept as its tool tip.
    if (const QLabel *label = m_infoRows.value(title))
        return label->toolTip();
    return std::nullopt;
}

void FileInfoView::loadFileInfo()
{
    if (m_fileURL.isEmpty())
        return;
    // The item is named by its URL's own bytes: a name that is not UTF-8 ("caf\xFF.txt") is read
    // and changed itself, never the look-alike whose name decodes to the same text.
    std::variant<FileInfoDetails, PlatformError> read = FileInfoDetails::read(NativePath::fromUrl(m_fileURL));
    if (const PlatformError *error = std::get_if<PlatformError>(&read)) {
        m_errorLabel = makeLabel(AlertTextLayout::keepQuotedWhole(QStringLiteral("Error loading file info: ")
                                                                  + error->localizedDescription),
                                 systemFont(13));
        QPalette palette = m_errorLabel->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        m_errorLabel->setPalette(palette);
        m_errorLabel->setWordWrap(true);
        m_contentLayout->addWidget(m_errorLabel);
        // Leaves m_details empty, which is why the methods that write changes test it before they
        // use the path.
        return;
    }
    m_details = std::get<FileInfoDetails>(std::move(read));
    // The working copy of the mode: applyPermissions() updates this one and leaves m_details->mode
    // as it was read. The builders below dereference m_details, so both must be set before they
    // run.
    m_mode = m_details->mode;

    addHeader();
    addSeparator();
    addCollapsibleSection(QStringLiteral("General"), true, [this](QVBoxLayout *content) { buildGeneralSection(content); });
    addSeparator();
    addCollapsibleSection(QStringLiteral("Permissions"), true,
                          [this](QVBoxLayout *content) { buildPermissionsSection(content); });
}

void FileInfoView::addHeader()
{
    auto *icon = new QLabel;
    icon->setFixedSize(128, 128);
    icon->setAlignment(Qt::AlignCenter);
    const QIcon itemIcon = m_details->isDirectory ? MimeIcons::folderIcon() : MimeIcons::iconForPath(m_details->name);
    icon->setPixmap(itemIcon.pixmap(128, 128));
    m_contentLayout->addWidget(icon, 0, Qt::AlignHCenter);
    m_contentLayout->addSpacing(16);

    // Created empty because the text is shortened with the label's own font metrics, which are
    // known only once the font is set.
    m_nameLabel = makeLabel(QString(), systemFont(16, QFont::DemiBold));
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setFixedWidth(SectionWidth);
    const QString name = shownName(m_fileURL);
    // Shortening in the middle keeps both the start of a long name and its extension visible; the
    // tool tip holds the whole name.
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, SectionWidth));
    m_nameLabel->setToolTip(name);
    m_contentLayout->addWidget(m_nameLabel, 0, Qt::AlignHCenter);

    QString subtitle = m_details->kindDescription;
    if (m_details->fileSize) {
        const QString size = ByteCountFormatter::withBytes(*m_details->fileSize);
        // A kind of "Text" and a size of "30 bytes" give "Text - 30 bytes"; with no kind the size
        // stands alone, without the dash.
        subtitle = subtitle.isEmpty() ? size : subtitle + QStringLiteral(" - ") + size;
    }
    m_subtitleLabel = makeLabel(subtitle, systemFont(12), QPalette::PlaceholderText);
    m_subtitleLabel->setAlignment(Qt::AlignCenter);
    m_contentLayout->addWidget(m_subtitleLabel, 0, Qt::AlignHCenter);
    m_contentLayout->addSpacing(20);
}

void FileInfoView::addSeparator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(SectionWidth);
    m_contentLayout->addWidget(line, 0, Qt::AlignHCenter);
    m_contentLayout->addSpacing(16);
}

// Runs `build` at once, even for a section that starts collapsed, so the controls and row entries
// it creates exist from the start. Collapsing only hides the content. `build` is not kept after
// the call.
void FileInfoView::addCollapsibleSection(const QString &title, bool expanded,
                                         const std::function<void(QVBoxLayout *)> &build)
{
    auto *container = new QWidget;
    container->setFixedWidth(SectionWidth);
    auto *containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeLabel(title, systemFont(13, QFont::Bold)), 0, Qt::AlignVCenter);
    header->addStretch(1);
    auto *disclosure = new QToolButton;
    disclosure->setCheckable(true);
    disclosure->setChecked(expanded);
    disclosure->setAutoRaise(true);
    disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setAccessibleName(title);
    header->addWidget(disclosure, 0, Qt::AlignVCenter);
    containerLayout->addLayout(header);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    contentLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    build(contentLayout);
    content->setVisible(expanded);
    containerLayout->addWidget(content);
    // The disclosure button finds its content through this property.
    disclosure->setProperty("sectionContent", QVariant::fromValue<QObject *>(content));
    connect(disclosure, &QToolButton::toggled, this, [this, disclosure] { toggleSection(disclosure); });

    m_contentLayout->addWidget(container, 0, Qt::AlignHCenter);
}

void FileInfoView::toggleSection(QToolButton *disclosure)
{
    auto *content = qobject_cast<QWidget *>(disclosure->property("sectionContent").value<QObject *>());
    if (!content)
        return;
    // The arrow and the visibility are both taken from the button's checked state, so they cannot
    // drift apart.
    disclosure->setArrowType(disclosure->isChecked() ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(disclosure->isChecked());
}

// The value gets what the name column and the spacing leave: 340 - 100 - 8 = 232 pixels. A longer
// text is cut at the right with an ellipsis.
void FileInfoView::addInfoRow(QVBoxLayout *content, const QString &title, const QString &value)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(nameColumnLabel(title), 0, Qt::AlignTop);
    QLabel *valueLabel = makeLabel(QString(), systemFont(12), QPalette::PlaceholderText);
    const int width = SectionWidth - NameColumnWidth - 8;
    valueLabel->setFixedWidth(width);
    valueLabel->setText(valueLabel->fontMetrics().elidedText(value, Qt::ElideRight, width));
    // More than a hint for the user: infoRowValue() reads the full value back from here, so the
    // tool tip must stay the unshortened text.
    valueLabel->setToolTip(value);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(valueLabel, 0, Qt::AlignTop);
    content->addLayout(row);
    m_infoRows.insert(title, valueLabel);
}

// Returns the switch so that the caller can keep it and set it back when a write fails. `action`
// runs on each toggle, whether by the user or by code, unless signals are blocked.
QCheckBox *FileInfoView::addSwitchRow(QVBoxLayout *content, const QString &title, bool on,
                                      std::function<void(bool)> action)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(nameColumnLabel(title), 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *toggle = new QCheckBox;
    // Set before the signal is connected; the other way round, showing an item that is already
    // "on" would call the writer while the window is being built.
    toggle->setChecked(on);
    toggle->setAccessibleName(title);
    auto *wrapper = new ToggleActionWrapper(std::move(action), toggle);
    connect(toggle, &QCheckBox::toggled, wrapper, [wrapper](bool checked) { wrapper->action(checked); });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    content->addLayout(row);
    return toggle;
}

void FileInfoView::buildGeneralSection(QVBoxLayout *content)
{
    const FileInfoDetails &d = *m_details;
    addInfoRow(content, QStringLiteral("Path"), d.folderPath);
    if (d.fileSize) {
        // Below a kilobyte the count is already exact: "30 bytes", not "30 bytes (30 bytes)".
        QString size = ByteCountFormatter::withBytes(*d.fileSize);
        // With an English locale, 999 stays as it is while 1500 gets " (1,500 bytes)" added. A
        // negative count also gets the exact figure.
        if (*d.fileSize >= 1000 || *d.fileSize < 0)
            size += QStringLiteral(" (") + QLocale().toString(*d.fileSize) + QStringLiteral(" bytes)");
        addInfoRow(content, QStringLiteral("Size"), size);
    }
    // Dates are optional, and a missing one leaves its row out instead of showing an empty value.
    if (d.modified)
        addInfoRow(content, QStringLiteral("Modified"), dateText(*d.modified));
    if (d.created)
        addInfoRow(content, QStringLiteral("Created"), dateText(*d.created));
    if (d.added)
        addInfoRow(content, QStringLiteral("Added"), dateText(*d.added));
    if (!d.extension.isEmpty())
        addInfoRow(content, QStringLiteral("Extension"), d.extension);

    // An unknown state is shown as off. The pointer is kept because setHideExtension() needs it to
    // set the switch back.
    m_hideExtensionSwitch = addSwitchRow(content, QStringLiteral("Hide Extension"), d.hasHiddenExtension.value_or(false),
                                         [this](bool on) { setHideExtension(on); });
    // Linux file managers keep no hidden-extension flag.
    m_hideExtensionSwitch->setEnabled(d.hasHiddenExtension.has_value());
    m_hiddenSwitch = addSwitchRow(content, QStringLiteral("Hidden"), d.isHidden, [this](bool on) { setHidden(on); });
}

void FileInfoView::buildPermissionsSection(QVBoxLayout *content)
{
    auto *grid = new QVBoxLayout;
    grid->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(nameColumnLabel(QString()));
    for (const char *letter : {"R", "W", "X"}) {
        QLabel *label = makeLabel(QLatin1String(letter), systemFont(12, QFont::Medium), QPalette::PlaceholderText);
        label->setFixedWidth(CheckColumnWidth);
        label->setAlignment(Qt::AlignCenter);
        header->addWidget(label);
    }
    header->addStretch(1);
    grid->addLayout(header);
    grid->addSpacing(4);

    const char *const rowTitles[3] = {"Owner", "Group", "Others"};
    for (int row = 0; row < 3; ++row) {
        auto *line = new QHBoxLayout;
        line->setSpacing(0);
        line->addWidget(nameColumnLabel(QLatin1String(rowTitles[row])));
        for (int column = 0; column < 3; ++column) {
            // Numbers the boxes row by row: Owner R is 0, Group W is 1 * 3 + 1 = 4, Others X is 2
            // * 3 + 2 = 8. PermissionBits must be in this same order, because applyPermissions()
            // uses the index to turn boxes back into bits.
            const int index = row * 3 + column;
            auto *box = new QCheckBox;
            box->setFixedWidth(CheckColumnWidth);
            box->setStyleSheet(QStringLiteral("QCheckBox { padding-left: 16px; }"));
            // The state is set before the connection below, so filling in the grid does not start
            // a permission change for each box that is on.
            box->setChecked(m_mode & FileInfoDetails::PermissionBits[index]);
            box->setAccessibleName(QLatin1String(rowTitles[row]) + QLatin1Char(' ') + QLatin1Char("RWX"[column]));
            // The slot takes no argument: whichever box changes, applyPermissions() reads the
            // whole grid again.
            connect(box, &QCheckBox::toggled, this, &FileInfoView::applyPermissions);
            m_permissionCheckboxes[size_t(index)] = box;
            line->addWidget(box);
        }
        line->addStretch(1);
        grid->addLayout(line);
    }
    content->addLayout(grid);

    auto *octalRow = new QHBoxLayout;
    octalRow->setSpacing(8);
    octalRow->addWidget(nameColumnLabel(QStringLiteral("Octal")), 0, Qt::AlignVCenter);
    m_octalLabel = makeLabel(QString(), monospacedFont(12, QFont::Normal), QPalette::PlaceholderText);
    octalRow->addWidget(m_octalLabel, 0, Qt::AlignVCenter);
    auto *badge = new QFrame;
    // The style sheet selects this name, so the fill and rounded corners apply to the badge alone
    // and not to the label inside it.
    badge->setObjectName(QStringLiteral("octalBadge"));
    badge->setFixedWidth(50);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.2f);
    // HexArgb keeps the alpha channel in the colour's text; the default format would drop it and
    // draw the fill opaque.
    badge->setStyleSheet(QStringLiteral("#octalBadge { background-color: %1; border-radius: 4px; }")
                             .arg(fill.name(QColor::HexArgb)));
    auto *badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 4, 8, 4);
    m_octalField = makeLabel(QString(), monospacedFont(12, QFont::Medium));
    m_octalField->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(m_octalField);
    octalRow->addWidget(badge, 0, Qt::AlignVCenter);
    octalRow->addStretch(1);
    content->addLayout(octalRow);
    content->addSpacing(12);
    // Fills both labels, so it has to follow their creation; before that showMode() would skip
    // them.
    showMode(m_mode);

    // Captures by reference, which holds because it is only called within this function. The
    // connection inside outlives the call and therefore copies the pop-up pointer and the current
    // name.
    const auto addAccountRow = [&](const QString &title, const QStringList &choices, const QString &current) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(nameColumnLabel(title), 0, Qt::AlignVCenter);
        row->addStretch(1);
        auto *popup = new QComboBox;
        popup->setFont(systemFont(12));
        popup->addItems(choices);
        // If the current name is not among the choices the index is -1, and the pop-up shows no
        // selection.
        popup->setCurrentIndex(int(choices.indexOf(current)));
        popup->setAccessibleName(title);
        // The window never changes an owner or a group: the pop-up always shows the real one.
        connect(popup, &QComboBox::activated, popup, [popup, current] { popup->setCurrentText(current); });
        row->addWidget(popup, 0, Qt::AlignVCenter);
        content->addLayout(row);
        return popup;
    };
    if (!m_details->ownerName.isEmpty()) {
        m_ownerPopup = addAccountRow(QStringLiteral("Owner"), FileInfoDetails::ownerChoices(m_details->ownerName),
                                     m_details->ownerName);
    }
    if (!m_details->groupName.isEmpty()) {
        m_groupPopup = addAccountRow(QStringLiteral("Group"), FileInfoDetails::groupChoices(m_details->groupName),
                                     m_details->groupName);
    }
}

// Shows one mode in two forms, as permission letters and as octal digits. The labels may still be
// null, as the Permissions section creates them.
void FileInfoView::showMode(unsigned mode)
{
    if (m_octalLabel)
        m_octalLabel->setText(FileInfoDetails::permissionString(mode));
    if (m_octalField)
        m_octalField->setText(FileInfoDetails::octalString(mode));
}

// Runs on each toggle of a permission box. It collects the wanted bits from the grid, tries to set
// them, then redraws grid and labels from m_mode, so that the window ends up showing the item's
// mode and not the request.
void FileInfoView::applyPermissions()
{
    if (m_fileURL.isEmpty() || !m_details)
        return;
    unsigned bits = 0;
    for (size_t i = 0; i < m_permissionCheckboxes.size(); ++i) {
        // With the usual Unix values, Owner R and W, Group R and Others R are indexes 0, 1, 3 and
        // 6, and add up to octal 644.
        if (m_permissionCheckboxes[i] && m_permissionCheckboxes[i]->isChecked())
            bits |= FileInfoDetails::PermissionBits[i];
    }
    // The grid has no boxes for the special bits, so they are taken over from the last known mode.
    // This shows the request; the call further down replaces it with the outcome.
    showMode((m_mode & FileInfoDetails::SpecialBits) | bits);

    const QByteArray &path = m_details->nativePath;
    std::variant<unsigned, PlatformError> result = FileInfoDetails::setPermissionBits(path, bits);
    std::optional<PlatformError> failure;
    if (const PlatformError *error = std::get_if<PlatformError>(&result)) {
        failure = *error;
        printLine(QStringLiteral("Failed to set permissions: ") + error->localizedDescription);
        // A failed change may leave the mode different from the one last seen, so it is read
        // again. If that fails too, m_mode keeps its last known value.
        if (const std::optional<unsigned> now = FileInfoDetails::currentMode(path))
            m_mode = *now;
    } else {
        m_mode = std::get<unsigned>(result);
    }

    // Show the mode the item really has, which may differ from the boxes after a failure.
    for (size_t i = 0; i < m_permissionCheckboxes.size(); ++i) {
        if (QCheckBox *box = m_permissionCheckboxes[i]) {
            // Without the blocker, setting a box would send toggled and enter applyPermissions()
            // again, with a grid that is only partly updated.
            const QSignalBlocker blocker(box);
            box->setChecked(m_mode & FileInfoDetails::PermissionBits[i]);
        }
    }
    showMode(m_mode);

    // Reported last, when the grid and the labels already show the mode in effect behind the
    // alert.
    if (failure) {
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("Failed to set permissions");
        alert.message = failure->localizedDescription;
        alert.buttons = {QStringLiteral("OK")};
        alert.parentWindow = window();
        AlertPresenter::shared().present(alert, {});
    }
}

// Stores nothing: it logs "not supported" and returns the switch to the value that was read, so
// the request is ignored whichever way it was toggled.
void FileInfoView::setHideExtension(bool hide)
{
    Q_UNUSED(hide);
    if (m_fileURL.isEmpty())
        return;
    printLine(QStringLiteral("Failed to set hide extension: ") + QString::fromLocal8Bit(std::strerror(ENOTSUP)));
    if (m_hideExtensionSwitch) {
        const QSignalBlocker blocker(m_hideExtensionSwitch);
        m_hideExtensionSwitch->setChecked(m_details && m_details->hasHiddenExtension.value_or(false));
    }
}

// On success the switch already shows the new state and nothing more is done. On failure the error
// is only logged, with no alert, and the switch is set back.
void FileInfoView::setHidden(bool hidden)
{
    if (m_fileURL.isEmpty() || !m_details)
        return;
    const QByteArray &path = m_details->nativePath;
    if (const std::optional<PlatformError> error = FileInfoDetails::setHidden(path, hidden)) {
        printLine(QStringLiteral("Failed to set hidden: ") + error->localizedDescription);
        if (m_hiddenSwitch) {
            const QSignalBlocker blocker(m_hiddenSwitch);
            // Asks for the path's actual state instead of inverting the request. The blocker above
            // keeps this correction from calling setHidden() again.
            m_hiddenSwitch->setChecked(HiddenFiles::isHiddenPath(path));
        }
    }
}
