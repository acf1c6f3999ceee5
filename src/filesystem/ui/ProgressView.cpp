#include "filesystem/ui/ProgressView.h"

#include "filesystem/ByteCountFormatter.h"

#include "filesystem/FileOperationsManager.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int Width = 400;
constexpr int Height = 200;

// Frames are given from the bottom left, as the sheet is laid out.
QRect frame(int x, int yFromBottom, int width, int height)
{
    return QRect(x, Height - yFromBottom - height, width, height);
}

QFont systemFont(int points, QFont::Weight weight = QFont::Normal)
{
    // The sizes are the layout's points, drawn as pixels: points of this desktop are a third
    // larger and would cut the texts off in their fixed frames.
    QFont font;
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

// Window-modal on the operation's window. Escape and the close button do not close it:
// only its creator does, once the operation has stopped.
class SheetDialog final : public QDialog
{
public:
    explicit SheetDialog(QWidget *parent) : QDialog(parent) {}
    void reject() override {}
};

class ProgressSheetAdapter final : public FileOperationsManager::ProgressSheet
{
public:
    ProgressSheetAdapter() : m_controller(new ProgressView) {}
    ~ProgressSheetAdapter() override
    {
        if (m_dialog)
            m_dialog->deleteLater();
        else
            delete m_controller.data();
    }

    void setOnCancel(std::function<void()> onCancel) override
    {
        if (!m_controller)
            return;
        QObject::disconnect(m_cancelConnection);
        if (!onCancel)
            return;
        m_cancelConnection =
            QObject::connect(m_controller.data(), &ProgressView::cancelRequested, m_controller.data(), std::move(onCancel));
    }

    void present(QObject *parentWindow) override
    {
        auto *window = qobject_cast<QWidget *>(parentWindow);
        if (!m_controller || !window)
            return;
        m_dialog = new SheetDialog(window->window());
        m_dialog->setWindowTitle(QString());
        auto *layout = new QVBoxLayout(m_dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_controller);
        m_dialog->setFixedSize(Width, Height);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->open();
    }

    void update(const Progress &progress) override
    {
        if (m_controller)
            m_controller->update(progress);
    }

    void dismiss() override
    {
        if (m_dialog)
            m_dialog->done(QDialog::Accepted);
    }

private:
    QPointer<ProgressView> m_controller;
    QPointer<QDialog> m_dialog;
    QMetaObject::Connection m_cancelConnection;
};

} // namespace

ProgressView::ProgressView(QWidget *parent) : QWidget(parent)
{
    setupUI();
}

void ProgressView::setupUI()
{
    setFixedSize(Width, Height);

    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setGeometry(frame(20, 140, 360, 20));
    m_progressIndicator->setRange(0, 100 * BarScale);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setTextVisible(false);

    m_percentageLabel = new QLabel(QStringLiteral("0%"), this);
    m_percentageLabel->setGeometry(frame(20, 165, 360, 20));
    m_percentageLabel->setAlignment(Qt::AlignCenter);
    m_percentageLabel->setFont(systemFont(14, QFont::Medium));

    m_itemsLabel = new QLabel(QStringLiteral("0 of 0 items"), this);
    m_itemsLabel->setGeometry(frame(20, 110, 360, 20));
    m_itemsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_itemsLabel->setFont(systemFont(12));

    m_bytesLabel = new QLabel(QStringLiteral("0 bytes of 0 bytes"), this);
    m_bytesLabel->setGeometry(frame(20, 85, 360, 20));
    m_bytesLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_bytesLabel->setFont(systemFont(12));

    m_currentItemLabel = new QLabel(this);
    m_currentItemLabel->setGeometry(frame(20, 60, 360, 20));
    m_currentItemLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_currentItemLabel->setFont(systemFont(11));
    m_currentItemLabel->setForegroundRole(QPalette::PlaceholderText);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setGeometry(frame(150, 20, 100, 32));
    connect(m_cancelButton, &QPushButton::clicked, this, &ProgressView::cancelButtonClicked);
}

double ProgressView::percentage(const Progress &progress)
{
    if (progress.totalBytes > 0)
        return double(progress.bytesCompleted) / double(progress.totalBytes) * 100.0;
    if (progress.totalItems > 0)
        return double(progress.itemsCompleted) / double(progress.totalItems) * 100.0;
    return 0.0;
}

QString ProgressView::byteCountText(qint64 bytes)
{
    return ByteCountFormatter::kilobytesAndUp(bytes);
}

double ProgressView::barPercentage() const
{
    return double(m_progressIndicator->value()) / BarScale;
}

void ProgressView::update(const Progress &progress)
{
    m_currentProgress = progress;
    const double value = percentage(progress);
    QMetaObject::invokeMethod(this, [this, value, progress] { apply(value, progress); }, Qt::QueuedConnection);
}

void ProgressView::apply(double percentage, const Progress &progress)
{
    if (m_progressIndicator)
        m_progressIndicator->setValue(int(std::lround(percentage * BarScale)));
    if (m_percentageLabel)
        m_percentageLabel->setText(QString::asprintf("%.0f%%", percentage));
    if (m_itemsLabel)
        m_itemsLabel->setText(QStringLiteral("%1 of %2 items").arg(progress.itemsCompleted).arg(progress.totalItems));
    if (m_bytesLabel)
        m_bytesLabel->setText(byteCountText(progress.bytesCompleted) + QStringLiteral(" of ")
                              + byteCountText(progress.totalBytes));
    if (m_currentItemLabel) {
        // The word stays "Copying" for moves too.
        const QString text = progress.currentItem.isEmpty() ? QString() : QStringLiteral("Copying: ") + progress.currentItem;
        m_currentItemLabel->setToolTip(text);
        m_currentItemLabel->setText(
            QFontMetrics(m_currentItemLabel->font()).elidedText(text, Qt::ElideMiddle, m_currentItemLabel->width()));
    }
}

void ProgressView::cancelButtonClicked()
{
    emit cancelRequested();
}

void ProgressView::installAsProgressSheet()
{
    FileOperationsManager::setProgressSheetFactory([] { return std::make_unique<ProgressSheetAdapter>(); });
}
