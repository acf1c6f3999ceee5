#include "sftp/ui/SFTPStatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int fadeOutMs = 3000;

QColor toneColour(SFTPStatusLine::Tone tone, const QPalette &palette)
{
    switch (tone) {
    case SFTPStatusLine::Tone::failure:
        return QColor(0xff, 0x3b, 0x30);
    case SFTPStatusLine::Tone::success:
        return QColor(0x28, 0xa7, 0x45);
    case SFTPStatusLine::Tone::partial:
        return QColor(0xff, 0x95, 0x00);
    case SFTPStatusLine::Tone::secondary:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

SFTPStatusLine::SFTPStatusLine(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(22);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("sftpStatus"));
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_label->setFont(small);
    // A long message is cut at the pane's edge; its tooltip holds all of it.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("sftpTransferProgress"));
    m_progress->setRange(0, 100);
    m_progress->setFixedWidth(120);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setObjectName(QStringLiteral("sftpCancel"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &SFTPStatusLine::cancelClicked);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel);
    showMessage(QString(), Tone::secondary);
}

QString SFTPStatusLine::text() const
{
    return m_label->text();
}

void SFTPStatusLine::showMessage(const QString &text, std::optional<Tone> tone)
{
    ++m_serial;
    m_label->setText(text);
    m_label->setToolTip(text);
    if (tone) {
        m_tone = *tone;
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, toneColour(*tone, this->palette()));
        m_label->setPalette(palette);
    }
}

void SFTPStatusLine::fadeOut(std::function<void()> reset)
{
    // Only the message it was set for is replaced: a later one keeps its own time.
    const int serial = m_serial;
    QTimer::singleShot(fadeOutMs, this, [this, serial, reset = std::move(reset)] {
        if (serial == m_serial)
            reset();
    });
}

void SFTPStatusLine::showProgress(bool shown)
{
    m_progress->setVisible(shown);
    if (!shown)
        m_progress->setValue(0);
}

void SFTPStatusLine::setPercent(int percent)
{
    m_progress->setValue(percent);
}

void SFTPStatusLine::showCancel(bool shown)
{
    m_cancel->setVisible(shown);
}
