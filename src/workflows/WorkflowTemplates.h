#pragma once

#include "workflows/Workflow.h"

#include <QList>

#include <optional>

// The four workflows the program comes with, built afresh (new ids, made now) on each call:
// "Release Automation", "Quick Commit", "Create Feature Branch", "Daily Backup".
namespace WorkflowTemplates {

QList<Workflow> all();
// The template of that name (exactly as it is spelled above), built afresh; nothing for another name.
std::optional<Workflow> named(const QString &name);

} // namespace WorkflowTemplates
