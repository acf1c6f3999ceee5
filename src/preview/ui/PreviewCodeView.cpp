#include "preview/ui/PreviewCodeView.h"

#include "preview/StyledText.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

PreviewCodeView::PreviewCodeView(QWidget *parent) : QPlainTextEdit(parent) {}

QString PreviewCodeView::selectedSourceText() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return {};
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        if (block.position() > start && block.userState() != StyledText::ContinuedLineState)
            text += QLatin1Char('\n');
        if (to > from)
            text += block.text().mid(from, to - from);
    }
    return text;
}

QMimeData *PreviewCodeView::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    data->setText(selectedSourceText());
    return data;
}
