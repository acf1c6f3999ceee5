#pragma once

#include "assistant/AITool.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AIToolWindow;
class AIWorkflowService;
class GitRepository;
struct GitBranch;
struct GitCommit;
struct GitRepositoryStatus;

// The assistant's 22 tools and the context they act in: the folder of the active pane of the
// window the provider is bound to, the repository at exactly that folder, and path resolution.
// Each owner (the assistant engine, the workflow executor, a window starting a run, the builder)
// makes its own; the handlers hold it weakly and answer as the tools do without a window once
// it is gone.
//
// Handlers run on workers and answer every outcome with a text. A path argument is refused
// outside the current folder's tree and the home folder, and inside the folders that hold keys,
// keyrings and Velmora's own settings.
class AIToolProvider
{
public:
    AIToolProvider();
    virtual ~AIToolProvider();
    AIToolProvider(const AIToolProvider &) = delete;
    AIToolProvider &operator=(const AIToolProvider &) = delete;

    // GUI thread. The window is followed weakly: once it is destroyed the tools have no folder.
    void setWindow(AIToolWindow *window);
    // Where the workflow tools find workflows; without one they say workflows are unavailable.
    void setWorkflowService(AIWorkflowService *service);

    // The tools in their fixed order, built anew on each call.
    virtual QList<AITool> allTools();

    // Any thread (the window is read on the GUI thread).
    std::optional<QString> getCurrentDirectory() const;
    std::shared_ptr<GitRepository> getCurrentRepository() const;

    // A location for a path text: standard location words ("documents", "the music folder",
    // "downloads/report.pdf", "~/x"), absolute paths, or a path relative to `base` (the home
    // folder without one). Never touches the file system.
    static QString resolvePath(const QString &path, const std::optional<QString> &base);
    // Nothing when a tool may act on `path`; otherwise the sentence that refuses it.
    static std::optional<QString> refusalFor(const QString &path, const std::optional<QString> &currentFolder);

    static QString formatStatus(const GitRepositoryStatus &status, const GitRepository &repository);
    static QString formatBranches(const QList<GitBranch> &branches, const std::optional<QString> &currentBranch);
    static QString formatCommits(const QList<GitCommit> &commits);

    struct Context;

private:
    QList<AITool> gitTools();
    QList<AITool> fileTools();
    QList<AITool> workflowTools();

    std::shared_ptr<Context> m_context;
};
