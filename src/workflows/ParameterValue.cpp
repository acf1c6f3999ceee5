/*
 * Turns one step argument into a JSON object and back, with the "type" text deciding which other
 * keys stand beside it. Writing and reading must agree on these texts, since stored workflows hold
 * them.
 */
#include "workflows/ParameterValue.h"

#include "workflows/WorkflowJson.h"

using namespace WorkflowJson;

QJsonObject ParameterValue::toJson() const
{
    switch (kind) {
    case Kind::Literal:
        return {{QStringLiteral("type"), QStringLiteral("literal")}, {QStringLiteral("value"), text}};
    case Kind::Variable:
        return {{QStringLiteral("type"), QStringLiteral("variable")}, {QStringLiteral("variableName"), text}};
    case Kind::StepOutput:
        return {{QStringLiteral("type"), QStringLiteral("stepOutput")},
                {QStringLiteral("stepId"), uuidText(stepId)},
                {QStringLiteral("outputKey"), outputKey}};
    }
    // Reached only for a kind outside the enumeration, since the three named cases return.
    return {};
}

ParameterValue ParameterValue::fromJson(const QJsonObject &object)
{
    const QString type = requiredString(object, "type");
    if (type == QLatin1String("literal"))
        return literal(requiredString(object, "value"));
    if (type == QLatin1String("variable"))
        return variable(requiredString(object, "variableName"));
    if (type == QLatin1String("stepOutput")) {
        const QUuid step = requiredUuid(object, "stepId");
        return stepOutput(step, requiredString(object, "outputKey"));
    }
    // The texts are compared exactly, so "Literal" ends here just like an unknown word, and no
    // default kind is assumed.
    throw DecodingError(QStringLiteral("\"type\" holds an unknown value"));
}
