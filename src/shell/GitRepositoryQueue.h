#pragma once

#include "git/GitRepository.h"
#include "gitviews/SubmoduleAddQuestion.h"
#include "platform/AlertPresenter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class GitStatusManager;
class GitViewWorkQueue;
class MainWindowController;
class QWidget;
class SerialQueue;

// The main window's repository command queue: the repository of the active folder looked up for
// each command, and the commands that only change it (stage and unstage all, stash and pop, the
// status bar's branch switch).
//
// Finding and opening a repository and every Git operation run on a queue of the window's own,
// one after another in the order the commands were given, while the window shows a busy cursor;
// their outcome comes back to the GUI thread as a step, where alerts and windows are shown. A
// step that arrives after the window has closed is dropped. Owned by the window's Git commands.
// GUI thread.
class GitRepositoryQueue
{
public:
    // Context of the failure reports of opening a repository.
    static inline const QString openRepositoryContext = QStringLiteral("Open repository");

    // Runs on the GUI thread after a background step; may be empty.
    using GuiStep = std::function<void()>;
    // Runs on the window's Git queue with the opened repository.
    using RepositoryWork = std::function<GuiStep(const GitRepositoryPtr &repository)>;

    explicit GitRepositoryQueue(MainWindowController &window);
    // Returns at once: a running step finishes on its own; queued ones and every later callback
    // are dropped.
    ~GitRepositoryQueue();

    // The folder of the active local pane; none without a local pane or folder.
    std::optional<QString> activeFolder() const;
    // The repository lookup every repository command starts with: the active folder's
    // repository, found from any folder inside it and opened afresh, is handed to `work` on the
    // Git queue. Without a local folder nothing happens; outside a repository the "Not a Git
    // Repository" alert is shown; a repository that cannot be opened is reported with `context`.
    void withActiveRepository(const QString &context, RepositoryWork work);
    // The same lookup from the folders of `starts`, the first that lies in a repository winning.
    void withRepositoryFrom(const QStringList &starts, const QString &context, RepositoryWork work);
    // Runs `work` on the Git queue behind the busy state; its step runs on the GUI thread.
    void runInBackground(std::function<GuiStep()> work);
    bool isBusy() const { return m_busyCount > 0; }
    // Gone with the queue, before the other Git parts of the window: what they hand to windows
    // and alerts that may outlive them (completions, refresh callbacks, late steps) is guarded
    // by it, since the main window object still stands while it takes them down.
    QObject *lifetime() const { return m_lifetime.get(); }

    void showNotAGitRepositoryAlert();
    // A failed operation, reported with its context.
    void reportError(const QString &description, const QString &context);
    // Reads the active pane and the status bar again.
    void refreshActivePane();

    // Staging met `folder`, a repository of its own inside the working tree: asks over `over`
    // whether to add it as a submodule; once added, the active pane is read again and `added`
    // runs. Nothing happens after Cancel. The second form reads the folder's address first.
    void askToAddSubmodule(QWidget *over, const GitRepositoryPtr &repository, const SubmoduleAddQuestion::Folder &folder,
                           std::function<void()> added);
    void askToAddSubmodule(QWidget *over, const GitRepositoryPtr &repository, const QByteArray &relativePath,
                           std::function<void()> added);

    void stageAll();
    void unstageAll();
    void stashChanges();
    void popStash();
    // The status bar's branch switch: asks first when staged or modified files would go along.
    void quickSwitchBranch(const QString &branch);
    // Shows `text` in the status bar and hides it two seconds later.
    void showTransientStatusMessage(const QString &text);

    // An application-modal alert with one OK button; `then` runs once it is answered.
    static void showAlert(AlertPresenter::Style style, const QString &title, const QString &text,
                          std::function<void()> then = {});
    static void showInformation(const QString &title, const QString &text, std::function<void()> then = {});

private:
    void beginBusy();
    void endBusy();
    // Stages or unstages everything on the Git queue, then reads the status bar again and tells
    // the user with `doneTitle` and `doneMessage`; a failure is reported with `context`.
    void changeWholeIndex(const QString &context,
                          void (GitStatusManager::*change)(const GitRepositoryPtr &, const std::function<bool()> &),
                          const QString &doneTitle, const QString &doneMessage);
    QWidget *window() const;

    MainWindowController &m_window;
    // Shared only to be let go off the GUI thread when the window closes.
    std::shared_ptr<SerialQueue> m_serial;
    // Where the submodule question reads an address and adds the submodule.
    std::unique_ptr<GitViewWorkQueue> m_questionWork;
    std::unique_ptr<QObject> m_lifetime = std::make_unique<QObject>();
    int m_busyCount = 0;
};
