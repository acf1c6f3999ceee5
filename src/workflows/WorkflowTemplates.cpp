#include "workflows/WorkflowTemplates.h"

namespace WorkflowTemplates {

namespace {

struct StepRow {
    const char *name;
    const char *toolId;
    std::map<QString, ParameterValue> parameters;
    ErrorHandling onError = ErrorHandling::Stop;
};

struct VariableRow {
    const char *name;
    const char *description;
    std::optional<QString> defaultValue;
    bool isRequired;
};

Workflow build(const char *name, const char *description, WorkflowCategory category, const QList<StepRow> &steps,
               const QList<VariableRow> &variables)
{
    Workflow workflow = Workflow::make();
    workflow.name = QString::fromUtf8(name);
    workflow.description = QString::fromUtf8(description);
    workflow.category = category;
    workflow.isTemplate = true;
    qint64 order = 0;
    for (const StepRow &row : steps) {
        WorkflowStep step = WorkflowStep::make(QString::fromUtf8(row.name), QString::fromUtf8(row.toolId), ++order);
        step.parameters = row.parameters;
        step.onError = row.onError;
        workflow.steps.append(step);
    }
    for (const VariableRow &row : variables) {
        WorkflowVariable variable = WorkflowVariable::make(1);
        variable.name = QString::fromUtf8(row.name);
        variable.description = QString::fromUtf8(row.description);
        variable.defaultValue = row.defaultValue;
        variable.isRequired = row.isRequired;
        workflow.variables.append(variable);
    }
    return workflow;
}

ParameterValue literal(const char *text) { return ParameterValue::literal(QString::fromUtf8(text)); }
ParameterValue variable(const char *name) { return ParameterValue::variable(QString::fromUtf8(name)); }

} // namespace

QList<Workflow> all()
{
    const QString files = QStringLiteral("files");
    const QString message = QStringLiteral("message");
    return {
        // The push names the tag the run created, so the release reaches the remote with its tag.
        build("Release Automation", "Bump version, commit, tag, and push a new release", WorkflowCategory::Release,
              {{"Check Git Status", "git_status", {}},
               {"Stage All Changes", "git_stage", {{files, literal("all")}}},
               {"Commit Release", "git_commit", {{message, variable("commitMessage")}}},
               {"Create Tag", "git_create_tag", {{QStringLiteral("name"), variable("tagName")}, {message, variable("tagMessage")}}},
               {"Push to Remote", "git_push", {{QStringLiteral("includeTags"), literal("true")}, {QStringLiteral("tag"), variable("tagName")}}}},
              {{"version", "Version number (e.g., 1.2.0)", std::nullopt, true},
               {"commitMessage", "Commit message for the release", QStringLiteral("Release v{{version}}"), true},
               {"tagName", "Tag name", QStringLiteral("v{{version}}"), true},
               {"tagMessage", "Tag annotation message", QStringLiteral("Release version {{version}}"), false}}),
        build("Quick Commit", "Stage all changes and commit with a message", WorkflowCategory::Git,
              {{"Stage All Changes", "git_stage", {{files, literal("all")}}},
               {"Commit", "git_commit", {{message, variable("message")}}}},
              {{"message", "Commit message", std::nullopt, true}}),
        build("Create Feature Branch", "Create and switch to a new feature branch", WorkflowCategory::Git,
              {{"Create Branch", "git_create_branch", {{QStringLiteral("name"), variable("branchName")}}},
               {"Switch to Branch", "git_checkout", {{QStringLiteral("branch"), variable("branchName")}}}},
              {{"featureName", "Feature name (will be prefixed with 'feature/')", std::nullopt, true},
               {"branchName", "Full branch name", QStringLiteral("feature/{{featureName}}"), true}}),
        build("Daily Backup", "Stage, commit with timestamp, and push", WorkflowCategory::Git,
              {{"Stage All Changes", "git_stage", {{files, literal("all")}}},
               {"Commit Backup", "git_commit", {{message, variable("message")}}},
               {"Push to Remote", "git_push", {}, ErrorHandling::ContinueAnyway}},
              {{"message", "Backup commit message", QStringLiteral("Backup - {{date}}"), true}}),
    };
}

std::optional<Workflow> named(const QString &name)
{
    for (const Workflow &workflow : all()) {
        if (workflow.name == name)
            return workflow;
    }
    return std::nullopt;
}

} // namespace WorkflowTemplates
