#include "sidebar/CollapsibleSection.h"

#include "platform/ui/SymbolIcons.h"
#include "platform/SettingsStore.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTransform>
#include <QVBoxLayout>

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
    return std::nullopt;
}

} // namespace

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
    layout->addWidget(m_contentView, 1);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto *separatorRow = new QHBoxLayout;
    separatorRow->setContentsMargins(12, 8, 12, 0);
    separatorRow->addWidget(separator);
    layout->addLayout(separatorRow);

    m_isExpanded = storedBoolean(SettingsStore::value(m_userDefaultsKey)).value_or(true);
    applyExpansionState();
}

void CollapsibleSection::toggleExpansion()
{
    m_isExpanded = !m_isExpanded;
    SettingsStore::setValue(m_userDefaultsKey, m_isExpanded);
    applyExpansionState();
}

void CollapsibleSection::applyExpansionState()
{
    m_contentView->setVisible(m_isExpanded);
    // The chevron points down while open and to the right while closed.
    const QPixmap chevron = SymbolIcons::icon(QStringLiteral("chevron.down")).pixmap(12, 12);
    m_disclosureIndicator->setPixmap(m_isExpanded ? chevron : chevron.transformed(QTransform().rotate(-90)));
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
