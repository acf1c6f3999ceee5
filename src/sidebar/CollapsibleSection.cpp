/*
 * Builds the header, content and separator of one section, and draws fade and chevron from a
 * single number, the progress between 0 and 1. A left click on the header reaches eventFilter,
 * which calls toggleExpansion; that flips and stores the flag, and updateExpansionState then
 * either jumps to the target or starts the animation, whose values feed applyExpansionState.
 * m_isExpanded holds the state being moved to, so during a change it runs ahead of what is drawn.
 * The constructor ends on the same path without animation, so the widgets and the animation must
 * exist by then.
 */
#include "sidebar/CollapsibleSection.h"

#include "platform/ui/SymbolIcons.h"
#include "platform/DesktopSettings.h"
#include "platform/SettingsStore.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// The stored choice: a Boolean, also as the settings file writes it back ("true"/"false").
std::optional<bool> storedBoolean(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    // Nothing stored, another type or other text counts as no choice and leaves the default to the
    // caller. The text comparison is exact, so "TRUE" lands here too.
    return std::nullopt;
}

} // namespace

// The title is part of the key as given: two sections with the same title share one stored state,
// and a reworded title starts again from the default.
CollapsibleSection::CollapsibleSection(const QString &title, const QString &symbolName, QWidget *parent)
    : QWidget(parent), m_userDefaultsKey(QStringLiteral("Velmora.AI.Section.") + title + QStringLiteral(".Expanded"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);

    m_headerView = new QWidget(this);
    m_headerView->setFixedHeight(20);
    m_headerView->setCursor(Qt::PointingHandCursor);
    m_headerView->setAccessibleName(title);
    auto *header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(6);
    auto *icon = new QLabel(m_headerView);
    icon->setPixmap(SymbolIcons::icon(symbolName).pixmap(14, 14));
    icon->setAccessibleName(title);
    header->addWidget(icon);
    auto *titleLabel = new QLabel(title.toUpper(), m_headerView);
    QFont font = titleLabel->font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    titleLabel->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(titleLabel);
    header->addStretch();
    m_disclosureIndicator = new QLabel(m_headerView);
    m_disclosureIndicator->setAccessibleName(QStringLiteral("Expand"));
    m_disclosureIndicator->setFixedSize(12, 12);
    header->addWidget(m_disclosureIndicator);
    m_headerView->installEventFilter(this);
    layout->addWidget(m_headerView);

    m_contentView = new QWidget(this);
    QSizePolicy keepHeight = m_contentView->sizePolicy();
    keepHeight.setRetainSizeWhenHidden(true);
    // sizePolicy() returned a copy, so the changed policy has to be set back to take effect.
    m_contentView->setSizePolicy(keepHeight);
    layout->addWidget(m_contentView, 1);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(AnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyExpansionState(value.toDouble()); });
    // Stopping an animation midway does not emit finished, so a change that is turned back reports
    // once, at the end it finally reaches.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        applyExpansionState(m_isExpanded ? 1.0 : 0.0);
        emit expansionStateApplied();
    });

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto *separatorRow = new QHBoxLayout;
    separatorRow->setContentsMargins(12, 8, 12, 0);
    separatorRow->addWidget(separator);
    layout->addLayout(separatorRow);

    // Set directly and not through toggleExpansion, so that building a section writes nothing to
    // the settings.
    m_isExpanded = storedBoolean(SettingsStore::value(m_userDefaultsKey)).value_or(true);
    updateExpansionState(false);
}

double CollapsibleSection::contentOpacity() const
{
    // isHidden() looks at the content's own flag, so an expanded section inside a hidden sidebar
    // still reports its real opacity; isVisible() would be false there.
    if (m_contentView->isHidden())
        return 0.0;
    return m_opacity ? m_opacity->opacity() : 1.0;
}

bool CollapsibleSection::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void CollapsibleSection::toggleExpansion()
{
    m_isExpanded = !m_isExpanded;
    SettingsStore::setValue(m_userDefaultsKey, m_isExpanded);
    updateExpansionState(!DesktopSettings::reducesMotion());
}

void CollapsibleSection::updateExpansionState(bool animated)
{
    const double target = m_isExpanded ? 1.0 : 0.0;
    if (!animated) {
        m_animation->stop();
        applyExpansionState(target);
        emit expansionStateApplied();
        return;
    }
    // A click during a change turns it back from where it is.
    const double from = isAnimating() ? m_animation->currentValue().toDouble() : 1.0 - target;
    // At rest the start is the opposite end, 0 for an opening. A click when an opening has reached
    // 0.6 makes the target 0 and runs from 0.6 down, again over the full 200 ms.
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(target);
    m_animation->start();
}

void CollapsibleSection::applyExpansionState(double progress)
{
    // Shown from the start of an opening and until the end of a closing; hidden (opacity 0) once
    // collapsed, keeping its height.
    m_contentView->setVisible(m_isExpanded || progress > 0.0);
    if (progress >= 1.0) {
        // No effect at rest: an opacity effect repaints the whole content through a pixmap.
        if (m_opacity) {
            // Removing the effect also deletes it, so the pointer must be cleared with it.
            m_contentView->setGraphicsEffect(nullptr);
            m_opacity = nullptr;
        }
    } else {
        if (!m_opacity) {
            m_opacity = new QGraphicsOpacityEffect(m_contentView);
            m_contentView->setGraphicsEffect(m_opacity);
        }
        m_opacity->setOpacity(progress);
    }
    // The chevron points down while open and turns to the right as the content closes.
    m_angle = -M_PI / 2 * (1.0 - progress);
    const QPixmap chevron = SymbolIcons::icon(QStringLiteral("chevron.down")).pixmap(12, 12);
    QPixmap turned(chevron.size());
    turned.setDevicePixelRatio(chevron.devicePixelRatio());
    // A new pixmap has undefined contents, and the turned chevron does not cover all of it.
    turned.fill(Qt::transparent);
    {
        // Turned about its centre within its own 12 by 12 points.
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(6, 6);
        // Negative degrees turn anticlockwise on screen: at progress 0.5 the angle is -π/4, so the
        // chevron stands at -45 degrees, halfway from down to right.
        painter.rotate(qRadiansToDegrees(m_angle));
        painter.drawPixmap(QPointF(-6, -6), chevron);
    }
    m_disclosureIndicator->setPixmap(turned);
}

bool CollapsibleSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_headerView && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            toggleExpansion();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
