#pragma once

#include <QList>
#include <QUrl>

#include <optional>

// Back and forward history of the folders one tab has shown.
class NavigationManager
{
public:
    // Moves to `folder` after it was listed: the current folder goes onto the back stack
    // and the forward stack is emptied.
    void navigate(const QUrl &folder);
    // The folder to show, or none (and no change) when there is nothing to go back to.
    std::optional<QUrl> goBack();
    std::optional<QUrl> goForward();

    // Oldest first, most recent last.
    const QList<QUrl> &backStack() const { return m_backStack; }
    // The next folder last.
    const QList<QUrl> &forwardStack() const { return m_forwardStack; }
    const std::optional<QUrl> &currentDirectory() const { return m_currentDirectory; }

private:
    QList<QUrl> m_backStack;
    QList<QUrl> m_forwardStack;
    std::optional<QUrl> m_currentDirectory;
};
