#pragma once

#include "assistant/AITool.h"
#include "assistant/AIToolContext.h"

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

// The assistant's 22 tools and the context they act in: a folder, the repository at exactly that
// folder, and path resolution. Tools made for a context (`toolsFor`) act in its folder whatever
// the window shows later; `allTools` follow the active pane of the window the provider is bound
// to at each call. Each owner (the assistant engine, the workflow executor, a window starting a
// run, the builder) makes its own provider; the live tools hold it weakly and answer as the tools
// do without a window once it is gone.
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

    // The tools in their fixed order, built anew on each call, acting in `context`: its folder,
    // its window for showing items, and a workflow they start stops with its cancellation. The
    // list is the caller's own; it may be built on any thread.
    virtual QList<AITool> toolsFor(const AIToolContext &context);
    // The tools following the bound window's active pane at each call.
    virtual QList<AITool> allTools();
    // GUI thread: the bound window's context now.
    AIToolContext context() const;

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
    static QList<AITool> table(const std::shared_ptr<Context> &context);
    // The table over a context of its own, kept alive by the tools.
    static QList<AITool> tableKeeping(const std::shared_ptr<Context> &context);
    static QList<AITool> gitTools(const std::shared_ptr<Context> &context);
    static QList<AITool> fileTools(const std::shared_ptr<Context> &context);
    static QList<AITool> workflowTools(const std::shared_ptr<Context> &context);

    std::shared_ptr<Context> m_context;
};
