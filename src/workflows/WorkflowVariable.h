#pragma once

#include "workflows/WorkflowEnums.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A variable a workflow declares; arguments refer to it by `name`.
struct WorkflowVariable {
    QUuid id;
    QString name;
    QString description;
    VariableType type = VariableType::String;
    std::optional<QString> defaultValue;
    bool isRequired = true;
    std::optional<QStringList> options;

    // The builder's new variable: "variable<count>", a required text.
    static WorkflowVariable make(int countAfterAdding);

    QJsonObject toJson() const;
    static WorkflowVariable fromJson(const QJsonObject &object); // throws WorkflowJson::DecodingError

    bool operator==(const WorkflowVariable &other) const = default;
};
