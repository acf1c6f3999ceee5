#pragma once

#include "assistant/AITool.h"
#include "assistant/AIToolProvider.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>

class AIToolWindow;
class AIWorkflowService;

// What the tool handlers share with their provider; they hold it weakly.
struct AIToolProvider::Context {
    // GUI thread only.
    QPointer<QObject> windowObject;
    AIToolWindow *window = nullptr;
    std::atomic<AIWorkflowService *> workflowService{nullptr};
    // The tools built last, for a workflow run started by one of them.
    QList<AITool> tools;

    std::optional<QString> currentDirectory() const;
    std::shared_ptr<GitRepository> currentRepository() const;

    // A date as "Mar 5, 2024, 2:07 PM" in the user's locale and time zone.
    static QString mediumDateTime(const QDateTime &date);

    static AITool makeTool(const char *id, const char *description, QList<AITool::AIToolParameter> parameters,
                           bool changesState, std::function<AIToolResult(const AIToolArguments &)> handler);
    static AITool::AIToolParameter parameter(const char *name, AITool::AIToolParameter::ParameterType type,
                                             bool required, const char *description);
};
