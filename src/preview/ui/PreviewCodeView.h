#pragma once

#include <QPlainTextEdit>

// The preview's read-only code view. A very long line is shown in several blocks (see
// StyledText::fillDocument); what is copied is the file's own text, without a line break
// between the blocks of one line.
class PreviewCodeView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit PreviewCodeView(QWidget *parent = nullptr);

    // The selected text as the file has it.
    QString selectedSourceText() const;

protected:
    QMimeData *createMimeDataFromSelection() const override;
};
