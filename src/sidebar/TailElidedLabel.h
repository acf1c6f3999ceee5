#pragma once

#include <QLabel>

// A one-line label that cuts its text at the tail with an ellipsis when it is too narrow.
// The whole text stays in `text()`.
class TailElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TailElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
