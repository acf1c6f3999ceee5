#pragma once

#include "panes/TabContentType.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>

class PaneTabContent;
class PaneViewController;
class SFTPTabContent;

// One tab of a pane. Shared by the tab bar's lists, the strip and any drag in progress, and
// always matched by `id`, which stays the same for the tab's whole life (also when it moves to
// the other pane). The tab owns its content, also while it waits among the closed tabs.
// GUI thread only.
class PaneTab
{
public:
    // A local tab on `folder`; the pane has been told to go there already.
    static std::shared_ptr<PaneTab> makeLocal(std::unique_ptr<PaneViewController> pane, const QUrl &folder);
    // A remote tab. Its title follows the browser's reports until a container takes them over.
    static std::shared_ptr<PaneTab> makeSFTP(std::unique_ptr<SFTPTabContent> browser,
                                             const TabContentType::Connection &connection);
    ~PaneTab();

    PaneTab(const PaneTab &) = delete;
    PaneTab &operator=(const PaneTab &) = delete;

    const QUuid &id() const { return m_id; }
    PaneTabContent *contentController() const { return m_content.get(); }
    // The content as a local file pane, or null.
    PaneViewController *paneViewController() const;
    // The content as a remote browser, or null.
    SFTPTabContent *sftpBrowser() const;

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active) { m_isActive = active; }
    bool isPinned() const { return m_isPinned; }
    void setPinned(bool pinned) { m_isPinned = pinned; }
    const TabContentType &contentType() const { return m_contentType; }
    void setContentType(const TabContentType &type) { m_contentType = type; }
    bool isRemote() const { return m_contentType.isRemote(); }

    // The label of a folder: its last path component, "/" for the root.
    static QString lastPathComponent(const QUrl &url);

private:
    PaneTab(std::unique_ptr<PaneTabContent> content, const QString &title, const TabContentType &type);

    const QUuid m_id;
    std::unique_ptr<PaneTabContent> m_content;
    QString m_title;
    bool m_isActive = false;
    bool m_isPinned = false;
    TabContentType m_contentType;
};
