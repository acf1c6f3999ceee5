#pragma once

#include <QLabel>

// A one-line label that cuts its text with an ellipsis (in the middle or at the tail) when it
// is narrower than the text, and never asks for more width than nothing. text() keeps the
// whole text; only the painting is shortened.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, QWidget *parent = nullptr);
    ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent = nullptr);

    // The text, also as the tool tip, so the part cut off can still be read.
    void setFullText(const QString &text);
    QString fullText() const { return text(); }
    Qt::TextElideMode elideMode() const { return m_mode; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};
