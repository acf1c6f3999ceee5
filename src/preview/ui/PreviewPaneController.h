#pragma once

#include "filesystem/FileItem.h"
#include "preview/SyntaxHighlighter.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class ElidedLabel;
class QLabel;
class QPushButton;
class QStackedWidget;
class QuickLookView;
class TextPreviewView;

// The preview column beside the panes: the selected file as highlighted text, as Markdown
// (rendered or source, switched in the header), as an image or as its icon and facts; an empty
// state when nothing or several items are selected. Its one entry point is showPreview.
class PreviewPaneController : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPaneController(QWidget *parent = nullptr);

    // The single selected item, or none.
    void showPreview(const std::optional<FileItem> &item);
    // The same from a URL alone; the facts are read from the file.
    void showPreview(const std::optional<QUrl> &url);

    // Header toggle action: rendered when `on`, source otherwise.
    void toggleMarkdownRendering(bool on);

    std::optional<QUrl> currentURL() const { return m_currentURL; }
    bool renderMarkdown() const { return m_renderMarkdown; }
    bool isMarkdownFile() const { return m_isMarkdownFile; }
    // The text of the current Markdown file while it is on screen.
    std::optional<QString> cachedMarkdownContent() const;

    ElidedLabel *fileInfoLabel() const { return m_fileInfoLabel; }
    QPushButton *markdownToggleButton() const { return m_markdownToggleButton; }
    QLabel *placeholderLabel() const { return m_placeholderLabel; }
    QLabel *placeholderImageView() const { return m_placeholderImageView; }
    QuickLookView *quickLookView() const { return m_quickLookView; }
    TextPreviewView *textPreviewView() const { return m_textPreviewView; }

    enum class Presentation { Placeholder, QuickLook, Text };
    Presentation presentation() const;

    // A FileItem for a local file URL, with its facts read from the file system.
    static FileItem fileItemForUrl(const QUrl &url);
    static bool isMarkdownExtension(const QString &fileName);

private:
    void showQuickLookPreview();
    void showMarkdownPreview();
    void showTextPreview(SyntaxHighlighter::Language language);
    void showPlaceholder(const QString &message);
    // Size gate shared by text and Markdown: false when the file goes to Quick Look instead.
    bool passesTextGate();

    QWidget *m_header = nullptr;
    ElidedLabel *m_fileInfoLabel = nullptr;
    QPushButton *m_markdownToggleButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_placeholderPage = nullptr;
    QLabel *m_placeholderImageView = nullptr;
    QLabel *m_placeholderLabel = nullptr;
    QuickLookView *m_quickLookView = nullptr;
    TextPreviewView *m_textPreviewView = nullptr;

    std::optional<QUrl> m_currentURL;
    FileItem m_currentItem;
    bool m_renderMarkdown = true;
    bool m_isMarkdownFile = false;
};
