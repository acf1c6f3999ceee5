#pragma once

#include "filesystem/FileItem.h"
#include "preview/SyntaxHighlighter.h"

#include <QUrl>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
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
// The file's facts (type, size, dates) are read afresh off the GUI thread, so a slow mount never
// holds up the window; only the newest request is shown.
class PreviewPaneController : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPaneController(QWidget *parent = nullptr);

    // The single selected item, or none. Only its URL is taken: the facts are read from the file.
    void showPreview(const std::optional<FileItem> &item);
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
    // Whether the preview asked for last is still being prepared (its facts or its text).
    bool isPending() const;
    // Reads of facts handed to the background that have not come back yet, superseded ones
    // included (tests).
    int factsReadsInFlight() const { return m_factsReadsInFlight; }
    // Called on the background thread with the file's path before its facts are read (tests
    // that hold a read while the user moves on).
    void setFactsReadGateForTesting(std::function<void(const QByteArray &path)> gate) { m_factsGate = std::move(gate); }

    // The file's facts as a listing of its folder gives them, or none when nothing is there (a
    // link counts as there when what it points to is); no creation date where the file system
    // keeps none. Blocking; any thread.
    static std::optional<FileItem> readFacts(const QUrl &url);
    static bool isMarkdownExtension(const QString &fileName);

private:
    // The facts of the newest request have arrived: none when the file is not there.
    void showItem(const std::optional<FileItem> &item);
    // The header toggle as the choice and what is shown: off and inactive while a Markdown text
    // too large to render is shown as its source.
    void updateMarkdownToggle();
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

    // Each request for facts carries the next tag; the worker skips a request already superseded
    // and the GUI thread drops its late answer.
    std::shared_ptr<std::atomic<quint64>> m_latestFactsTag;
    quint64 m_factsTag = 0;
    bool m_factsPending = false;
    int m_factsReadsInFlight = 0;
    std::function<void(const QByteArray &)> m_factsGate;
};
