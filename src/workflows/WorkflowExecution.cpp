/*
 * Answers questions about a run from its step results and turns the record into JSON and back.
 * Counts, position and closing text are worked out from the step states at the time of the call,
 * so nothing has to be kept in step while a run changes them. A step that failed under a skip
 * policy has the state Skipped and keeps its error text, which is how the report tells it from a
 * step whose condition did not hold.
 */
#include "workflows/WorkflowExecution.h"

#include "workflows/WorkflowJson.h"

#include <QJsonArray>

#include <cmath>

using namespace WorkflowJson;

double WorkflowExecution::duration() const
{
    // Uses the wall clock, so a run without an end time gives a larger number at the next call,
    // and a clock set back during the run can make the result negative.
    const QDateTime end = completedAt.value_or(QDateTime::currentDateTime());
    return double(startedAt.msecsTo(end)) / 1000.0;
}

QString WorkflowExecution::formatDuration(double seconds)
{
    // The range is chosen before rounding: 0.25 gives "250ms" and 1.5 gives "1.5s".
    if (seconds < 1)
        return QString::asprintf("%.0fms", seconds * 1000);
    if (seconds < 60)
        return QString::asprintf("%.1fs", seconds);
    // Both parts are cut, not rounded, and there is no unit above minutes: 75.9 gives "1m 15s" and
    // 3700 gives "61m 40s".
    const qint64 minutes = qint64(seconds / 60);
    const qint64 rest = qint64(std::fmod(seconds, 60.0));
    return QStringLiteral("%1m %2s").arg(minutes).arg(rest);
}

QString WorkflowExecution::formattedDuration() const
{
    return formatDuration(duration());
}

qint64 WorkflowExecution::successfulStepCount() const
{
    return std::count_if(stepResults.cbegin(), stepResults.cend(),
                         [](const StepResult &r) { return r.state == StepState::Completed; });
}

qint64 WorkflowExecution::failedStepCount() const
{
    return std::count_if(stepResults.cbegin(), stepResults.cend(),
                         [](const StepResult &r) { return r.state == StepState::Failed; });
}

// With no step running, failed steps are left out of the count. After one completed step and one
// that failed, the result is 1, which is the position of the failed step counted from zero.
qint64 WorkflowExecution::currentStepIndex() const
{
    for (qsizetype i = 0; i < stepResults.size(); ++i) {
        if (stepResults[i].state == StepState::Running)
            return i;
    }
    return std::count_if(stepResults.cbegin(), stepResults.cend(), [](const StepResult &r) {
        return r.state == StepState::Completed || r.state == StepState::Skipped;
    });
}

QString WorkflowExecution::completionText() const
{
    const qint64 failed = failedStepCount();
    // Skipped steps do not count as failures, so a run with skipped steps alone still reads as
    // successful.
    if (failed == 0)
        return QStringLiteral("completed successfully");
    return QStringLiteral("completed with %1 failed step%2").arg(failed).arg(failed == 1 ? "" : "s");
}

namespace {

// The first line of a reply, short enough for one line of an alert; a heading ("Git Status:")
// takes the line after it along.
QString firstLine(const QString &text)
{
    constexpr qsizetype limit = 160;
    // Empty lines are dropped before the first is taken, so a reply that starts with line breaks
    // still gives its first text.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString line = lines.isEmpty() ? QString() : lines.first().trimmed();
    // "Git Status:" followed by "clean" becomes "Git Status: clean"; a heading with nothing after
    // it stays as it is.
    if (line.endsWith(QLatin1Char(':')) && lines.size() > 1)
        line += QLatin1Char(' ') + lines.at(1).trimmed();
    // Keeps 159 characters and adds the ellipsis, so the result is exactly 160 long.
    if (line.size() > limit)
        line = line.left(limit - 1) + QChar(0x2026);
    return line;
}

} // namespace

QStringList WorkflowExecution::stepReport() const
{
    QStringList lines;
    for (const StepResult &result : stepResults) {
        // Worked out for all states, and empty when the step has no error; the skipped case relies
        // on that.
        const QString error = firstLine(result.errorMessage.value_or(QString()));
        QString line;
        switch (result.state) {
        case StepState::Completed: {
            const QString reply = firstLine(result.output.value_or(QString()));
            // A step that completed without a reply shows its mark and name alone, with no colon
            // left hanging.
            line = QChar(0x2713) + QLatin1Char(' ') + result.stepName + (reply.isEmpty() ? QString() : QStringLiteral(": ") + reply);
            break;
        }
        case StepState::Failed:
            line = QChar(0x2717) + QLatin1Char(' ') + result.stepName + QStringLiteral(": failed: ") + error;
            break;
        case StepState::Skipped:
            // An error here means the step ran, failed and was skipped by its policy; without one,
            // its condition kept it from running.
            line = QChar(0x2192) + QLatin1Char(' ') + result.stepName
                   + (error.isEmpty() ? QStringLiteral(": skipped") : QStringLiteral(": failed and skipped: ") + error);
            break;
        case StepState::Running:
            line = QChar(0x25CF) + QLatin1Char(' ') + result.stepName + QStringLiteral(": running");
            break;
        case StepState::Pending:
            line = QChar(0x25CB) + QLatin1Char(' ') + result.stepName + QStringLiteral(": not run");
            break;
        }
        lines.append(line);
    }
    return lines;
}

QJsonObject WorkflowExecution::toJson() const
{
    QJsonArray results;
    // The list order is the order of the run, and positions in it carry meaning, so it must be
    // kept.
    for (const StepResult &result : stepResults)
        results.append(result.toJson());
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("workflowId"), uuidText(workflowId)},
        {QStringLiteral("workflowName"), workflowName},
        {QStringLiteral("state"), toText(state)},
        {QStringLiteral("stepResults"), results},
        {QStringLiteral("resolvedVariables"), stringMapObject(resolvedVariables)},
        {QStringLiteral("startedAt"), dateText(startedAt)},
    };
    if (completedAt)
        object.insert(QStringLiteral("completedAt"), dateText(*completedAt));
    if (errorMessage)
        object.insert(QStringLiteral("errorMessage"), *errorMessage);
    return object;
}

WorkflowExecution WorkflowExecution::fromJson(const QJsonObject &object)
{
    WorkflowExecution execution;
    execution.id = requiredUuid(object, "id");
    execution.workflowId = requiredUuid(object, "workflowId");
    execution.workflowName = requiredString(object, "workflowName");
    execution.state = requiredEnum<ExecutionState>(object, "state", executionStateFromText);
    for (const QJsonValue &value : requiredArray(object, "stepResults")) {
        // One wrong entry refuses the whole record, since leaving it out would shift the positions
        // and counts of the rest.
        if (!value.isObject())
            throw DecodingError(QStringLiteral("a step result is not an object"));
        execution.stepResults.append(StepResult::fromJson(value.toObject()));
    }
    execution.resolvedVariables = stringMap(object, "resolvedVariables");
    execution.startedAt = requiredDate(object, "startedAt");
    execution.completedAt = optionalDate(object, "completedAt");
    execution.errorMessage = optionalString(object, "errorMessage");
    return execution;
}
