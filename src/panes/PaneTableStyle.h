#pragma once

#include <QProxyStyle>

// The file list's style: the application's own, except that the places of a cell's check box,
// icon and text are worked out without measuring the cell's text. The style measures the text
// three times for each cell it draws, and for a cell of one line that shows whole as selected,
// as the list's do, the places do not depend on the measure.
class PaneTableStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // A fresh instance of the application's style underneath.
    PaneTableStyle();

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
};
