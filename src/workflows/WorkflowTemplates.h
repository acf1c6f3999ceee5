#pragma once

#include "workflows/Workflow.h"

#include <QList>

// The four workflows the program comes with, built afresh (new ids, made now) on each call:
// "Release Automation", "Quick Commit", "Create Feature Branch", "Daily Backup".
namespace WorkflowTemplates {

QList<Workflow> all();

} // namespace WorkflowTemplates
