#pragma once

#include "workflows/Workflow.h"

#include <QString>

#include <functional>

class QWidget;
class WorkflowStore;

// What a command that runs a stored workflow by name (the sidebar's "Run Release") says when the
// user has deleted that workflow: that it no longer exists, and, for a built-in one, an offer to
// put the template back (stored again and then run) — deleted templates never come back on their
// own. For another name it says how to make one. A sheet on `parent`'s window; GUI thread only.
namespace MissingWorkflowPrompt {

void present(const QString &name, WorkflowStore &store, QWidget *parent,
             const std::function<void(const Workflow &restored)> &onRestored);

} // namespace MissingWorkflowPrompt
