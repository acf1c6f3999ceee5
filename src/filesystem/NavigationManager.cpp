#include "filesystem/NavigationManager.h"

void NavigationManager::navigate(const QUrl &folder)
{
    if (m_currentDirectory)
        m_backStack.append(*m_currentDirectory);
    m_forwardStack.clear();
    m_currentDirectory = folder;
}

std::optional<QUrl> NavigationManager::goBack()
{
    if (m_backStack.isEmpty())
        return std::nullopt;
    const QUrl target = m_backStack.takeLast();
    if (m_currentDirectory)
        m_forwardStack.append(*m_currentDirectory);
    m_currentDirectory = target;
    return target;
}

std::optional<QUrl> NavigationManager::goForward()
{
    if (m_forwardStack.isEmpty())
        return std::nullopt;
    const QUrl target = m_forwardStack.takeLast();
    if (m_currentDirectory)
        m_backStack.append(*m_currentDirectory);
    m_currentDirectory = target;
    return target;
}
