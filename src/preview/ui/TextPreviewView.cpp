#include "preview/ui/TextPreviewView.h"

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "preview/MarkdownRenderer.h"
#include "preview/PreviewFileReader.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

struct TextPreviewView::Result {
    quint64 tag = 0;
    std::optional<QString> text; // none: the file cannot be shown as text
    StyledText styled;
    bool dark = false;
    bool rendered = false;
    bool renderRefused = false; // rendered was asked for, the text is too large
    std::unique_ptr<QTextDocument> document;
};

namespace {

constexpr qreal textInset = 8;

// The longest run of a line the code view gets as one block: a longer line (minified JSON or
// JavaScript) continues in the next block. The view lays out each block it shows whole; this
// keeps that to a fraction of a second for a screenful.
constexpr qsizetype maxCodeBlockLength = 1000;

// The most lines of Markdown shown rendered, and the longest line. The rich-text view lays out its
// document on the GUI thread, in steps that take longer the more paragraphs it holds (at a few
// hundred thousand a step took minutes) and each paragraph whole (one of five million characters
// took ten seconds). Past either limit Markdown is shown as highlighted source, which the code
// view lays out as it is scrolled.
constexpr qsizetype maxRenderedMarkdownLines = 200'000;
constexpr qsizetype maxRenderedMarkdownLineLength = 100'000;

bool rendersWithoutHoldingUp(const QString &text)
{
    qsizetype lines = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (end - start > maxRenderedMarkdownLineLength || ++lines > maxRenderedMarkdownLines)
            return false;
        start = end + 1;
    }
    return true;
}

void scrollToTop(QAbstractScrollArea *area)
{
    area->verticalScrollBar()->setValue(0);
    area->horizontalScrollBar()->setValue(0);
}

} // namespace

TextPreviewView::TextPreviewView(QWidget *parent)
    : QWidget(parent),
      m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.velmora.preview"))),
      m_latestTag(std::make_shared<std::atomic<quint64>>(0))
{
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_codeView = new PreviewCodeView(m_stack);
    m_codeView->setObjectName(QStringLiteral("previewCodeView"));
    m_codeView->setReadOnly(true);
    m_codeView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_codeView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_codeView->setFrameShape(QFrame::NoFrame);
    m_codeView->setFont(SyntaxHighlighter::codeFont());
    m_stack->addWidget(m_codeView);

    m_markdownView = new QTextBrowser(m_stack);
    m_markdownView->setObjectName(QStringLiteral("previewMarkdownView"));
    m_markdownView->setOpenLinks(false);
    m_markdownView->setOpenExternalLinks(false);
    m_markdownView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_markdownView->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_markdownView);
    connect(m_markdownView, &QTextBrowser::anchorClicked, this, &TextPreviewView::openLink);
}

TextPreviewView::~TextPreviewView()
{
    // Stale work is skipped; the queue waits only for a task already running.
    m_latestTag->store(++m_tag);
    m_queue.reset();
}

bool TextPreviewView::isDark() const
{
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

bool TextPreviewView::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void TextPreviewView::openLink(const QUrl &url)
{
    if (!isOpenableLink(url))
        return;
    if (m_linkOpener)
        m_linkOpener(url);
    else
        QDesktopServices::openUrl(url);
}

bool TextPreviewView::isShowingRenderedMarkdown() const
{
    return m_stack->currentWidget() == m_markdownView;
}

void TextPreviewView::showFile(const QByteArray &path, SyntaxHighlighter::Language language, bool markdown)
{
    m_text.reset();
    m_path = path;
    m_language = language;
    m_markdown = markdown;
    request(path, std::nullopt);
}

void TextPreviewView::showText(const QString &text, SyntaxHighlighter::Language language, bool markdown)
{
    m_text = text;
    m_path.reset();
    m_language = language;
    m_markdown = markdown;
    request(std::nullopt, text);
}

void TextPreviewView::clear()
{
    m_latestTag->store(++m_tag);
    m_pending = false;
    m_text.reset();
    m_path.reset();
    m_markdown = false;
    m_renderRefused = false;
    m_shown = StyledText();
    m_codeView->setPlainText(QString());
    m_markdownView->clear();
    m_stack->setCurrentWidget(m_codeView);
}

void TextPreviewView::setRenderMarkdown(bool render)
{
    if (m_renderMarkdown == render)
        return;
    m_renderMarkdown = render;
    if (!m_markdown)
        return;
    if (m_text)
        request(std::nullopt, m_text);
    else if (m_pending && m_path)
        request(m_path, std::nullopt);
}

void TextPreviewView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_text && !m_pending && isDark() != m_shownDark)
        request(std::nullopt, m_text);
}

void TextPreviewView::request(std::optional<QByteArray> path, std::optional<QString> text)
{
    const quint64 tag = ++m_tag;
    m_latestTag->store(tag);
    m_pending = true;

    const SyntaxHighlighter::Language language = m_language;
    const bool markdown = m_markdown;
    const bool renderAsked = m_markdown && m_renderMarkdown;
    const bool dark = isDark();
    const QColor linkColor = dark ? MarkdownRenderer::linkColor(true) : palette().color(QPalette::Link);
    QThread *guiThread = thread();
    auto latest = m_latestTag;
    QPointer<TextPreviewView> self(this);

    m_queue->async([=, path = std::move(path), text = std::move(text)] {
        if (latest->load() != tag)
            return;
        // Asked all through the work, so a request nobody wants any more (a newer file, the
        // view closing, the program quitting) ends within one search, not at the end.
        const auto superseded = [&latest, tag] { return latest->load() != tag; };
        auto result = std::make_shared<Result>();
        result->tag = tag;
        result->dark = dark;
        result->text = path ? PreviewFileReader::readText(*path) : text;
        const bool rendered = renderAsked && result->text && rendersWithoutHoldingUp(*result->text);
        result->rendered = rendered;
        result->renderRefused = renderAsked && result->text && !rendered;
        if (result->text && latest->load() == tag) {
            if (rendered)
                result->styled = MarkdownRenderer::renderMarkdownDocument(*result->text, dark, linkColor, superseded);
            else
                result->styled = SyntaxHighlighter::highlight(
                    *result->text, markdown ? SyntaxHighlighter::Language::markdown : language, dark, superseded);
            if (latest->load() != tag)
                return;
            // The document is built here, in one go, and handed to the GUI thread.
            auto document = std::make_unique<QTextDocument>();
            document->setDocumentMargin(textInset);
            document->setDefaultFont(rendered ? QGuiApplication::font() : SyntaxHighlighter::codeFont());
            if (!result->styled.fillDocument(document.get(), superseded, rendered ? 0 : maxCodeBlockLength) || superseded())
                return;
            document->moveToThread(guiThread);
            result->document = std::move(document);
        } else if (latest->load() != tag) {
            return;
        }
        // From here the result is always handed over, so the document dies on its own thread.
        MainThread::post([self, result] {
            if (self)
                self->apply(result);
        });
    });
}

void TextPreviewView::apply(const std::shared_ptr<Result> &result)
{
    if (result->tag != m_tag)
        return;
    m_pending = false;
    m_path.reset();
    if (!result->text) {
        m_text.reset();
        m_renderRefused = false;
        emit unreadable();
        return;
    }
    m_text = result->text;
    m_renderRefused = result->renderRefused;
    m_shown = std::move(result->styled);
    m_shownDark = result->dark;

    QTextDocument *document = result->document.release();
    document->setParent(this);
    if (result->rendered) {
        QTextDocument *old = m_markdownDocument;
        m_markdownView->setDocument(document);
        m_markdownDocument = document;
        delete old;
        m_stack->setCurrentWidget(m_markdownView);
        scrollToTop(m_markdownView);
    } else {
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        QTextDocument *old = m_codeDocument;
        m_codeView->setDocument(document);
        m_codeDocument = document;
        delete old;
        m_stack->setCurrentWidget(m_codeView);
        m_codeView->moveCursor(QTextCursor::Start);
        scrollToTop(m_codeView);
    }
    emit contentShown();

    // The appearance may have changed while this was being made.
    if (isDark() != m_shownDark)
        request(std::nullopt, m_text);
}
