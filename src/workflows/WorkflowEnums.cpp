/*
 * Maps the enumerations of workflows and runs to texts and back through constant tables. One table
 * per enumeration serves both directions, so a written text can be read again. A second table for
 * the variable types holds the labels shown to people, which are not read back. The lists of
 * values at the end are kept by hand beside the tables, so a new enumerator needs a row in its
 * table and, where there is one, a place in its list.
 */
#include "workflows/WorkflowEnums.h"

#include <array>
#include <utility>

namespace {

// Walks the table from the top and gives the text of the first row with this value. A value
// without a row gives a null string rather than an error, so a forgotten row shows up as an empty
// text.
template<typename T, size_t N>
QString textOf(const std::array<std::pair<T, const char *>, N> &table, T value)
{
    for (const auto &[candidate, text] : table) {
        if (candidate == value)
            return QString::fromLatin1(text);
    }
    return QString();
}

// The reverse search, exact to the letter: for the categories "Git" is found and "git" is not. The
// caller decides what a missing value means.
template<typename T, size_t N>
std::optional<T> valueOf(const std::array<std::pair<T, const char *>, N> &table, const QString &text)
{
    for (const auto &[candidate, candidateText] : table) {
        if (text == QLatin1String(candidateText))
            return candidate;
    }
    return std::nullopt;
}

// The number of rows is part of the type. More rows than stated do not compile, but a number set
// too high does, and fills up with zeroed rows whose text is a null pointer; change both together.
constexpr std::array<std::pair<WorkflowCategory, const char *>, 4> categories{{
    {WorkflowCategory::Git, "Git"}, {WorkflowCategory::Files, "Files"},
    {WorkflowCategory::Release, "Release"}, {WorkflowCategory::Custom, "Custom"}}};
constexpr std::array<std::pair<VariableType, const char *>, 5> variableTypes{{
    {VariableType::String, "string"}, {VariableType::Number, "number"}, {VariableType::Boolean, "boolean"},
    {VariableType::FilePath, "filePath"}, {VariableType::Selection, "selection"}}};
// Separate from the stored texts, so a label can be reworded without touching stored workflows:
// Boolean is stored as "boolean" but shown as "Yes/No".
constexpr std::array<std::pair<VariableType, const char *>, 5> variableLabels{{
    {VariableType::String, "Text"}, {VariableType::Number, "Number"}, {VariableType::Boolean, "Yes/No"},
    {VariableType::FilePath, "File Path"}, {VariableType::Selection, "Selection"}}};
constexpr std::array<std::pair<ConditionType, const char *>, 4> conditionTypes{{
    {ConditionType::Always, "always"}, {ConditionType::PreviousSucceeded, "previousSucceeded"},
    {ConditionType::PreviousFailed, "previousFailed"}, {ConditionType::VariableEquals, "variableEquals"}}};
constexpr std::array<std::pair<ErrorHandling, const char *>, 4> errorHandlings{{
    {ErrorHandling::Stop, "stop"}, {ErrorHandling::Skip, "skip"}, {ErrorHandling::Retry, "retry"},
    {ErrorHandling::ContinueAnyway, "continueAnyway"}}};
constexpr std::array<std::pair<ExecutionState, const char *>, 6> executionStates{{
    {ExecutionState::Pending, "pending"}, {ExecutionState::Running, "running"}, {ExecutionState::Paused, "paused"},
    {ExecutionState::Completed, "completed"}, {ExecutionState::Failed, "failed"}, {ExecutionState::Cancelled, "cancelled"}}};
constexpr std::array<std::pair<StepState, const char *>, 5> stepStates{{
    {StepState::Pending, "pending"}, {StepState::Running, "running"}, {StepState::Completed, "completed"},
    {StepState::Failed, "failed"}, {StepState::Skipped, "skipped"}}};

} // namespace

// The argument's type picks the overload and with it the table.
QString toText(WorkflowCategory value) { return textOf(categories, value); }
QString toText(VariableType value) { return textOf(variableTypes, value); }
QString toText(ConditionType value) { return textOf(conditionTypes, value); }
QString toText(ErrorHandling value) { return textOf(errorHandlings, value); }
QString toText(ExecutionState value) { return textOf(executionStates, value); }
QString toText(StepState value) { return textOf(stepStates, value); }

// These need a name of their own for each type, since overloads cannot differ by return type alone
// and a text such as "pending" belongs to both ExecutionState and StepState.
std::optional<WorkflowCategory> workflowCategoryFromText(const QString &text) { return valueOf(categories, text); }
std::optional<VariableType> variableTypeFromText(const QString &text) { return valueOf(variableTypes, text); }
std::optional<ConditionType> conditionTypeFromText(const QString &text) { return valueOf(conditionTypes, text); }
std::optional<ErrorHandling> errorHandlingFromText(const QString &text) { return valueOf(errorHandlings, text); }
std::optional<ExecutionState> executionStateFromText(const QString &text) { return valueOf(executionStates, text); }
std::optional<StepState> stepStateFromText(const QString &text) { return valueOf(stepStates, text); }

// The order here is the order a caller gets, independent of the tables.
QList<WorkflowCategory> allWorkflowCategories()
{
    return {WorkflowCategory::Git, WorkflowCategory::Files, WorkflowCategory::Release, WorkflowCategory::Custom};
}

QList<VariableType> allVariableTypes()
{
    return {VariableType::String, VariableType::Number, VariableType::Boolean, VariableType::FilePath,
            VariableType::Selection};
}

QList<ErrorHandling> allErrorHandlings()
{
    return {ErrorHandling::Stop, ErrorHandling::Skip, ErrorHandling::Retry, ErrorHandling::ContinueAnyway};
}

QString displayLabel(VariableType value) { return textOf(variableLabels, value); }
