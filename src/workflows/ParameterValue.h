#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// One argument of a workflow step: a fixed text (which may hold "{{name}}" placeholders), the
// value of a workflow variable, or an output of an earlier step.
struct ParameterValue {
    enum class Kind { Literal, Variable, StepOutput };

    Kind kind = Kind::Literal;
    QString text;      // the literal's text, or the variable's name
    QUuid stepId;      // StepOutput only
    QString outputKey; // StepOutput only

    static ParameterValue literal(const QString &text) { return {Kind::Literal, text, {}, {}}; }
    static ParameterValue variable(const QString &name) { return {Kind::Variable, name, {}, {}}; }
    static ParameterValue stepOutput(const QUuid &stepId, const QString &key) { return {Kind::StepOutput, {}, stepId, key}; }

    QJsonObject toJson() const;
    static ParameterValue fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError

    bool operator==(const ParameterValue &other) const = default;
};
