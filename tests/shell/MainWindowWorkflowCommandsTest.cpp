#include "MainWindowTestFixture.h"

#include "assistant/AIToolProvider.h"
#include "platform/SettingsStore.h"
#include "shell/MainWindowWorkflowCommands.h"
#include "shell/WorkflowProgressSheet.h"
#include "shell/WorkflowVariablesSheet.h"
#include "support/GitFixture.h"
#include "support/UserInput.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowTemplates.h"
#include "workflows/ui/WorkflowBuilderSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>

namespace {

// The real tools, and "gate", which holds its step until the test lets it go.
class GatedTools : public AIToolProvider
{
public:
    QList<AITool> toolsFor(const AIToolContext &context) override
    {
        QList<AITool> tools = AIToolProvider::toolsFor(context);
        AITool gate;
        gate.id = gate.name = QStringLiteral("gate");
        gate.handler = [this](const AIToolArguments &) {
            entered.release();
            passage.acquire();
            return AIToolResult::success(QStringLiteral("through"));
        };
        tools.append(gate);
        return tools;
    }

    QSemaphore entered;
    QSemaphore passage;
};

class WorkflowRunTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
        store = std::make_unique<WorkflowStore>(tempHome.dataHome() + QStringLiteral("/workflows"),
                                                tempHome.dataHome() + QStringLiteral("/history"));
        executor = std::make_unique<WorkflowExecutor>(store.get(), std::make_unique<AIToolProvider>());
    }

    void TearDown() override
    {
        // A step still held would outlive the window it reports to.
        for (GatedTools *tools : gates)
            tools->passage.release(100);
        windows.clear();
        QThreadPool::globalInstance()->waitForDone();
        MainWindowTest::TearDown();
    }

    // A window whose left (active) pane shows `folder`, running workflows through the test's
    // store and executor with the real tools plus the gate.
    MainWindowController *windowOn(const QString &folder)
    {
        windows.push_back(openWindow());
        MainWindowController *window = windows.back().get();
        EXPECT_TRUE(show(leftPane(*window), folder.startsWith(QLatin1Char('/')) ? folder : at(folder)));
        MainWindowWorkflowCommands &commands = window->workflowCommands();
        commands.setWorkflowStore(store.get());
        commands.setExecutor(executor.get());
        auto tools = std::make_unique<GatedTools>();
        gates.append(tools.get());
        commands.setToolProvider(std::move(tools));
        return window;
    }
    GatedTools &gate(MainWindowController *window)
    {
        return static_cast<GatedTools &>(window->workflowCommands().toolProvider());
    }

    static WorkflowStep step(const char *tool, const char *path = nullptr)
    {
        WorkflowStep s = WorkflowStep::make(QString::fromLatin1(tool), QString::fromLatin1(tool), 1);
        if (path)
            s.parameters[QStringLiteral("path")] = ParameterValue::literal(QString::fromUtf8(path));
        return s;
    }
    static Workflow workflow(const char *name, QList<WorkflowStep> steps, QList<WorkflowVariable> variables = {})
    {
        Workflow w = Workflow::make();
        w.name = QString::fromLatin1(name);
        for (qsizetype i = 0; i < steps.size(); ++i)
            steps[i].order = i + 1;
        w.steps = steps;
        w.variables = variables;
        return w;
    }
    static WorkflowVariable variable(const char *name, bool required, std::optional<QString> defaultValue)
    {
        WorkflowVariable v = WorkflowVariable::make(1);
        v.name = QString::fromLatin1(name);
        v.isRequired = required;
        v.defaultValue = defaultValue;
        return v;
    }

    template<typename Sheet>
    static Sheet *visibleSheet(MainWindowController *window)
    {
        for (Sheet *sheet : window->window()->findChildren<Sheet *>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    // Waits for the window's sheet of that kind to show.
    template<typename Sheet>
    static Sheet *sheetOf(MainWindowController *window)
    {
        waitUntil([window] { return visibleSheet<Sheet>(window) != nullptr; });
        return visibleSheet<Sheet>(window);
    }
    // Waits for the alert that ends a run.
    const AlertPresenter::Alert *resultAlert()
    {
        const bool shown = waitUntil([this] {
            return !alerts->shown().empty() && alerts->shown().back().title.startsWith(QStringLiteral("Workflow "));
        });
        return shown ? &alerts->shown().back() : nullptr;
    }
    static bool entered(GatedTools &tools)
    {
        return waitUntil([&tools] { return tools.entered.tryAcquire(); });
    }

    std::unique_ptr<WorkflowStore> store;
    std::unique_ptr<WorkflowExecutor> executor;
    std::vector<std::unique_ptr<MainWindowController>> windows;
    QList<GatedTools *> gates;
};

} // namespace

TEST_F(WorkflowRunTest, TheRunAsksForRequiredValuesWithTheirDefaultsAndReachesTheEnd)
{
    MainWindowController *window = windowOn(QStringLiteral("alpha"));
    const Workflow w = workflow("Make", {step("gate"), step("create_folder", "{{name}}-{{suffix}}")},
                                {variable("name", true, std::nullopt), variable("suffix", true, QStringLiteral("x")),
                                 variable("note", false, std::nullopt)});
    window->workflowCommands().runWorkflow(w);

    auto *asked = sheetOf<WorkflowVariablesSheet>(window);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(alerts->shown().empty()) << "the values are the confirmation";
    EXPECT_EQ(asked->windowModality(), Qt::WindowModal);
    // Every required variable, a default filled in and changeable; the optional one is not asked.
    ASSERT_EQ(asked->fields().size(), 2);
    EXPECT_EQ(asked->fields()[0], asked->field(QStringLiteral("name")));
    ASSERT_TRUE(asked->field(QStringLiteral("suffix")));
    EXPECT_EQ(asked->field(QStringLiteral("suffix"))->text(), "x");
    EXPECT_FALSE(asked->field(QStringLiteral("note")));
    EXPECT_FALSE(asked->runButton()->isEnabled()) << "a required value is missing";
    ASSERT_TRUE(UserInput::activate(asked));
    EXPECT_TRUE(waitUntil([asked] { return QApplication::focusWidget() == asked->field(QStringLiteral("name")); }));
    UserInput::type(QStringLiteral("   "));
    EXPECT_FALSE(asked->runButton()->isEnabled()) << "spaces are no value";
    UserInput::type(QStringLiteral("made  "));
    EXPECT_TRUE(asked->runButton()->isEnabled());
    UserInput::key(Qt::Key_Return);

    auto *progress = sheetOf<WorkflowProgressSheet>(window);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
    EXPECT_EQ(progress->messageText()->text(), "Running Make...");
    GatedTools &tools = gate(window);
    ASSERT_TRUE(entered(tools));
    ASSERT_TRUE(waitUntil([progress] { return progress->informativeText()->text() == "Running: gate"; }));
    QSignalSpy values(progress->progressIndicator(), &QProgressBar::valueChanged);
    tools.passage.release();

    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Completed");
    EXPECT_EQ(result->message, "\"Make\" completed successfully.");
    EXPECT_EQ(result->parentWindow, window->window());
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last().first().toInt(), 100);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("alpha/made-x"))).isDir())
        << "the typed value, trimmed, and the default left as it was filled in";
    EXPECT_TRUE(waitUntil([window] { return !visibleSheet<WorkflowProgressSheet>(window); }));
}

TEST_F(WorkflowRunTest, WithNothingToAskTheRunIsConfirmedFirst)
{
    MainWindowController *window = windowOn(QStringLiteral("alpha"));
    const Workflow w = workflow("Tidy", {step("create_folder", "{{target}}"), step("list_files")},
                                {variable("target", true, QStringLiteral("tidied")), variable("note", false, std::nullopt)});
    alerts->answer(1);
    window->workflowCommands().runWorkflow(w);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, "Run \"Tidy\"?");
    EXPECT_EQ(alerts->shown()[0].message, "This workflow has 2 step(s).");
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{"Run", "Cancel"}));
    EXPECT_EQ(alerts->shown()[0].parentWindow, window->window());
    EXPECT_TRUE(window->window()->findChildren<WorkflowProgressSheet *>().isEmpty()) << "Cancel runs nothing";

    alerts->answer(0);
    window->workflowCommands().runWorkflow(w);
    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Completed");
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("alpha/tidied"))).isDir());
    ASSERT_EQ(store->executionHistory().size(), 1);
    EXPECT_EQ(store->executionHistory().first().state, ExecutionState::Completed);
}

TEST_F(WorkflowRunTest, CancelOnTheProgressSheetStopsTheRunBeforeItsNextStep)
{
    MainWindowController *window = windowOn(QStringLiteral("alpha"));
    const Workflow w = workflow("Long", {step("gate"), step("create_folder", "after")});
    window->workflowCommands().runWorkflow(w);
    auto *progress = sheetOf<WorkflowProgressSheet>(window);
    ASSERT_TRUE(progress);
    GatedTools &tools = gate(window);
    ASSERT_TRUE(entered(tools));

    ASSERT_TRUE(UserInput::activate(progress));
    UserInput::click(progress->cancelButton());
    EXPECT_FALSE(progress->cancelButton()->isEnabled());
    EXPECT_EQ(progress->informativeText()->text(), "Cancelling after the current step...");
    EXPECT_TRUE(progress->isVisible()) << "the sheet stays while the step under way finishes";
    tools.passage.release();

    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Cancelled");
    EXPECT_EQ(result->message, "\"Long\" was cancelled after 1 of 2 step(s).");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/after"))));
    ASSERT_EQ(store->executionHistory().size(), 1);
    EXPECT_EQ(store->executionHistory().first().state, ExecutionState::Cancelled);
}

TEST_F(WorkflowRunTest, ARunActsOnTheFolderOfTheWindowThatStartedIt)
{
    MainWindowController *first = windowOn(QStringLiteral("alpha"));
    MainWindowController *second = windowOn(QStringLiteral("beta"));
    // The other window is in front while the first one's run goes on.
    ASSERT_TRUE(UserInput::activate(second->window()));
    first->workflowCommands().runWorkflow(workflow("Here", {step("create_folder", "made here")}));
    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Completed");
    EXPECT_EQ(result->parentWindow, first->window());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("alpha/made here"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("beta/made here"))));

    // A step that fails ends the run with its error, in that window.
    second->workflowCommands().runWorkflow(workflow("Broken", {step("no_such_tool")}));
    result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Error");
    EXPECT_EQ(result->style, AlertPresenter::Style::Critical);
    EXPECT_EQ(result->message, "Step 'no_such_tool' failed: Unknown tool: no_such_tool");
    EXPECT_EQ(result->parentWindow, second->window());
}

TEST_F(WorkflowRunTest, TheBuildersSaveAndRunRunsTheSavedWorkflowInItsWindow)
{
    MainWindowController *window = windowOn(QStringLiteral("beta"));
    WorkflowBuilderSheet *builder = window->workflowCommands().showWorkflowBuilder(std::nullopt);
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder->windowModality(), Qt::WindowModal);
    EXPECT_EQ(builder->parentWidget(), window->window());
    ASSERT_TRUE(UserInput::activate(builder));
    builder->nameField()->selectAll();
    UserInput::type(QStringLiteral("Listing"));
    UserInput::click(builder->addStepButton());
    ASSERT_TRUE(waitUntil([builder] { return builder->toolMenu() && builder->toolMenu()->isVisible(); }));
    QMenu *menu = builder->toolMenu();
    QAction *listFiles = nullptr;
    for (QAction *item : menu->actions())
        if (item->text() == "list_files")
            listFiles = item;
    ASSERT_TRUE(listFiles);
    UserInput::click(menu, menu->actionGeometry(listFiles).center());
    ASSERT_EQ(builder->workflow().steps.size(), 1);
    UserInput::click(builder->runButton());

    const std::optional<Workflow> saved = store->findWorkflow(QStringLiteral("Listing"));
    ASSERT_TRUE(saved);
    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Completed");
    EXPECT_EQ(alerts->shown().front().title, "Run \"Listing\"?") << "the run is confirmed like any other";
    ASSERT_EQ(store->executionHistory().size(), 1);
    EXPECT_EQ(store->executionHistory().first().workflowId, saved->id);
}

namespace {

Workflow templateNamed(const QString &name)
{
    for (const Workflow &workflow : WorkflowTemplates::all())
        if (workflow.name == name)
            return workflow;
    return {};
}

} // namespace

TEST_F(WorkflowRunTest, AReleaseWhosePushFailsSaysWhatItHadAlreadyMade)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write(QStringLiteral("repo/CHANGES"), "1.2.0\n");
    MainWindowController *window = windowOn(repo);
    window->workflowCommands().runWorkflow(templateNamed(QStringLiteral("Release Automation")));

    // Every required value is asked for, the defaults filled in: the tag name is changed here.
    auto *asked = sheetOf<WorkflowVariablesSheet>(window);
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->fields().size(), 3);
    EXPECT_EQ(asked->field(QStringLiteral("commitMessage"))->text(), "Release v{{version}}");
    EXPECT_EQ(asked->field(QStringLiteral("tagName"))->text(), "v{{version}}");
    ASSERT_TRUE(UserInput::activate(asked));
    ASSERT_TRUE(waitUntil([asked] { return QApplication::focusWidget() == asked->field(QStringLiteral("version")); }));
    UserInput::type(QStringLiteral("1.2.0"));
    UserInput::click(asked->field(QStringLiteral("tagName")));
    asked->field(QStringLiteral("tagName"))->selectAll();
    UserInput::type(QStringLiteral("release-{{version}}"));
    UserInput::key(Qt::Key_Return);

    // No remote: the push fails after the commit and the tag were made, and the alert says so.
    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Error");
    const QString head = fixture.git(repo, {"rev-parse", "--short=7", "HEAD"}).trimmed();
    const QStringList lines = result->message.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 8) << result->message.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Step 'Push to Remote' failed: Refused: ")) << lines[0].toStdString();
    EXPECT_EQ(lines[2], "What each step did:");
    EXPECT_EQ(lines[3], QString::fromUtf8("\u2713 Check Git Status: Git Status: Branch: main"));
    EXPECT_EQ(lines[4], QString::fromUtf8("\u2713 Stage All Changes: All changes have been staged."));
    EXPECT_EQ(lines[5], QString::fromUtf8("\u2713 Commit Release: Successfully committed with message: \"Release v1.2.0\" (commit ")
                            + head + ")");
    EXPECT_EQ(lines[6], QString::fromUtf8("\u2713 Create Tag: Created tag 'release-1.2.0'."));
    EXPECT_TRUE(lines[7].startsWith(QString::fromUtf8("\u2717 Push to Remote: failed: Refused: "))) << lines[7].toStdString();
    EXPECT_EQ(fixture.git(repo, {"tag", "--list"}), "release-1.2.0\n");
    ASSERT_EQ(store->executionHistory().size(), 1);
    EXPECT_EQ(store->executionHistory().first().steps, lines.mid(3));
}

TEST_F(WorkflowRunTest, AStepThatFailedUnderContinueAnywayIsNeverCalledASuccess)
{
    GitFixture fixture;
    const QString repo = fixture.makeRepository(QStringLiteral("repo"));
    fixture.write(QStringLiteral("repo/notes.txt"), "n\n");
    MainWindowController *window = windowOn(repo);
    alerts->answer(0);
    window->workflowCommands().runWorkflow(templateNamed(QStringLiteral("Daily Backup")));

    const AlertPresenter::Alert *result = resultAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, "Workflow Completed");
    EXPECT_EQ(result->style, AlertPresenter::Style::Warning);
    const QStringList lines = result->message.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << result->message.toStdString();
    EXPECT_EQ(lines[0], "\"Daily Backup\" completed with 1 failed step.");
    EXPECT_TRUE(lines[4].startsWith(QString::fromUtf8("\u2713 Commit Backup: Successfully committed with message: \"Backup - ")));
    EXPECT_TRUE(lines[5].startsWith(QString::fromUtf8("\u2717 Push to Remote: failed: Refused: ")));
    EXPECT_FALSE(result->message.contains("successfully."));
    ASSERT_EQ(store->executionHistory().size(), 1);
    const ExecutionHistoryEntry entry = store->executionHistory().first();
    EXPECT_EQ(entry.state, ExecutionState::Completed);
    EXPECT_EQ(entry.failedSteps, 1);
    EXPECT_EQ(entry.steps, lines.mid(3));
}
