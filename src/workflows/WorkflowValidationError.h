#pragma once

#include <QString>

// One reason a workflow cannot be saved, with the sentence the user reads.
struct WorkflowValidationError {
    enum class Kind { UndefinedVariable, InvalidToolId, EmptyName, NoSteps, DuplicateStepOrders };

    Kind kind = Kind::EmptyName;
    QString name;   // the variable's name, or the tool id
    QString inStep; // the step's name (UndefinedVariable)

    static WorkflowValidationError undefinedVariable(const QString &variable, const QString &step)
    {
        return {Kind::UndefinedVariable, variable, step};
    }
    static WorkflowValidationError invalidToolId(const QString &toolId) { return {Kind::InvalidToolId, toolId, {}}; }
    static WorkflowValidationError emptyName() { return {Kind::EmptyName, {}, {}}; }
    static WorkflowValidationError noSteps() { return {Kind::NoSteps, {}, {}}; }
    static WorkflowValidationError duplicateStepOrders() { return {Kind::DuplicateStepOrders, {}, {}}; }

    QString errorDescription() const;

    bool operator==(const WorkflowValidationError &other) const = default;
};
