#pragma once

#include "filesystem/Progress.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// The sheet that shows how far a bulk copy or move has got, with a Cancel button. It knows
// nothing of files: its creator feeds it Progress values and dismisses it.
class ProgressView : public QWidget
{
    Q_OBJECT
public:
    // The bar runs in hundredths of a percent so that 99.6 % stands as such.
    static constexpr int BarScale = 100;

    explicit ProgressView(QWidget *parent = nullptr);

    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QLabel *percentageLabel() const { return m_percentageLabel; }
    QLabel *itemsLabel() const { return m_itemsLabel; }
    QLabel *bytesLabel() const { return m_bytesLabel; }
    QLabel *currentItemLabel() const { return m_currentItemLabel; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    const std::optional<Progress> &currentProgress() const { return m_currentProgress; }

    // Stores the value and applies its texts on a later turn of the event loop.
    void update(const Progress &progress);
    using QWidget::update;

    void cancelButtonClicked();

    // Bytes first, else items; 0 when there is nothing to count.
    static double percentage(const Progress &progress);
    // A byte count in kilobytes to terabytes, counted in thousands as file sizes are.
    static QString byteCountText(qint64 bytes);
    // The bar's value, in percent.
    double barPercentage() const;

    // Makes file operations show this sheet, window-modal on their parent window.
    static void installAsProgressSheet();

signals:
    // Cancel was pressed; the sheet stays open until its creator dismisses it.
    void cancelRequested();

private:
    void setupUI();
    void apply(double percentage, const Progress &progress);

    QProgressBar *m_progressIndicator = nullptr;
    QLabel *m_percentageLabel = nullptr;
    QLabel *m_itemsLabel = nullptr;
    QLabel *m_bytesLabel = nullptr;
    QLabel *m_currentItemLabel = nullptr;
    QPushButton *m_cancelButton = nullptr;
    std::optional<Progress> m_currentProgress;
};
