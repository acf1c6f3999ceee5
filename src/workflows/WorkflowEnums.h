#pragma once

#include <QList>
#include <QString>

#include <optional>

// The enumerations of workflows and their runs, stored by their texts.
enum class WorkflowCategory { Git, Files, Release, Custom };
enum class VariableType { String, Number, Boolean, FilePath, Selection };
enum class ConditionType { Always, PreviousSucceeded, PreviousFailed, VariableEquals };
enum class ErrorHandling { Stop, Skip, Retry, ContinueAnyway };
enum class ExecutionState { Pending, Running, Paused, Completed, Failed, Cancelled };
enum class StepState { Pending, Running, Completed, Failed, Skipped };

// Texts: the categories capitalised ("Git"), every other case by its name ("continueAnyway").
QString toText(WorkflowCategory value);
QString toText(VariableType value);
QString toText(ConditionType value);
QString toText(ErrorHandling value);
QString toText(ExecutionState value);
QString toText(StepState value);

// The whole text exactly, case-sensitive; anything else gives nothing.
std::optional<WorkflowCategory> workflowCategoryFromText(const QString &text);
std::optional<VariableType> variableTypeFromText(const QString &text);
std::optional<ConditionType> conditionTypeFromText(const QString &text);
std::optional<ErrorHandling> errorHandlingFromText(const QString &text);
std::optional<ExecutionState> executionStateFromText(const QString &text);
std::optional<StepState> stepStateFromText(const QString &text);

QList<WorkflowCategory> allWorkflowCategories();
QList<VariableType> allVariableTypes();
QList<ErrorHandling> allErrorHandlings();

// The label a variable's type has in the builder ("Text", "Yes/No", ...).
QString displayLabel(VariableType value);
