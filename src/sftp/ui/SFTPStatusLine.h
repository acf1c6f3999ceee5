#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// The line under a remote browser's rows: what the folder holds, or the outcome of the last
// command in its colour, with the progress of running transfers and a Cancel beside it while
// anything runs.
class SFTPStatusLine : public QWidget
{
    Q_OBJECT
public:
    enum class Tone { secondary, failure, success, partial };

    explicit SFTPStatusLine(QWidget *parent = nullptr);

    QString text() const;
    Tone tone() const { return m_tone; }
    // Shows `text`; in the colour of `tone` when given, else in the colour shown before.
    void showMessage(const QString &text, std::optional<Tone> tone = std::nullopt);
    // After a few seconds runs `reset`, unless another message was shown meanwhile.
    void fadeOut(std::function<void()> reset);
    // The transfer progress bar; hiding it sets it back to nothing done.
    void showProgress(bool shown);
    void setPercent(int percent);
    void showCancel(bool shown);

signals:
    void cancelClicked();

private:
    QLabel *m_label = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    Tone m_tone = Tone::secondary;
    int m_serial = 0;
};
