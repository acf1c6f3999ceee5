#pragma once

#include "git/GitRepository.h"

#include <QString>

class GitRepositoryQueue;
class MainWindowController;
class QWidget;

// Where an interactive rebase starts: asks for the base (the last 5 or 10 commits, or one typed
// in), checks on the Git queue that it resolves and that commits follow it, then opens the
// interactive rebase editor on the main window. Owned by the window's Git commands. GUI thread.
class InteractiveRebaseBasePicker
{
public:
    InteractiveRebaseBasePicker(MainWindowController &window, GitRepositoryQueue &queue);

    // Looks up the active repository and asks for the base.
    void start();
    void showBaseChoices(const GitRepositoryPtr &repository);
    void showCustomBasePrompt(const GitRepositoryPtr &repository);
    // `custom`: the base was typed in (the "No Commits" text quotes it).
    void openEditor(const QString &base, const GitRepositoryPtr &repository, bool custom);

private:
    QWidget *window() const;

    MainWindowController &m_window;
    GitRepositoryQueue &m_queue;
};
