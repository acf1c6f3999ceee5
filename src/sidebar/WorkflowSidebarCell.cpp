/*
 * Lays out a workflow row as a grid, with the name above the category and the run button beside
 * both. The label holds only a shortened name, so the full one is kept separately and cut again
 * whenever the name or the row's width changes.
 */
#include "sidebar/WorkflowSidebarCell.h"

#include "platform/ui/SymbolIcons.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

WorkflowSidebarCell::WorkflowSidebarCell(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setHorizontalSpacing(4);
    layout->setVerticalSpacing(2);
    m_nameLabel = new QLabel(this);
    QFont nameFont = m_nameLabel->font();
    nameFont.setPixelSize(12);
    m_nameLabel->setFont(nameFont);
    m_nameLabel->setMinimumWidth(20);
    // Ignored keeps a long name from widening the row; the minimum of 20 px matches the lower
    // bound used when the name is cut.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_categoryBadge = new QLabel(this);
    QFont badgeFont = m_categoryBadge->font();
    badgeFont.setPixelSize(9);
    m_categoryBadge->setFont(badgeFont);
    m_categoryBadge->setForegroundRole(QPalette::PlaceholderText);
    m_runButton = new QToolButton(this);
    m_runButton->setIcon(SymbolIcons::icon(QStringLiteral("play.fill")));
    m_runButton->setAccessibleName(QStringLiteral("Run"));
    m_runButton->setToolTip(QStringLiteral("Run"));
    m_runButton->setFixedSize(24, 24);
    layout->addWidget(m_nameLabel, 0, 0);
    layout->addWidget(m_categoryBadge, 1, 0);
    // Spans both rows, so the button is centred against name and category together.
    layout->addWidget(m_runButton, 0, 1, 2, 1, Qt::AlignVCenter);
    layout->setColumnStretch(0, 1);
    connect(m_runButton, &QToolButton::clicked, this, &WorkflowSidebarCell::runRequested);
}

void WorkflowSidebarCell::setName(const QString &name)
{
    m_name = name;
    m_nameLabel->setToolTip(name);
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, std::max(20, m_nameLabel->width())));
}

void WorkflowSidebarCell::resizeEvent(QResizeEvent *event)
{
    // The cut below starts from m_name and not from the label's text, so letters lost in a narrow
    // row return when it widens.
    QWidget::resizeEvent(event);
    // A long name ends in "…" before the run button.
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(m_name, Qt::ElideRight, std::max(20, m_nameLabel->width())));
}
