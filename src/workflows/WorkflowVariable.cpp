#include "workflows/WorkflowVariable.h"

#include "workflows/WorkflowJson.h"

#include <QJsonArray>

using namespace WorkflowJson;

WorkflowVariable WorkflowVariable::make(int countAfterAdding)
{
    WorkflowVariable variable;
    variable.id = QUuid::createUuid();
    variable.name = QStringLiteral("variable%1").arg(countAfterAdding);
    variable.description = QStringLiteral("New variable");
    return variable;
}

QJsonObject WorkflowVariable::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("type"), toText(type)},
        {QStringLiteral("isRequired"), isRequired},
    };
    if (defaultValue)
        object.insert(QStringLiteral("defaultValue"), *defaultValue);
    if (options)
        object.insert(QStringLiteral("options"), QJsonArray::fromStringList(*options));
    return object;
}

WorkflowVariable WorkflowVariable::fromJson(const QJsonObject &object)
{
    WorkflowVariable variable;
    variable.id = requiredUuid(object, "id");
    variable.name = requiredString(object, "name");
    variable.description = requiredString(object, "description");
    variable.type = requiredEnum<VariableType>(object, "type", variableTypeFromText);
    variable.defaultValue = optionalString(object, "defaultValue");
    variable.isRequired = requiredBool(object, "isRequired");
    variable.options = optionalStringList(object, "options");
    return variable;
}
