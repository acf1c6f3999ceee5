#include "panes/TabButton.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int statusDotSize = 8;
constexpr int tabIconSize = 14;
constexpr int closeButtonSize = 16;

} // namespace

TabButton::TabButton(const std::shared_ptr<PaneTab> &tab, PaneTabBarView *tabBarView, QWidget *parent)
    : QPushButton(parent)
    , m_tab(tab)
    , m_tabBarView(tabBarView)
{
    setObjectName(QStringLiteral("tabButton"));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(PaneTabBarView::tabWidth, PaneTabBarView::tabHeight);
    QFont small = font();
    small.setPointSizeF(9);
    setFont(small);

    if (tab && tab->isRemote()) {
        m_statusDot = new QWidget(this);
        m_statusDot->setObjectName(QStringLiteral("statusDot"));
        m_statusDot->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_statusDot->setFixedSize(statusDotSize, statusDotSize);
    }
    m_iconView = new QLabel(this);
    m_iconView->setObjectName(QStringLiteral("tabIcon"));
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_iconView->setFixedSize(tabIconSize, tabIconSize);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("tabTitle"));
    // A folder named "<b>x" is text, never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("tabCloseButton"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setFixedSize(closeButtonSize, closeButtonSize);
    m_closeButton->setIconSize(QSize(12, 12));

    // A keyboard press has no drag to tell apart.
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_tabBarView)
            m_tabBarView->tabButtonClicked(this);
    });
    layoutParts();
}

void TabButton::setStatusColor(const QColor &color)
{
    if (!m_statusDot)
        return;
    m_statusDot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;").arg(color.name(QColor::HexArgb)));
}

void TabButton::setActiveLook(bool active)
{
    const QPalette colors = palette();
    QColor background = colors.color(QPalette::Base);
    if (active) {
        background = colors.color(QPalette::Highlight);
        background.setAlphaF(0.2f);
    }
    // A new style sheet polishes the button and its parts again, even when it is the same.
    const QString sheet = QStringLiteral("TabButton { background-color: %1; border: none; border-radius: 6px; }")
                              .arg(background.name(QColor::HexArgb));
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QPalette text = m_titleLabel->palette();
    text.setColor(QPalette::WindowText, active ? colors.color(QPalette::WindowText)
                                               : colors.color(QPalette::PlaceholderText));
    m_titleLabel->setPalette(text);
    m_iconView->setEnabled(active);
}

void TabButton::layoutParts()
{
    const bool remote = m_statusDot != nullptr;
    const int middle = height() / 2;
    if (m_statusDot)
        m_statusDot->move(8, middle - statusDotSize / 2);
    const int iconX = remote ? 20 : 8;
    m_iconView->move(iconX, middle - tabIconSize / 2);
    const int titleX = remote ? 40 : 28;
    const int closeX = width() - 4 - closeButtonSize;
    m_titleLabel->setGeometry(titleX, 0, std::max(closeX - 2 - titleX, 0), height());
    m_closeButton->move(closeX, middle - closeButtonSize / 2);
}

void TabButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    layoutParts();
}

void TabButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !tab() || !m_tabBarView) {
        QPushButton::mousePressEvent(event);
        return;
    }
    m_pressPoint = event->position().toPoint();
    event->accept();
}

void TabButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton)) {
        QPushButton::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->position().toPoint() - *m_pressPoint;
    if (std::hypot(moved.x(), moved.y()) <= dragThreshold)
        return;
    m_pressPoint.reset();
    // The drag loop runs from the event loop: a drop reloads the strip, which deletes this button.
    QPointer<PaneTabBarView> strip = m_tabBarView;
    std::shared_ptr<PaneTab> tab = m_tab.lock();
    QMetaObject::invokeMethod(strip, [strip, tab] {
        if (strip)
            strip->beginTabDrag(tab);
    }, Qt::QueuedConnection);
}

void TabButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressPoint) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    m_pressPoint.reset();
    if (event->button() == Qt::LeftButton && m_tabBarView)
        m_tabBarView->tabButtonClicked(this);
}

void TabButton::contextMenuEvent(QContextMenuEvent *event)
{
    const std::shared_ptr<PaneTab> shown = tab();
    if (!shown || !m_tabBarView) {
        QPushButton::contextMenuEvent(event);
        return;
    }
    m_tabBarView->showContextMenu(shown, event->globalPos());
}

void TabButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    m_hovered = true;
    if (m_tabBarView)
        m_tabBarView->updateHoverState();
}

void TabButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    m_hovered = false;
    if (m_tabBarView)
        m_tabBarView->updateHoverState();
}
