#include "preview/ui/QuickLookView.h"

#include "platform/MainThread.h"
#include "platform/NativePath.h"
#include "platform/SerialQueue.h"
#include "preview/PreviewFileReader.h"

#include <QFile>
#include <QIODevice>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

QString sizeText(qint64 bytes)
{
    const QLocale locale;
    return QStringLiteral("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat), locale.toString(bytes));
}

QString dateText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::LongFormat);
}

// The file as the decoder sees it: a read fails once the item is no longer the one shown, so a
// long decode of an image the user passed over ends at its next read instead of holding up
// the next preview.
class ReadWhileShown : public QIODevice
{
public:
    ReadWhileShown(QFile &file, std::function<bool()> stillShown) : m_file(file), m_stillShown(std::move(stillShown))
    {
        // Unbuffered: every read reaches the file at the position the decoder asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && m_file.seek(position); }

protected:
    qint64 readData(char *data, qint64 length) override
    {
        if (!m_stillShown())
            return -1;
        return m_file.read(data, length);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile &m_file;
    std::function<bool()> m_stillShown;
};

} // namespace

QuickLookView::QuickLookView(QWidget *parent)
    : QWidget(parent),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.velmora.preview.image"))),
      m_latestTag(std::make_shared<std::atomic<quint64>>(0))
{
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_imageLabel = new QLabel(m_stack);
    m_imageLabel->setObjectName(QStringLiteral("quickLookImage"));
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setMinimumSize(1, 1);
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_stack->addWidget(m_imageLabel);

    m_factsPage = new QWidget(m_stack);
    auto *facts = new QVBoxLayout(m_factsPage);
    facts->setContentsMargins(12, 12, 12, 12);
    facts->addStretch(1);
    m_iconLabel = new QLabel(m_factsPage);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    facts->addWidget(m_iconLabel);
    m_nameLabel = new QLabel(m_factsPage);
    m_nameLabel->setObjectName(QStringLiteral("quickLookName"));
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setWordWrap(true);
    m_nameLabel->setTextFormat(Qt::PlainText);
    QFont nameFont = m_nameLabel->font();
    nameFont.setBold(true);
    m_nameLabel->setFont(nameFont);
    facts->addWidget(m_nameLabel);
    m_factsLabel = new QLabel(m_factsPage);
    m_factsLabel->setObjectName(QStringLiteral("quickLookFacts"));
    m_factsLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_factsLabel->setWordWrap(true);
    m_factsLabel->setTextFormat(Qt::PlainText);
    m_factsLabel->setForegroundRole(QPalette::PlaceholderText);
    facts->addWidget(m_factsLabel);
    facts->addStretch(2);
    m_stack->addWidget(m_factsPage);
    m_stack->setCurrentWidget(m_factsPage);
}

QuickLookView::~QuickLookView()
{
    m_latestTag->store(++m_tag);
    m_queue.reset();
}

bool QuickLookView::isShowingImage() const
{
    return m_hasItem && !m_image.isNull() && m_stack->currentWidget() == m_imageLabel;
}

QString QuickLookView::factsText() const
{
    return m_facts;
}

void QuickLookView::clear()
{
    m_latestTag->store(++m_tag);
    m_hasItem = false;
    m_item = FileItem();
    m_image = QImage();
    m_facts.clear();
    m_imageLabel->clear();
    m_iconLabel->clear();
    m_nameLabel->clear();
    m_factsLabel->clear();
    m_stack->setCurrentWidget(m_factsPage);
}

void QuickLookView::showItem(const FileItem &item)
{
    clear();
    m_item = item;
    m_hasItem = true;

    QStringList lines;
    QString kind;
    if (item.isDirectory) {
        kind = tr("Folder");
    } else {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(item.path(), QMimeDatabase::MatchExtension);
        kind = mime.comment();
    }
    lines << tr("Kind: %1").arg(kind);
    if (!item.isDirectory)
        lines << tr("Size: %1").arg(sizeText(item.size));
    if (item.dateCreated.isValid())
        lines << tr("Created: %1").arg(dateText(item.dateCreated));
    if (item.dateModified.isValid())
        lines << tr("Modified: %1").arg(dateText(item.dateModified));
    m_facts = lines.join(QLatin1Char('\n'));
    showFacts();
    emit contentShown();

    if (item.isDirectory)
        return;
    const quint64 tag = m_tag;
    const QByteArray path = item.nativePath();
    auto latest = m_latestTag;
    QPointer<QuickLookView> self(this);
    m_queue->async([tag, path, latest, self] {
        if (latest->load() != tag)
            return;
        const std::unique_ptr<QFile> file = PreviewFileReader::openRegularFile(path);
        if (!file)
            return;
        ReadWhileShown device(*file, [latest, tag] { return latest->load() == tag; });
        QImageReader reader(&device);
        reader.setAutoTransform(true);
        if (!reader.canRead())
            return;
        // The size comes from the header. Only JPEG decodes straight to a smaller size; every
        // other format goes through all of its pixels (PNG scales row by row, which takes as
        // long as the whole image), so one past the budget is not decoded at all.
        const QSize size = reader.size();
        const bool scalesWhileDecoding = reader.format() == "jpeg" || reader.format() == "jpg";
        if (!size.isValid() || (qint64(size.width()) * size.height() > maxImagePixels && !scalesWhileDecoding)) {
            const QString note = size.isValid()
                ? tr("Preview: not shown, the image is too large (%1 × %2 pixels)").arg(size.width()).arg(size.height())
                : tr("Preview: not shown, the image's size cannot be read");
            MainThread::post([tag, self, note] {
                if (!self || self->m_tag != tag)
                    return;
                self->m_facts += QLatin1Char('\n') + note;
                self->showFacts();
                emit self->contentShown();
            });
            return;
        }
        if (size.width() > maxImageSide || size.height() > maxImageSide)
            reader.setScaledSize(size.scaled(maxImageSide, maxImageSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (image.isNull() || latest->load() != tag)
            return;
        MainThread::post([tag, self, image = std::move(image)] {
            if (!self || self->m_tag != tag)
                return;
            self->m_image = image;
            self->m_stack->setCurrentWidget(self->m_imageLabel);
            self->updateImagePixmap();
            emit self->contentShown();
        });
    });
}

void QuickLookView::showFacts()
{
    const QIcon icon = m_item.icon;
    m_iconLabel->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(128, 128));
    // As the list shows it: a name that is not UTF-8 has no text of its own.
    m_nameLabel->setText(m_item.nativeName().isEmpty() ? m_item.name : NativePath::visibleName(m_item.nativeName()));
    m_factsLabel->setText(m_facts);
    m_stack->setCurrentWidget(m_factsPage);
}

void QuickLookView::updateImagePixmap()
{
    if (m_image.isNull())
        return;
    const QSize target = m_imageLabel->size().boundedTo(m_image.size());
    if (target.isEmpty())
        return;
    m_imageLabel->setPixmap(QPixmap::fromImage(m_image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void QuickLookView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateImagePixmap();
}
