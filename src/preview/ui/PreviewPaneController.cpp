#include "preview/ui/PreviewPaneController.h"

#include "filesystem/FileSystemModel.h"
#include "platform/HandBack.h"
#include "platform/NativePath.h"
#include "preview/PreviewFileReader.h"
#include "platform/ui/ElidedLabel.h"
#include "preview/ui/QuickLookView.h"
#include "preview/ui/TextPreviewView.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>


namespace {

QFont systemFont(qreal pointSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

} // namespace

PreviewPaneController::PreviewPaneController(QWidget *parent)
    : QWidget(parent), m_latestFactsTag(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("previewPane"));
    setAccessibleName(QStringLiteral("Preview pane showing selected file content"));
    resize(300, 400);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 8, 0, 0);
    root->setSpacing(8);

    m_header = new QWidget(this);
    m_header->setFixedHeight(20);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(8);
    m_fileInfoLabel = new ElidedLabel(Qt::ElideMiddle, m_header);
    m_fileInfoLabel->setObjectName(QStringLiteral("previewFileInfo"));
    m_fileInfoLabel->setFont(systemFont(11, QFont::Medium));
    m_fileInfoLabel->setForegroundRole(QPalette::PlaceholderText);
    m_fileInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fileInfoLabel->hide();
    header->addWidget(m_fileInfoLabel, 1);
    m_markdownToggleButton = new QPushButton(QStringLiteral("Rendered"), m_header);
    m_markdownToggleButton->setObjectName(QStringLiteral("previewMarkdownToggle"));
    m_markdownToggleButton->setCheckable(true);
    m_markdownToggleButton->setChecked(true);
    m_markdownToggleButton->setFlat(true);
    m_markdownToggleButton->setFont(systemFont(10, QFont::Normal));
    m_markdownToggleButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_markdownToggleButton->hide();
    connect(m_markdownToggleButton, &QPushButton::toggled, this, &PreviewPaneController::toggleMarkdownRendering);
    header->addWidget(m_markdownToggleButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    root->addWidget(m_header);

    m_stack = new QStackedWidget(this);
    root->addWidget(m_stack, 1);

    m_placeholderPage = new QWidget(m_stack);
    auto *placeholder = new QVBoxLayout(m_placeholderPage);
    placeholder->addStretch(1);
    m_placeholderImageView = new QLabel(m_placeholderPage);
    m_placeholderImageView->setObjectName(QStringLiteral("previewPlaceholderImage"));
    m_placeholderImageView->setAlignment(Qt::AlignCenter);
    const QIcon appIcon = QGuiApplication::windowIcon();
    if (!appIcon.isNull()) {
        QPixmap pixmap = appIcon.pixmap(200, 200);
        QPixmap faded(pixmap.size());
        faded.fill(Qt::transparent);
        {
            QPainter painter(&faded);
            painter.setOpacity(0.3);
            painter.drawPixmap(0, 0, pixmap);
        }
        m_placeholderImageView->setPixmap(faded);
    }
    placeholder->addWidget(m_placeholderImageView, 0, Qt::AlignHCenter);
    placeholder->addSpacing(12);
    m_placeholderLabel = new QLabel(m_placeholderPage);
    m_placeholderLabel->setObjectName(QStringLiteral("previewPlaceholderLabel"));
    m_placeholderLabel->setTextFormat(Qt::PlainText);
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setFont(systemFont(14, QFont::Medium));
    m_placeholderLabel->setForegroundRole(QPalette::PlaceholderText);
    placeholder->addWidget(m_placeholderLabel, 0, Qt::AlignHCenter);
    placeholder->addStretch(1);
    m_stack->addWidget(m_placeholderPage);

    m_quickLookView = new QuickLookView(m_stack);
    m_stack->addWidget(m_quickLookView);

    m_textPreviewView = new TextPreviewView(m_stack);
    m_stack->addWidget(m_textPreviewView);
    connect(m_textPreviewView, &TextPreviewView::unreadable, this, &PreviewPaneController::showQuickLookPreview);
    connect(m_textPreviewView, &TextPreviewView::contentShown, this, &PreviewPaneController::updateMarkdownToggle);

    showPlaceholder(QString());
}

PreviewPaneController::Presentation PreviewPaneController::presentation() const
{
    if (m_stack->currentWidget() == m_quickLookView)
        return Presentation::QuickLook;
    if (m_stack->currentWidget() == m_textPreviewView)
        return Presentation::Text;
    return Presentation::Placeholder;
}

std::optional<QString> PreviewPaneController::cachedMarkdownContent() const
{
    if (!m_isMarkdownFile || presentation() != Presentation::Text || !m_textPreviewView->isMarkdown())
        return std::nullopt;
    return m_textPreviewView->currentText();
}

bool PreviewPaneController::isMarkdownExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = fileName.mid(dot + 1).toLower();
    return extension == QLatin1String("md") || extension == QLatin1String("markdown");
}

std::optional<FileItem> PreviewPaneController::readFacts(const QUrl &url)
{
    FileSystemModel::ItemReading reading;
    std::optional<FileItem> item = FileSystemModel::makeFileItem(url, &reading);
    // A link whose target is gone is as good as no file.
    if (!item || reading.linkTargetMissing)
        return std::nullopt;
    // The facts show a creation date only where the file system keeps one.
    if (!reading.creationReported)
        item->dateCreated = QDateTime();
    return item;
}

bool PreviewPaneController::isPending() const
{
    return m_factsPending || m_textPreviewView->isPending();
}

void PreviewPaneController::showPreview(const std::optional<FileItem> &item)
{
    showPreview(item ? std::optional<QUrl>(item->url()) : std::nullopt);
}

void PreviewPaneController::showPreview(const std::optional<QUrl> &url)
{
    m_currentURL = url;
    m_currentItem = FileItem();
    m_textPreviewView->clear();
    const quint64 tag = ++m_factsTag;
    m_latestFactsTag->store(tag);
    m_factsPending = bool(url);
    if (!url) {
        showPlaceholder(QString());
        return;
    }

    // Until the facts arrive: the name in the header and nothing of the file shown before.
    FileItem named;
    named.setUrl(*url);
    m_quickLookView->clear();
    m_stack->setCurrentWidget(m_textPreviewView);
    m_fileInfoLabel->setFullText(NativePath::visibleName(named.nativeName()));
    m_fileInfoLabel->show();
    m_markdownToggleButton->setVisible(isMarkdownExtension(NativePath::display(named.nativeName())));
    updateMarkdownToggle();

    ++m_factsReadsInFlight;
    HandBack::run<std::optional<FileItem>>(
        this,
        [url = *url, tag, latest = m_latestFactsTag, gate = m_factsGate]() -> std::optional<FileItem> {
            // Passed over before it started: the answer would be dropped anyway.
            if (latest->load() != tag)
                return std::nullopt;
            if (gate)
                gate(NativePath::fromUrl(url));
            return readFacts(url);
        },
        [this, tag](QFuture<std::optional<FileItem>> done) {
            --m_factsReadsInFlight;
            if (tag != m_factsTag)
                return;
            m_factsPending = false;
            showItem(done.result());
        });
}

void PreviewPaneController::showItem(const std::optional<FileItem> &item)
{
    if (!item) {
        showPlaceholder(QStringLiteral("File not found"));
        return;
    }
    m_currentItem = *item;
    m_fileInfoLabel->setFullText(NativePath::visibleName(item->nativeName()));
    m_fileInfoLabel->show();
    m_isMarkdownFile = isMarkdownExtension(NativePath::display(item->nativeName()));
    m_markdownToggleButton->setVisible(m_isMarkdownFile);

    const std::optional<SyntaxHighlighter::Language> language = SyntaxHighlighter::detectLanguage(item->url());
    if (!language)
        showQuickLookPreview();
    else if (m_isMarkdownFile)
        showMarkdownPreview();
    else
        showTextPreview(*language);
}

void PreviewPaneController::showQuickLookPreview()
{
    m_textPreviewView->clear();
    if (m_currentURL)
        m_quickLookView->showItem(m_currentItem);
    m_stack->setCurrentWidget(m_quickLookView);
    m_fileInfoLabel->show();
}

bool PreviewPaneController::passesTextGate()
{
    // The reader itself refuses what is not a regular file (a FIFO, a device), which then goes
    // to Quick Look too.
    return !m_currentItem.isDirectory && PreviewFileReader::isWithinLimit(m_currentItem.size);
}

void PreviewPaneController::showMarkdownPreview()
{
    if (!passesTextGate()) {
        showQuickLookPreview();
        return;
    }
    m_quickLookView->clear();
    m_textPreviewView->showFile(m_currentItem.nativePath(), SyntaxHighlighter::Language::markdown, true);
    m_stack->setCurrentWidget(m_textPreviewView);
    m_fileInfoLabel->show();
}

void PreviewPaneController::showTextPreview(SyntaxHighlighter::Language language)
{
    if (!passesTextGate()) {
        showQuickLookPreview();
        return;
    }
    m_quickLookView->clear();
    m_textPreviewView->showFile(m_currentItem.nativePath(), language, false);
    m_stack->setCurrentWidget(m_textPreviewView);
    m_fileInfoLabel->show();
}

void PreviewPaneController::showPlaceholder(const QString &message)
{
    m_placeholderLabel->setText(message);
    m_placeholderLabel->setVisible(!message.isEmpty());
    m_quickLookView->clear();
    m_textPreviewView->clear();
    m_stack->setCurrentWidget(m_placeholderPage);
    m_fileInfoLabel->hide();
    m_markdownToggleButton->hide();
    m_isMarkdownFile = false;
}

void PreviewPaneController::toggleMarkdownRendering(bool on)
{
    m_renderMarkdown = on;
    updateMarkdownToggle();
    // The view re-displays its cached Markdown text, if any, without reading the file again.
    m_textPreviewView->setRenderMarkdown(on);
}

void PreviewPaneController::updateMarkdownToggle()
{
    // A text too large to render is shown as its source whatever the choice: the button says
    // so and cannot switch it. The choice itself stands for the next file.
    const bool refused = m_textPreviewView->isRenderingRefused();
    const bool on = m_renderMarkdown && !refused;
    const QSignalBlocker blocker(m_markdownToggleButton);
    m_markdownToggleButton->setChecked(on);
    m_markdownToggleButton->setText(on ? QStringLiteral("Rendered") : QStringLiteral("Source"));
    m_markdownToggleButton->setEnabled(!refused);
}
