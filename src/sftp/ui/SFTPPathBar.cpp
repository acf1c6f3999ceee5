#include "sftp/ui/SFTPPathBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

SFTPPathBar::SFTPPathBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sftpPathControl"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    // The bar takes the room the toolbar leaves; its items adapt to it, never the other way.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void SFTPPathBar::setTitles(const QStringList &titles)
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QToolButton;
        button->setText(titles.at(i));
        button->setIcon(QIcon::fromTheme(i == 0 ? QStringLiteral("network-server") : QStringLiteral("folder")));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setAccessibleName(i == 0 ? tr("Server") : tr("Folder"));
        button->setToolTip(titles.at(i));
        // Items keep their whole title; what does not fit is left out by fitItems.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QToolButton::clicked, this, [this, i] { emit itemClicked(i); });
        m_layout->addWidget(button);
    }
    m_layout->addStretch(1);
    fitItems();
}

void SFTPPathBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitItems();
}

void SFTPPathBar::fitItems()
{
    QList<QWidget *> items;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget *widget = m_layout->itemAt(i)->widget())
            items.append(widget);
    }
    const int spacing = m_layout->spacing();
    int needed = 0;
    for (QWidget *item : std::as_const(items))
        needed += item->sizeHint().width() + spacing;
    const int available = width();
    for (int i = 0; i < items.size(); ++i) {
        const bool leaveOut = i > 0 && i < items.size() - 1 && needed > available;
        if (leaveOut)
            needed -= items.at(i)->sizeHint().width() + spacing;
        items.at(i)->setHidden(leaveOut);
    }
    // Too narrow even for the server and the folder shown: the folder shown (the tab names the
    // server) keeps its whole title as long as it fits.
    if (items.size() > 1)
        items.first()->setHidden(needed > available);
}
