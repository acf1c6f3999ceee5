/*
 * Builds local and remote tabs around content they own and gives typed access to that content. The
 * two factories choose the title and content type; a remote tab also follows title reports from
 * its browser.
 */
#include "panes/PaneTab.h"

#include "panes/PaneCellText.h"
#include "panes/PaneViewController.h"
#include "panes/SFTPTabContent.h"

#include <QWidget>

PaneTab::PaneTab(std::unique_ptr<PaneTabContent> content, const QString &title, const TabContentType &type)
    : m_id(QUuid::createUuid())
    , m_content(std::move(content))
    , m_title(title)
    , m_contentType(type)
{
}

// Defined here, where the content's full type is known, as unique_ptr needs it to delete.
PaneTab::~PaneTab() = default;

std::shared_ptr<PaneTab> PaneTab::makeLocal(std::unique_ptr<PaneViewController> pane, const QUrl &folder)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<PaneTab>(
        new PaneTab(std::move(pane), lastPathComponent(folder), TabContentType::localFileSystem(folder)));
}

std::shared_ptr<PaneTab> PaneTab::makeSFTP(std::unique_ptr<SFTPTabContent> browser,
                                           const TabContentType::Connection &connection)
{
    // Taken before the move below empties `browser`.
    SFTPTabContent *content = browser.get();
    std::shared_ptr<PaneTab> tab(
        new PaneTab(std::move(browser), connection.name, TabContentType::sftpConnection(connection)));
    if (content) {
        // The tab owns the content, so a strong reference in the content's connection would form a
        // cycle and neither would be freed.
        std::weak_ptr<PaneTab> weak = tab;
        QObject::connect(content, &SFTPTabContent::titleChanged, content, [weak](const QString &title) {
            if (const std::shared_ptr<PaneTab> strong = weak.lock())
                strong->setTitle(title);
        });
    }
    return tab;
}

PaneViewController *PaneTab::paneViewController() const
{
    return dynamic_cast<PaneViewController *>(m_content.get());
}

SFTPTabContent *PaneTab::sftpBrowser() const
{
    return dynamic_cast<SFTPTabContent *>(m_content.get());
}

QString PaneTab::lastPathComponent(const QUrl &url)
{
    return PaneCellText::nameText(url);
}
