#include "gitviews/ToolWindowSupport.h"

#include "platform/LocaleDates.h"
#include "platform/IconTheme.h"
#include "platform/ui/ToolDialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ToolWindowSupport {

QIcon themeIcon(const QString &name)
{
    const QIcon icon = IconTheme::preferSymbolic(name);
    return icon.isNull() ? QIcon::fromTheme(name) : icon;
}

QToolButton *makeHeaderButton(const QString &iconName, const QString &title)
{
    auto *button = new QToolButton;
    button->setIcon(themeIcon(iconName));
    button->setIconSize(QSize(18, 18));
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    QFont font = button->font();
    font.setPointSize(10);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::PlaceholderText));
    button->setPalette(palette);
    return button;
}

QSplitter *makeSplitView(QWidget *container)
{
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitView = new QSplitter(Qt::Horizontal, container);
    splitView->setHandleWidth(1);
    layout->addWidget(splitView);
    return splitView;
}

void setLeadingPaneWidth(QSplitter *splitView, int leadingWidth, int leadingStretch)
{
    splitView->setStretchFactor(0, leadingStretch);
    splitView->setStretchFactor(1, 1);
    // The splitter has no width of its own until the window is laid out.
    QTimer::singleShot(0, splitView, [splitView, leadingWidth] {
        const int width = splitView->width();
        splitView->setSizes({leadingWidth, std::max(0, width - leadingWidth)});
    });
}

void styleListTable(QTableWidget *table, int rowHeight)
{
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QLabel *makeStatusFooter(QWidget *footer, QWidget *spinner)
{
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(12, 0, 12, 0);
    QLabel *status = makeLabel(QString(), 11, false, QPalette::PlaceholderText, footer);
    layout->addWidget(status, 1);
    if (spinner)
        layout->addWidget(spinner);
    return status;
}

QFont monospacedFont(int points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    return font;
}

QLabel *makeLabel(const QString &text, int points, bool bold, QPalette::ColorRole role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    label->setForegroundRole(role);
    return label;
}

QPixmap tintedPixmap(const QIcon &icon, const QColor &color, int size)
{
    QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QString relativePath(const QString &path, const QString &workingDirectory)
{
    const QString prefix = workingDirectory.endsWith(QLatin1Char('/')) ? workingDirectory
                                                                        : workingDirectory + QLatin1Char('/');
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

QString mediumDateTime(const QDateTime &timestamp)
{
    const QLocale locale;
    const QDateTime local = timestamp.toLocalTime();
    return LocaleDates::mediumDate(local.date()) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

void setLabelColor(QLabel *label, const QColor &color)
{
    if (!color.isValid()) {
        label->setForegroundRole(QPalette::PlaceholderText);
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

bool outcome(QFuture<void> &future, QString &error)
{
    try {
        future.waitForFinished();
        return true;
    } catch (const std::exception &e) {
        error = describeError(e);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    return false;
}

} // namespace ToolWindowSupport

namespace {

// Lives as a child of its context and says so when the context goes (children are deleted in
// their parent's destructor, on the GUI thread).
class GoneFlagHolder : public QObject
{
public:
    explicit GoneFlagHolder(QObject *context) : QObject(context) { setObjectName(QStringLiteral("velmoraGoneFlag")); }
    ~GoneFlagHolder() override { flag->store(true); }

    const std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

} // namespace

std::shared_ptr<std::atomic<bool>> ToolWindowSupport::goneFlag(QObject *context)
{
    for (QObject *child : context->children()) {
        if (auto *holder = dynamic_cast<GoneFlagHolder *>(child))
            return holder->flag;
    }
    return (new GoneFlagHolder(context))->flag;
}
