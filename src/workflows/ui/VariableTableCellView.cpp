#include "workflows/ui/VariableTableCellView.h"

#include "platform/ui/ElidedLabel.h"
#include "workflows/WorkflowVariable.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

const QColor systemRed(255, 59, 48);

} // namespace

VariableTableCellView::VariableTableCellView(QWidget *parent) : QWidget(parent)
{
    setupViews();
}

void VariableTableCellView::setupViews()
{
    setAttribute(Qt::WA_TransparentForMouseEvents);

    m_nameLabel = new ElidedLabel(Qt::ElideRight, this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    QFont name = font();
    name.setPointSize(12);
    m_nameLabel->setFont(name);
    // As wide as the name while the row has room, the badge right after it; narrower rows cut it.
    m_nameLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    m_requiredBadge = new QLabel(QStringLiteral("*"), this);
    m_requiredBadge->setObjectName(QStringLiteral("requiredBadge"));
    QFont bold = name;
    bold.setBold(true);
    m_requiredBadge->setFont(bold);
    QPalette red = m_requiredBadge->palette();
    red.setColor(QPalette::WindowText, systemRed);
    m_requiredBadge->setPalette(red);

    m_typeLabel = new QLabel(this);
    m_typeLabel->setObjectName(QStringLiteral("typeLabel"));
    QFont small = font();
    small.setPointSize(10);
    m_typeLabel->setFont(small);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    row->addWidget(m_nameLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_requiredBadge, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(6);
    row->addWidget(m_typeLabel, 0, Qt::AlignVCenter);
    setSelected(false);
}

void VariableTableCellView::configure(const WorkflowVariable &variable)
{
    m_nameLabel->setFullText(variable.name);
    m_typeLabel->setText(displayLabel(variable.type));
    m_requiredBadge->setVisible(variable.isRequired);
}

void VariableTableCellView::setSelected(bool selected)
{
    m_nameLabel->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::WindowText);
    m_typeLabel->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
}
