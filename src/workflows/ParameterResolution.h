#pragma once

#include "workflows/ParameterValue.h"
#include "workflows/StepCondition.h"
#include "workflows/StepResult.h"
#include "workflows/WorkflowExecution.h"
#include "workflows/WorkflowVariable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The rules a run uses for its values: variables with the built-ins date, time and timestamp,
// "{{name}}" placeholders, step conditions, arguments and the outputs parsed from a tool's reply.
namespace ParameterResolution {

using ValueMap = std::map<QString, QString>;

// The run's variables: the built-ins, then each declared variable's given value or default with
// the placeholders of earlier ones replaced; the built-ins win over declared names.
ValueMap resolveVariables(const QList<WorkflowVariable> &variables, const ValueMap &given,
                          const QDateTime &now = QDateTime::currentDateTime());
bool evaluateCondition(const StepCondition &condition, const WorkflowExecution &execution);
QString resolveParameter(const ParameterValue &value, const ValueMap &variables, const QList<StepResult> &results);
// Known placeholders replaced once; inserted values are not scanned again.
QString substituteVariables(const QString &text, const ValueMap &variables);
// The names of the placeholders in `text`, in the order they stand (repeats included).
QStringList placeholderNames(const QString &text);
// "date", "time" and "timestamp": the names every run defines.
const QStringList &builtInNames();
// A JSON object's texts, numbers and flags, or "key: value" lines; nothing when there are none.
std::optional<ValueMap> parseToolOutput(const QString &reply);

} // namespace ParameterResolution
