#pragma once

#include "platform/ui/ElidedLabel.h"

// The text of a sidebar row, cut off at its end when it does not fit. A row's layout gives its
// text whatever width is left (its width policy is Ignored) and the list sets the row's height,
// so the size hint need not measure the text: every visit changes the texts of several rows, and
// measuring each of them again was a good part of what a visit cost.
class SidebarRowLabel : public ElidedLabel
{
    Q_OBJECT
public:
    explicit SidebarRowLabel(QWidget *parent = nullptr);

    QSize sizeHint() const override;
};
