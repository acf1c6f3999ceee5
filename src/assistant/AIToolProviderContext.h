#pragma once

#include "assistant/AITool.h"
#include "assistant/AIToolProvider.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>

class AIToolWindow;
class AIWorkflowService;

// What the tool handlers share: the provider's own (following its window, held weakly) or one
// made for a fixed context (held by the tools made for it).
struct AIToolProvider::Context {
    // GUI thread only.
    QPointer<QObject> windowObject;
    AIToolWindow *window = nullptr;
    std::atomic<AIWorkflowService *> workflowService{nullptr};
    // Set when made for a fixed context, then only read.
    std::optional<AIToolContext> fixed;

    // GUI thread: the window items are shown in.
    AIToolWindow *revealWindow() const;

    std::optional<QString> currentDirectory() const;
    std::shared_ptr<GitRepository> currentRepository() const;

    // A date as "Mar 5, 2024, 2:07 PM" in the user's locale and time zone.
    static QString mediumDateTime(const QDateTime &date);

    static AITool makeTool(const char *id, const char *description, QList<AITool::AIToolParameter> parameters,
                           bool changesState, std::function<AIToolResult(const AIToolArguments &)> handler);
    static AITool::AIToolParameter parameter(const char *name, AITool::AIToolParameter::ParameterType type,
                                             bool required, const char *description);
};
