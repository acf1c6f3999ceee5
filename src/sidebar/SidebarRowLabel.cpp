/*
 * Gives the minimum size as the preferred size, so asking for either takes the same path.
 */
#include "sidebar/SidebarRowLabel.h"

SidebarRowLabel::SidebarRowLabel(QWidget *parent) : ElidedLabel(Qt::ElideRight, parent) {}

QSize SidebarRowLabel::sizeHint() const
{
    return minimumSizeHint();
}
