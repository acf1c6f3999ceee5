#include "workflows/ui/StepTableCellView.h"

#include "assistant/AITool.h"
#include "platform/ui/ElidedLabel.h"
#include "workflows/WorkflowStep.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QFont sized(QFont font, int points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

} // namespace

StepTableCellView::StepTableCellView(QWidget *parent) : QWidget(parent)
{
    setupViews();
}

void StepTableCellView::setupViews()
{
    // The table under the cell selects rows and starts drags.
    setAttribute(Qt::WA_TransparentForMouseEvents);

    m_orderLabel = new QLabel(this);
    m_orderLabel->setObjectName(QStringLiteral("orderLabel"));
    QFont digits = sized(font(), 11, QFont::Medium);
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QFont(QStringLiteral("monospace")).defaultFamily());
    m_orderLabel->setFont(digits);
    m_orderLabel->setFixedWidth(20);
    m_orderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_nameLabel = new ElidedLabel(Qt::ElideRight, this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setFont(sized(font(), 12, QFont::Medium));

    m_toolLabel = new ElidedLabel(Qt::ElideRight, this);
    m_toolLabel->setObjectName(QStringLiteral("toolLabel"));
    m_toolLabel->setFont(sized(font(), 10));

    m_dragHandle = new QLabel(this);
    m_dragHandle->setObjectName(QStringLiteral("dragHandle"));
    m_dragHandle->setAccessibleName(QStringLiteral("Drag"));
    m_dragHandle->setFixedWidth(16);
    m_dragHandle->setAlignment(Qt::AlignCenter);
    const QIcon handle = QIcon::fromTheme(QStringLiteral("open-menu-symbolic"));
    if (handle.isNull())
        m_dragHandle->setText(QStringLiteral("≡"));
    else
        m_dragHandle->setPixmap(handle.pixmap(16, 16));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 6, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_nameLabel);
    texts->addWidget(m_toolLabel);
    texts->addStretch(1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(m_orderLabel, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_dragHandle, 0, Qt::AlignVCenter);
    setSelected(false);
}

void StepTableCellView::configure(const WorkflowStep &step, const std::optional<AITool> &tool)
{
    m_orderLabel->setText(QString::number(step.order) + QLatin1Char('.'));
    m_nameLabel->setFullText(step.name);
    m_toolLabel->setFullText(tool ? tool->name : step.toolId);
}

void StepTableCellView::setSelected(bool selected)
{
    const QPalette::ColorRole primary = selected ? QPalette::HighlightedText : QPalette::WindowText;
    const QPalette::ColorRole secondary = selected ? QPalette::HighlightedText : QPalette::PlaceholderText;
    m_nameLabel->setForegroundRole(primary);
    m_orderLabel->setForegroundRole(secondary);
    m_toolLabel->setForegroundRole(secondary);
    m_dragHandle->setForegroundRole(secondary);
}
