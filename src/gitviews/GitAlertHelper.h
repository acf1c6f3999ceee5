#pragma once

#include <QString>

class QFont;
class QWidget;

// Small pieces the Git windows put into their alerts.
class GitAlertHelper
{
public:
    // A 380 by 80 view for an alert's accessory area: a green title line above a detail text in
    // the secondary colour, cut to three lines with an ellipsis. The caller owns it.
    static QWidget *messageAccessoryView(const QString &title, const QString &detail);

    // `text` laid out in `width` pixels of `font`, at most `maxLines` lines, the last one cut
    // with an ellipsis when more would follow.
    static QString elidedLines(const QString &text, const QFont &font, int width, int maxLines);
};
