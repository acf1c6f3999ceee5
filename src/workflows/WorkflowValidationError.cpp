#include "workflows/WorkflowValidationError.h"

QString WorkflowValidationError::errorDescription() const
{
    switch (kind) {
    case Kind::UndefinedVariable:
        return QStringLiteral("Variable '") + name + QStringLiteral("' used in step '") + inStep
               + QStringLiteral("' is not defined");
    case Kind::InvalidToolId:
        return QStringLiteral("Unknown tool: ") + name;
    case Kind::EmptyName:
        return QStringLiteral("Workflow name cannot be empty");
    case Kind::NoSteps:
        return QStringLiteral("Workflow must have at least one step");
    case Kind::DuplicateStepOrders:
        return QStringLiteral("Multiple steps have the same order number");
    }
    return QString();
}
