#pragma once

#include "preview/StyledText.h"
#include "preview/SyntaxHighlighter.h"
#include "preview/ui/PreviewCodeView.h"

#include <QByteArray>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QTextBrowser;
class QTextDocument;
class SerialQueue;

// Shows a file's text highlighted, or Markdown rendered or as highlighted source. Reading,
// highlighting, rendering and building the document happen off the GUI thread; each request
// carries a tag, and a result for a request that has been superseded is dropped. Reusable by
// any preview surface (the pane, a Quick Look window).
class TextPreviewView : public QWidget
{
    Q_OBJECT
public:
    explicit TextPreviewView(QWidget *parent = nullptr);
    ~TextPreviewView() override;

    // Reads the file at `path` (the file system's bytes; within the size limit, UTF-8 only) and shows it; as Markdown when
    // `markdown` is set, rendered or as source by renderMarkdown() (a text of more than 200,000
    // lines, or with a line of more than 100,000 characters, always as source: rendered, it would
    // hold up the window; isRenderingRefused() then says so). Emits unreadable() when the
    // file cannot be shown as text.
    void showFile(const QByteArray &path, SyntaxHighlighter::Language language, bool markdown);
    // The same for a text in memory.
    void showText(const QString &text, SyntaxHighlighter::Language language, bool markdown);
    // Drops the content and any pending request.
    void clear();

    bool renderMarkdown() const { return m_renderMarkdown; }
    // Re-displays the current Markdown text in the new mode, without reading the file again.
    void setRenderMarkdown(bool render);

    // Whether a request is still being worked on.
    bool isPending() const { return m_pending; }
    // The text on screen (or coming), kept for re-display.
    const std::optional<QString> &currentText() const { return m_text; }
    bool isMarkdown() const { return m_markdown; }
    bool isShowingRenderedMarkdown() const;
    // Whether the Markdown on screen is shown as its source although rendered was asked for,
    // because the text is too large to render.
    bool isRenderingRefused() const { return m_renderRefused; }
    // What the current document was built from.
    const StyledText &shownText() const { return m_shown; }
    bool shownDark() const { return m_shownDark; }

    PreviewCodeView *codeView() const { return m_codeView; }
    QTextBrowser *markdownView() const { return m_markdownView; }

    // Opens clicked links; QDesktopServices::openUrl unless replaced (tests).
    void setLinkOpener(std::function<void(const QUrl &)> opener) { m_linkOpener = std::move(opener); }
    // Only http, https and mailto links are opened.
    static bool isOpenableLink(const QUrl &url);

    // Dark when the widget's window colour is darker than mid-grey.
    bool isDark() const;

signals:
    void contentShown();
    void unreadable();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Result;
    void request(std::optional<QByteArray> path, std::optional<QString> text);
    void apply(const std::shared_ptr<Result> &result);
    void openLink(const QUrl &url);

    QStackedWidget *m_stack = nullptr;
    PreviewCodeView *m_codeView = nullptr;
    QTextBrowser *m_markdownView = nullptr;
    QTextDocument *m_codeDocument = nullptr;
    QTextDocument *m_markdownDocument = nullptr;

    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<std::atomic<quint64>> m_latestTag;
    quint64 m_tag = 0;
    bool m_pending = false;

    std::optional<QString> m_text;
    std::optional<QByteArray> m_path; // the file being read, until its text arrives
    SyntaxHighlighter::Language m_language = SyntaxHighlighter::Language::plainText;
    bool m_markdown = false;
    bool m_renderMarkdown = true;
    bool m_renderRefused = false;
    StyledText m_shown;
    bool m_shownDark = false;
    std::function<void(const QUrl &)> m_linkOpener;
};
