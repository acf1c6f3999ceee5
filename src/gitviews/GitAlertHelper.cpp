/*
 * Builds the small text view shown inside an alert and shortens its detail text to fit. The view
 * has fixed pixel positions, so nothing grows with the text: the detail is broken into lines
 * beforehand, with the font and width of the label that shows it.
 */
#include "gitviews/GitAlertHelper.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <QWidget>

namespace {

constexpr int ViewWidth = 380;
constexpr int ViewHeight = 80;

// The two colours are the same for every alert.
const QColor &titleColor()
{
    static const QColor green(52, 199, 89);
    return green;
}

} // namespace

// `maxLines` must be at least 1, because the cut works on the last line kept.
QString GitAlertHelper::elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // Every line the text takes: its own line breaks first, then wrapping within the width.
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, so it is set before the line's start and
            // length are read and before the next line is made.
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
            any = true;
        }
        layout.endLayout();
        // A paragraph that yields no line still takes up one, so blank lines count towards
        // `maxLines`.
        if (!any)
            lines.append(QString());
    }
    if (lines.size() <= maxLines)
        return lines.join(QLatin1Char('\n'));
    // More follows the last line shown: it ends in an ellipsis, shortened until that fits.
    lines.resize(maxLines);
    const QFontMetrics metrics(font);
    const QChar ellipsis(0x2026);
    QString &last = lines.last();
    // Measured with the ellipsis included; five lines cut to three leave the third shortened only
    // as far as needed, possibly to the ellipsis alone.
    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width)
        last.chop(1);
    last += ellipsis;
    return lines.join(QLatin1Char('\n'));
}

QWidget *GitAlertHelper::messageAccessoryView(const QString &title, const QString &detail)
{
    auto *view = new QWidget;
    view->setFixedSize(ViewWidth, ViewHeight);

    auto *titleLabel = new QLabel(title, view);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    QPalette titlePalette = titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, titleColor());
    titleLabel->setPalette(titlePalette);
    titleLabel->setWordWrap(true);
    titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLabel->setGeometry(0, 10, ViewWidth, 20);

    auto *detailLabel = new QLabel(view);
    QFont detailFont = detailLabel->font();
    detailFont.setPointSize(11);
    detailLabel->setFont(detailFont);
    detailLabel->setForegroundRole(QPalette::PlaceholderText);
    detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The title ends at 30 and this label spans 34 to 70, leaving 10 of the 80 pixels below it.
    detailLabel->setGeometry(0, 34, ViewWidth, 36);
    // Word wrap stays off for this label: its line breaks are the line feeds put in here.
    detailLabel->setText(elidedLines(detail, detailFont, ViewWidth, 3));
    return view;
}
