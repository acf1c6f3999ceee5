/*
 * Makes, checks and converts workflows. Validation gathers problems into a list instead of
 * stopping at the first, so a caller can show them together. It compares the names that steps use,
 * as variable arguments or as placeholders inside literal texts, with the declared variables.
 * Reading from JSON is all or nothing: a wrong entry in the steps or variables ends it with an
 * exception.
 */
#include "workflows/Workflow.h"

#include "workflows/ParameterResolution.h"
#include "workflows/WorkflowJson.h"

#include <QJsonArray>
#include <QSet>

using namespace WorkflowJson;

Workflow Workflow::make()
{
    Workflow workflow;
    workflow.id = QUuid::createUuid();
    workflow.name = QStringLiteral("New Workflow");
    workflow.createdAt = QDateTime::currentDateTime();
    // Copied rather than read from the clock again, so a new workflow has exactly equal creation
    // and modification times.
    workflow.lastModifiedAt = workflow.createdAt;
    return workflow;
}

namespace {

// Counts the tab and the Unicode space separators, such as the no-break space, as blank. Line
// breaks are in neither group, so a name made of one newline is not blank.
bool isNameBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QList<WorkflowValidationError> Workflow::validate() const
{
    QList<WorkflowValidationError> errors;
    qsizetype start = 0;
    // The two indexes close in from both ends, and meet when the name is empty or all blank: for
    // two spaces, start reaches 2 and equals end.
    qsizetype end = name.size();
    while (start < end && isNameBlank(name.at(start)))
        ++start;
    while (end > start && isNameBlank(name.at(end - 1)))
        --end;
    if (start == end)
        errors.append(WorkflowValidationError::emptyName());
    if (steps.isEmpty())
        errors.append(WorkflowValidationError::noSteps());

    // All declared names are collected before the steps are looked at, so the order of the
    // variables plays no part in this check.
    QSet<QString> defined;
    for (const WorkflowVariable &variable : variables)
        defined.insert(variable.name);
    for (const WorkflowStep &step : steps) {
        for (const auto &[key, value] : step.parameters) {
            if (value.kind == ParameterValue::Kind::Variable && !defined.contains(value.text))
                errors.append(WorkflowValidationError::undefinedVariable(value.text, step.name));
            // A placeholder that names nothing would reach the tool as its literal text.
            if (value.kind == ParameterValue::Kind::Literal) {
                // The built-in names count as defined for placeholders alone; an argument of kind
                // Variable must name a declared variable. A name that stands twice in one text is
                // reported twice, because the list keeps repeats.
                for (const QString &name : ParameterResolution::placeholderNames(value.text)) {
                    if (!defined.contains(name) && !ParameterResolution::builtInNames().contains(name))
                        errors.append(WorkflowValidationError::undefinedVariable(name, step.name));
                }
            }
        }
    }
    // A set drops repeats, so orders 1, 2, 2 leave two entries for three steps and give one error,
    // however many steps clash.
    QSet<qint64> orders;
    for (const WorkflowStep &step : steps)
        orders.insert(step.order);
    if (orders.size() < steps.size())
        errors.append(WorkflowValidationError::duplicateStepOrders());
    return errors;
}

QList<WorkflowVariable> Workflow::variablesToAsk() const
{
    QList<WorkflowVariable> asked;
    for (const WorkflowVariable &variable : variables) {
        // A default that holds an empty text is still a default, so such a variable is not asked
        // for.
        if (variable.isRequired && !variable.defaultValue)
            asked.append(variable);
    }
    return asked;
}

QJsonObject Workflow::toJson() const
{
    QJsonArray stepList;
    for (const WorkflowStep &step : steps)
        stepList.append(step.toJson());
    QJsonArray variableList;
    for (const WorkflowVariable &variable : variables)
        variableList.append(variable.toJson());
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("steps"), stepList},
        {QStringLiteral("variables"), variableList},
        {QStringLiteral("isTemplate"), isTemplate},
        {QStringLiteral("category"), toText(category)},
        {QStringLiteral("createdAt"), dateText(createdAt)},
        {QStringLiteral("lastModifiedAt"), dateText(lastModifiedAt)},
    };
    if (lastRunAt)
        object.insert(QStringLiteral("lastRunAt"), dateText(*lastRunAt));
    return object;
}

Workflow Workflow::fromJson(const QJsonObject &object)
{
    Workflow workflow;
    workflow.id = requiredUuid(object, "id");
    workflow.name = requiredString(object, "name");
    workflow.description = requiredString(object, "description");
    for (const QJsonValue &value : requiredArray(object, "steps")) {
        // A wrong entry is refused instead of passed over: dropping it would load a workflow that
        // silently does less than the stored one.
        if (!value.isObject())
            throw DecodingError(QStringLiteral("a step is not an object"));
        workflow.steps.append(WorkflowStep::fromJson(value.toObject()));
    }
    for (const QJsonValue &value : requiredArray(object, "variables")) {
        if (!value.isObject())
            throw DecodingError(QStringLiteral("a variable is not an object"));
        workflow.variables.append(WorkflowVariable::fromJson(value.toObject()));
    }
    workflow.isTemplate = requiredBool(object, "isTemplate");
    workflow.category = requiredEnum<WorkflowCategory>(object, "category", workflowCategoryFromText);
    workflow.createdAt = requiredDate(object, "createdAt");
    workflow.lastModifiedAt = requiredDate(object, "lastModifiedAt");
    workflow.lastRunAt = optionalDate(object, "lastRunAt");
    return workflow;
}
