#include "gitviews/ToolWindowSupport.h"

#include "platform/IconTheme.h"
#include "platform/ui/DialogViewController.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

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

void presentToolWindow(DialogViewController *controller, const QString &title, QWidget *opener)
{
    controller->setWindowTitle(title);
    controller->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                               | Qt::WindowMinMaxButtonsHint);
    const QSize size = controller->preferredSize();
    controller->resize(size);
    controller->setMinimumSize(size * 0.7);
    controller->loadViewIfNeeded();
    QRect frame = controller->frameGeometry();
    if (const QWidget *anchor = opener ? opener->window() : nullptr) {
        const QRect parent = anchor->frameGeometry();
        frame.moveTopLeft(QPoint(parent.x() + (parent.width() - frame.width()) / 2,
                                 parent.y() + (parent.height() - frame.height()) / 2));
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    controller->move(frame.topLeft());
    controller->showAsWindow();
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
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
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
