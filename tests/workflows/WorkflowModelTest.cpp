/*
 * Checks the workflow data model without a store or an executor: its JSON form, the strictness of
 * reading it, validation, and the texts of its enumerations. One fully specified sample feeds the
 * JSON tests; it is written out and read back, or damaged in one place and expected to be refused.
 * Validation is checked on small workflows built row by row, with the problems compared as an
 * ordered list.
 */
#include "workflows/Workflow.h"
#include "workflows/WorkflowJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Times are in UTC and to the whole second, the only form the reader accepts: a fraction or an
// offset is refused.
QDateTime utc(int h, int m, int s) { return QDateTime(QDate(2024, 3, 5), QTime(h, m, s), QTimeZone::utc()); }

// Ids and dates are fixed so that the written text can be compared character by character. The
// second step holds one parameter of each kind (variable, step output, literal) and a condition;
// lastRunAt stays unset to show how a missing optional is written.
Workflow sample()
{
    Workflow workflow;
    workflow.id = QUuid(QStringLiteral("{0b7f3c2a-1111-4a2b-9c3d-aaaaaaaaaaaa}"));
    workflow.name = QStringLiteral("Ship");
    workflow.description = QStringLiteral("Ships it");
    workflow.category = WorkflowCategory::Release;
    workflow.createdAt = utc(1, 2, 3);
    workflow.lastModifiedAt = utc(4, 5, 6);
    WorkflowStep first;
    first.id = QUuid(QStringLiteral("{0b7f3c2a-2222-4a2b-9c3d-bbbbbbbbbbbb}"));
    first.name = QStringLiteral("Status");
    first.toolId = QStringLiteral("git_status");
    first.order = 1;
    WorkflowStep second;
    second.id = QUuid(QStringLiteral("{0b7f3c2a-3333-4a2b-9c3d-cccccccccccc}"));
    second.name = QStringLiteral("Commit");
    second.toolId = QStringLiteral("git_commit");
    second.order = 2;
    second.onError = ErrorHandling::ContinueAnyway;
    second.parameters = {{QStringLiteral("message"), ParameterValue::variable(QStringLiteral("msg"))},
                         {QStringLiteral("branch"), ParameterValue::stepOutput(first.id, QStringLiteral("Branch"))},
                         {QStringLiteral("extra"), ParameterValue::literal(QString())}};
    // This kind of condition compares a variable with a text and needs no step, so its step id is
    // empty. The written form has to leave that key out, not write it as null.
    second.condition = StepCondition{ConditionType::VariableEquals, std::nullopt, QStringLiteral("msg"), QStringLiteral("yes")};
    WorkflowVariable variable;
    variable.id = QUuid(QStringLiteral("{0b7f3c2a-4444-4a2b-9c3d-dddddddddddd}"));
    variable.name = QStringLiteral("msg");
    variable.description = QStringLiteral("Message");
    variable.type = VariableType::FilePath;
    variable.defaultValue = QStringLiteral("v{{version}}");
    workflow.steps = {first, second};
    workflow.variables = {variable};
    return workflow;
}

} // namespace

// The text is compared as far as the "name" key, which pins the indent, the sorted keys, ids in
// capitals without braces, and dates ending in "Z". The rest is covered by searching for single
// spellings and by reading the text back into an equal workflow.
TEST(WorkflowModelTest, TheStoredFormIsSortedWithItsSpellingsAndRoundTrips)
{
    const Workflow workflow = sample();
    const QByteArray text = WorkflowJson::document(workflow.toJson());
    const QString expectedStart = QStringLiteral(
        "{\n    \"category\": \"Release\",\n    \"createdAt\": \"2024-03-05T01:02:03Z\",\n"
        "    \"description\": \"Ships it\",\n    \"id\": \"0B7F3C2A-1111-4A2B-9C3D-AAAAAAAAAAAA\",\n"
        "    \"isTemplate\": false,\n    \"lastModifiedAt\": \"2024-03-05T04:05:06Z\",\n    \"name\": \"Ship\",\n");
    EXPECT_TRUE(QString::fromUtf8(text).startsWith(expectedStart)) << text.constData();
    // An unset optional date is left out of the file altogether.
    EXPECT_FALSE(text.contains("lastRunAt"));
    EXPECT_TRUE(text.contains("\"onError\": \"continueAnyway\""));
    EXPECT_TRUE(text.contains("\"type\": \"variableEquals\""));
    EXPECT_TRUE(text.contains("\"type\": \"filePath\""));
    EXPECT_TRUE(text.contains("\"outputKey\": \"Branch\""));
    EXPECT_FALSE(text.contains("\"stepId\": null"));
    EXPECT_EQ(Workflow::fromJson(WorkflowJson::parseDocument(text)), workflow);
}

TEST(WorkflowModelTest, ReadFailuresFailTheWholeWorkflow)
{
    const QJsonObject good = sample().toJson();
    using Change = std::function<void(QJsonObject &)>;
    // Wraps a change to a step into a change to the whole workflow. Qt's JSON arrays and objects
    // are values, so what is taken out is a copy: the changed step has to be put back into the
    // array, and the array into the workflow, or the change is lost. Index 1 is the sample's
    // second step, the one with parameters.
    auto inStep = [](const Change &change) {
        return Change([change](QJsonObject &workflow) {
            QJsonArray steps = workflow.value(QStringLiteral("steps")).toArray();
            QJsonObject step = steps[1].toObject();
            change(step);
            steps[1] = step;
            workflow.insert(QStringLiteral("steps"), steps);
        });
    };
    // Goes one level deeper by the same means: the named parameter is copied out, changed and put
    // back, and inStep() carries the step back into the workflow. The name is kept as a bare
    // pointer, so pass a string literal.
    auto inParameter = [&](const char *name, const Change &change) {
        return inStep([name, change](QJsonObject &step) {
            QJsonObject parameters = step.value(QStringLiteral("parameters")).toObject();
            QJsonObject value = parameters.value(QLatin1String(name)).toObject();
            change(value);
            parameters.insert(QLatin1String(name), value);
            step.insert(QStringLiteral("parameters"), parameters);
        });
    };
    // Each row spoils one thing in an otherwise valid workflow, so a throw can only come from that
    // change. They show that names are matched by exact case ("custom" and "Retry" are refused),
    // that an order must be whole, and that one bad parameter deep in a step is enough to refuse
    // everything.
    const QList<std::pair<const char *, Change>> failures = {
        {"no steps key", [](QJsonObject &w) { w.remove(QStringLiteral("steps")); }},
        {"null variables", [](QJsonObject &w) { w.insert(QStringLiteral("variables"), QJsonValue::Null); }},
        {"lower-case category", [](QJsonObject &w) { w.insert(QStringLiteral("category"), QStringLiteral("custom")); }},
        {"date with fraction", [](QJsonObject &w) { w.insert(QStringLiteral("createdAt"), QStringLiteral("2024-03-05T01:02:03.5Z")); }},
        {"date with offset", [](QJsonObject &w) { w.insert(QStringLiteral("createdAt"), QStringLiteral("2024-03-05T01:02:03+01:00")); }},
        {"malformed id", [](QJsonObject &w) { w.insert(QStringLiteral("id"), QStringLiteral("1234")); }},
        {"capitalised policy", inStep([](QJsonObject &s) { s.insert(QStringLiteral("onError"), QStringLiteral("Retry")); })},
        {"fractional order", inStep([](QJsonObject &s) { s.insert(QStringLiteral("order"), 1.5); })},
        {"unknown tag", inParameter("extra", [](QJsonObject &p) { p.insert(QStringLiteral("type"), QStringLiteral("const")); })},
        {"output without key", inParameter("branch", [](QJsonObject &p) { p.remove(QStringLiteral("outputKey")); })},
    };
    for (const auto &[what, change] : failures) {
        // Starts again from the intact object, so changes don't pile up from row to row.
        QJsonObject broken = good;
        change(broken);
        EXPECT_THROW(Workflow::fromJson(broken), WorkflowJson::DecodingError) << what;
    }

    // Nulls of optional members read as absent; unknown keys are dropped; extra payload ignored.
    QJsonObject lenient = good;
    lenient.insert(QStringLiteral("lastRunAt"), QJsonValue::Null);
    lenient.insert(QStringLiteral("colour"), QStringLiteral("blue"));
    // The call returns a change, which is applied to the object at once. "message" is a variable
    // reference, so the added "value" key means nothing to it and the parameter reads as before.
    inParameter("message", [](QJsonObject &p) { p.insert(QStringLiteral("value"), QStringLiteral("ignored")); })(lenient);
    const Workflow read = Workflow::fromJson(lenient);
    EXPECT_FALSE(read.lastRunAt.has_value());
    EXPECT_EQ(read.steps[1].parameters.at(QStringLiteral("message")), ParameterValue::variable(QStringLiteral("msg")));
    EXPECT_FALSE(read.toJson().contains(QStringLiteral("colour")));
}

// Covers what counts as a problem and in which order problems are listed: the empty name comes
// before the missing steps, and the problems of one step follow its parameter keys, "x" before
// "y".
TEST(WorkflowModelTest, ValidationListsEveryProblemInOrder)
{
    using E = WorkflowValidationError;
    auto step = [](const char *name, qint64 order, std::map<QString, ParameterValue> parameters = {}) {
        WorkflowStep s = WorkflowStep::make(QString::fromUtf8(name), QStringLiteral("git_status"), order);
        s.parameters = std::move(parameters);
        return s;
    };
    WorkflowVariable target = WorkflowVariable::make(1);
    target.name = QStringLiteral("target");
    struct Case {
        const char *name;
        QList<WorkflowStep> steps;
        QList<WorkflowVariable> variables;
        QList<E> expected;
    };
    // Tabs, spaces and a no-break space make an empty name, but a line break alone doesn't. Two
    // pairs of equal orders (1, 1 and 2, 2) give one problem, not two; gaps and negative orders
    // give none. Variable names are matched by case, so "Target" is undefined though "target"
    // exists. An output taken from a step that isn't in the workflow is not reported. In the last
    // row, "msg" is used twice and listed twice.
    const QList<Case> cases = {
        {"", {}, {}, {E::emptyName(), E::noSteps()}},
        {" \t\u00a0", {step("a", 1)}, {}, {E::emptyName()}},
        {"\n", {step("a", 1)}, {}, {}},
        {"dup", {step("a", 1), step("b", 1), step("c", 2), step("d", 2)}, {}, {E::duplicateStepOrders()}},
        {"gaps", {step("a", 1), step("b", 3), step("c", -7)}, {}, {}},
        {"undefined", {step("Push", 1, {{QStringLiteral("x"), ParameterValue::variable(QStringLiteral("Target"))},
                                         {QStringLiteral("y"), ParameterValue::literal(QStringLiteral("{{nope}}"))},
                                         {QStringLiteral("z"), ParameterValue::stepOutput(QUuid::createUuid(), QStringLiteral("k"))}})},
         {target}, {E::undefinedVariable(QStringLiteral("Target"), QStringLiteral("Push")),
                    E::undefinedVariable(QStringLiteral("nope"), QStringLiteral("Push"))}},
        // A placeholder in a fixed text names a variable or a built-in, each use reported; braces
        // around what is no name are plain text.
        {"placeholders", {step("Commit", 1, {{QStringLiteral("message"), ParameterValue::literal(QStringLiteral(
                                                 "{{msg}} {{target}} {{date}}_{{time}} {{ target }} {{a-b}} {{msg}}"))}})},
         {target}, {E::undefinedVariable(QStringLiteral("msg"), QStringLiteral("Commit")),
                    E::undefinedVariable(QStringLiteral("msg"), QStringLiteral("Commit"))}},
    };
    for (const Case &c : cases) {
        Workflow workflow = Workflow::make();
        // The names must be read as UTF-8, since one row holds a no-break space, which isn't
        // ASCII.
        workflow.name = QString::fromUtf8(c.name);
        workflow.steps = c.steps;
        workflow.variables = c.variables;
        EXPECT_EQ(workflow.validate(), c.expected) << c.name;
    }
    EXPECT_EQ(E::undefinedVariable(QStringLiteral("target"), QStringLiteral("Push")).errorDescription(),
              QStringLiteral("Variable 'target' used in step 'Push' is not defined"));
}

// The texts go into saved files, so they are matched exactly: neither a capital nor a leading
// space is forgiven. Policies are spelled in lower case and categories with a capital.
TEST(WorkflowModelTest, EnumerationTextsAreExact)
{
    EXPECT_EQ(errorHandlingFromText(QStringLiteral("retry")), ErrorHandling::Retry);
    EXPECT_FALSE(errorHandlingFromText(QStringLiteral("Retry")).has_value());
    EXPECT_FALSE(errorHandlingFromText(QStringLiteral(" retry")).has_value());
    // The order of this list is part of the check, not just its content.
    EXPECT_EQ(allErrorHandlings(), (QList<ErrorHandling>{ErrorHandling::Stop, ErrorHandling::Skip, ErrorHandling::Retry,
                                                         ErrorHandling::ContinueAnyway}));
    EXPECT_EQ(workflowCategoryFromText(QStringLiteral("Custom")), WorkflowCategory::Custom);
    EXPECT_EQ(displayLabel(VariableType::Boolean), QStringLiteral("Yes/No"));
    Workflow a = sample();
    Workflow b = a;
    // One second's difference in the change date makes two workflows unequal, so code that
    // compares a stored workflow with its source must keep the dates the same.
    b.lastModifiedAt = b.lastModifiedAt.addSecs(1);
    EXPECT_NE(a, b);
}
