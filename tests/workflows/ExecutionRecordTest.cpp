#include "workflows/ExecutionHistoryEntry.h"
#include "workflows/ParameterResolution.h"
#include "workflows/WorkflowExecution.h"
#include "workflows/WorkflowJson.h"
#include "workflows/WorkflowTemplates.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ParameterResolution;

TEST(ExecutionRecordTest, DurationsReadAsShortTexts)
{
    const QList<std::pair<double, const char *>> cases = {
        {0.25, "250ms"}, {0, "0ms"}, {0.9996, "1000ms"}, {1, "1.0s"}, {59.96, "60.0s"},
        {75.9, "1m 15s"}, {3600, "60m 0s"}, {-0.002, "-2ms"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(WorkflowExecution::formatDuration(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(ExecutionRecordTest, CountsAndTheCurrentStepFollowTheStates)
{
    auto run = [](QList<StepState> states) {
        WorkflowExecution execution;
        for (StepState state : states) {
            StepResult result;
            result.state = state;
            execution.stepResults.append(result);
        }
        return execution;
    };
    const WorkflowExecution mixed = run({StepState::Completed, StepState::Skipped, StepState::Failed, StepState::Pending});
    EXPECT_EQ(mixed.successfulStepCount(), 1);
    EXPECT_EQ(mixed.failedStepCount(), 1);
    EXPECT_EQ(mixed.currentStepIndex(), 2);
    EXPECT_EQ(run({StepState::Completed, StepState::Running, StepState::Pending}).currentStepIndex(), 1);
    EXPECT_EQ(run({}).currentStepIndex(), 0);
}

TEST(ExecutionRecordTest, HistoryEntriesRoundTripAndRejectWrongStates)
{
    WorkflowExecution execution;
    execution.id = QUuid::createUuid();
    execution.workflowId = QUuid::createUuid();
    execution.workflowName = QStringLiteral("Backup");
    execution.state = ExecutionState::Cancelled;
    execution.startedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    for (StepState state : {StepState::Completed, StepState::Completed, StepState::Failed, StepState::Skipped, StepState::Pending}) {
        StepResult result;
        result.state = state;
        execution.stepResults.append(result);
    }
    const ExecutionHistoryEntry entry = ExecutionHistoryEntry::fromExecution(execution);
    EXPECT_EQ(entry.stepCount, 5);
    EXPECT_EQ(entry.successfulSteps, 2);
    const QJsonObject json = entry.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("completedAt")));
    EXPECT_EQ(json.value(QStringLiteral("state")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(json.value(QStringLiteral("startedAt")).toString(), QStringLiteral("2024-01-02T03:04:05Z"));
    const ExecutionHistoryEntry back = ExecutionHistoryEntry::fromJson(json);
    EXPECT_EQ(back.id, entry.id);
    EXPECT_EQ(back.state, ExecutionState::Cancelled);
    EXPECT_EQ(back.startedAt, execution.startedAt);
    for (const char *state : {"Completed", "canceled", ""}) {
        QJsonObject broken = json;
        broken.insert(QStringLiteral("state"), QString::fromLatin1(state));
        EXPECT_THROW(ExecutionHistoryEntry::fromJson(broken), WorkflowJson::DecodingError) << state;
    }
    QJsonObject nullEnd = json;
    nullEnd.insert(QStringLiteral("completedAt"), QJsonValue::Null);
    EXPECT_FALSE(ExecutionHistoryEntry::fromJson(nullEnd).completedAt.has_value());
}

TEST(ExecutionRecordTest, ToolRepliesBecomeOutputMaps)
{
    const QList<std::pair<QString, std::optional<ValueMap>>> cases = {
        {QStringLiteral("Branch: main\nStatus: clean"), ValueMap{{"Branch", "main"}, {"Status", "clean"}}},
        {QStringLiteral("Time: 12:30:05"), ValueMap{{"Time", "12:30:05"}}},
        {QStringLiteral(": x\nx:\n \t"), std::nullopt},
        {QStringLiteral("a: 1\r\na: 2"), ValueMap{{"a", "2"}}},
        {QStringLiteral("\u2028 k :\tv \u2029"), ValueMap{{"k", "v"}}},
        {QStringLiteral("no colon here"), std::nullopt},
        {QStringLiteral(R"({"count": 3, "ok": true, "name": "x", "list": [1], "none": null, "neg": -7, "whole": 3.0, "half": 0.5})"),
         ValueMap{{"count", "3"}, {"ok", "true"}, {"name", "x"}, {"neg", "-7"}, {"whole", "3"}, {"half", "0.5"}}},
        {QStringLiteral("{}"), std::nullopt},
        {QStringLiteral("[1, 2]"), std::nullopt},
        {QStringLiteral(R"({"a": ["x:y"]})"), std::nullopt},
    };
    for (const auto &[reply, expected] : cases)
        EXPECT_EQ(parseToolOutput(reply), expected) << reply.toStdString();
}

TEST(ExecutionRecordTest, PlaceholdersAreReplacedOnceAndOnlyForKnownNames)
{
    const ValueMap map{{"a", "1"}, {"b", "{{a}}"}, {"known", "K"}};
    const QList<std::pair<const char *, const char *>> cases = {
        {"{{a}}-{{b}}", "1-{{a}}"},
        {"{{{known}}}", "{K}"},
        {"{{ known }}", "{{ known }}"},
        {"{{my-var}} {{a.b}} {{missing}}", "{{my-var}} {{a.b}} {{missing}}"},
        {"", ""},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(substituteVariables(QString::fromUtf8(text), map), QString::fromUtf8(expected)) << text;
}

TEST(ExecutionRecordTest, VariablesResolveWithDefaultsAndBuiltIns)
{
    const Workflow release = WorkflowTemplates::all().at(0);
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
    const ValueMap resolved = resolveVariables(release.variables, {{"version", "1.2.0"}, {"stranger", "x"}}, now);
    EXPECT_EQ(resolved.at("commitMessage"), QStringLiteral("Release v1.2.0"));
    EXPECT_EQ(resolved.at("tagName"), QStringLiteral("v1.2.0"));
    EXPECT_EQ(resolved.at("tagMessage"), QStringLiteral("Release version 1.2.0"));
    EXPECT_EQ(resolved.at("date"), QStringLiteral("2024-03-05"));
    EXPECT_EQ(resolved.at("time"), QStringLiteral("14:07:09"));
    EXPECT_EQ(resolved.at("timestamp"), QStringLiteral("2024-03-05_14-07-09"));
    EXPECT_EQ(resolved.count("stranger"), 0u);
    EXPECT_EQ(resolveVariables(release.variables, {{"version", ""}}, now).at("tagName"), QStringLiteral("v"));

    WorkflowVariable date = WorkflowVariable::make(1);
    date.name = QStringLiteral("date");
    date.defaultValue = QStringLiteral("x");
    WorkflowVariable user = WorkflowVariable::make(2);
    user.name = QStringLiteral("uses");
    user.defaultValue = QStringLiteral("{{date}} {{later}}");
    WorkflowVariable later = WorkflowVariable::make(3);
    later.name = QStringLiteral("later");
    later.defaultValue = QStringLiteral("L");
    const ValueMap shadowed = resolveVariables({date, user, later}, {}, now);
    EXPECT_EQ(shadowed.at("uses"), QStringLiteral("x {{later}}"));
    EXPECT_EQ(shadowed.at("date"), QStringLiteral("2024-03-05"));
}

TEST(ExecutionRecordTest, ConditionsReadTheNamedStepOrVariable)
{
    WorkflowExecution execution;
    StepResult done;
    done.stepId = QUuid::createUuid();
    done.state = StepState::Completed;
    StepResult broke;
    broke.stepId = QUuid::createUuid();
    broke.state = StepState::Failed;
    StepResult waiting;
    waiting.stepId = QUuid::createUuid();
    execution.stepResults = {done, broke, waiting};
    execution.resolvedVariables = {{"answer", "YES"}, {"padded", "yes "}};
    const QUuid nowhere = QUuid::createUuid();
    using C = ConditionType;
    const QList<std::pair<StepCondition, bool>> cases = {
        {{C::Always, {}, {}, {}}, true},
        {{C::PreviousSucceeded, {}, {}, {}}, true},
        {{C::PreviousSucceeded, nowhere, {}, {}}, true},
        {{C::PreviousSucceeded, done.stepId, {}, {}}, true},
        {{C::PreviousSucceeded, waiting.stepId, {}, {}}, false},
        {{C::PreviousFailed, {}, {}, {}}, false},
        {{C::PreviousFailed, nowhere, {}, {}}, false},
        {{C::PreviousFailed, broke.stepId, {}, {}}, true},
        {{C::PreviousFailed, waiting.stepId, {}, {}}, false},
        {{C::VariableEquals, {}, QStringLiteral("answer"), QStringLiteral("yes")}, true},
        {{C::VariableEquals, {}, QStringLiteral("padded"), QStringLiteral("yes")}, false},
        {{C::VariableEquals, {}, QStringLiteral("missing"), QStringLiteral("yes")}, false},
        {{C::VariableEquals, {}, QStringLiteral("answer"), {}}, false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(evaluateCondition(cases[i].first, execution), cases[i].second) << "case " << i;

    StepResult withOutput;
    withOutput.stepId = QUuid::createUuid();
    withOutput.outputData = ValueMap{{"Branch", "main"}};
    EXPECT_EQ(resolveParameter(ParameterValue::stepOutput(withOutput.stepId, QStringLiteral("Branch")), {}, {withOutput}),
              QStringLiteral("main"));
    EXPECT_EQ(resolveParameter(ParameterValue::stepOutput(withOutput.stepId, QStringLiteral("branch")), {}, {withOutput}),
              QString());
    EXPECT_EQ(resolveParameter(ParameterValue::variable(QStringLiteral("v")), {{"v", "{{date}}"}}, {}), QStringLiteral("{{date}}"));
}
