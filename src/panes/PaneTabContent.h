#pragma once

#include "panes/TabConnectionStatus.h"

#include <optional>

class QWidget;

// What every tab content offers its tab: a local folder pane or a remote browser.
// Notifications about a content ("PaneClicked", "SwitchPaneFocus", "AddToFavorites") carry
// it as their sender in the form `const PaneTabContent *`.
class PaneTabContent
{
public:
    virtual ~PaneTabContent() = default;

    // The content's root widget, built on the first call. The tab area may take it as a child;
    // the content still deletes it when it goes first.
    virtual QWidget *view() = 0;
    // None for a local folder.
    virtual std::optional<TabConnectionStatus> connectionStatus() const = 0;

    const void *notificationSender() const { return static_cast<const PaneTabContent *>(this); }
};
