/*
 * Drives the AI sidebar and the assistant window with simulated keys and clicks, both attached to
 * one AIAssistantManager. Model answers come either from the canned mock provider or from test
 * sources that hand the manager a provider with a fixed reply. A message goes from an input field
 * through the manager to the provider, and the tests wait on the manager's state and the views'
 * text, since replies and model loads finish later. The fixture sets up a fresh home, fast mock
 * delays, scripted alerts and a tool that only logs its calls, and it owns the objects the views
 * point to.
 */
#include "assistant/AIAssistantError.h"
#include "assistant/AIAssistantManager.h"
#include "assistant/AIToolProvider.h"
#include "assistant/MLXModelManager.h"
#include "assistant/MockAIProvider.h"
#include "assistant/ui/AIAssistantWindow.h"
#include "assistant/ui/ToolCallConfirmationView.h"
#include "platform/SettingsStore.h"
#include "sidebar/AISidebarView.h"
#include "sidebar/CollapsibleSection.h"
#include "sidebar/WorkflowSidebarCell.h"
#include "workflows/WorkflowJson.h"
#include "workflows/WorkflowStore.h"

#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/SharedServices.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QSemaphore>

#include <gtest/gtest.h>

namespace {

// A provider whose whole reply is given; used to make a changing tool call.
class FixedProvider : public AIModelProviderProtocol
{
public:
    explicit FixedProvider(QString reply) : m_reply(std::move(reply)) {}
    QString generate(const QString &, const AIModelConfig &, const AICancellation &) override { return m_reply; }
    // Hands over the whole reply as one piece, so streaming callers work without any delay between
    // pieces.
    void generateStream(const QString &, const AIModelConfig &, const std::function<void(const QString &)> &onPiece,
                        const AICancellation &) override
    {
        onPiece(m_reply);
    }
    ModelProviderKind kind() const override { return ModelProviderKind::MLX; }

private:
    QString m_reply;
};

// Gives the manager a provider that repeats `reply`. The text is copied when the model loads, so
// changing `reply` later has no effect until the model is loaded again.
class ReplySource : public AIOnDeviceModelSource
{
public:
    QString reply;
    // This id is what shows up in the model description the tests wait for, "MLX: m".
    std::optional<QString> selectedModelId() const override { return QStringLiteral("m"); }
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &, const Progress &) override
    {
        return std::make_shared<FixedProvider>(reply);
    }
    void markDownloaded(const QString &) override {}
};

// A model that loads only once the test lets it.
class HeldSource : public AIOnDeviceModelSource
{
public:
    // Starts without a permit, so the load blocks until the test releases one.
    QSemaphore gate;
    // The part after the slash is what the short status texts show: "Loading new...", while the
    // full id appears in "Ready (MLX: org/new)".
    std::optional<QString> selectedModelId() const override { return QStringLiteral("org/new"); }
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &, const Progress &) override
    {
        // The wait is bounded at 30 seconds, so a test that never releases the gate ends in a load
        // error and not in a thread that hangs for good.
        if (!gate.tryAcquire(1, 30000))
            throw AIAssistantError::modelLoadFailed(QStringLiteral("the test never let the model load"));
        return std::make_shared<FixedProvider>(QStringLiteral("The new model's reply"));
    }
    void markDownloaded(const QString &) override {}
};

// Offers one tool that creates nothing and just writes the path it was given to a log. An empty
// log therefore proves that the tool's handler never ran.
class RecordingTools : public AIToolProvider
{
public:
    // Borrowed from the test; the list must outlive the tools and the handlers made from them.
    QStringList *calls = nullptr;
    QList<AITool> toolsFor(const AIToolContext &) override
    {
        // The handler captures this copy of the pointer, not the provider, so it doesn't depend on
        // the provider's lifetime.
        QStringList *log = calls;
        return {AITool{QStringLiteral("create_folder"), QStringLiteral("create_folder"), QString(), {},
                       [log](const AIToolArguments &a) {
                           log->append(a.value(QStringLiteral("path")));
                           return AIToolResult::success(QStringLiteral("Created"));
                       },
                       true}};
    }
};

// Each test gets its own manager and workflow store under the temporary home. The views get plain
// pointers to both, so a test's views, being locals, go before the fixture's members do.
class AISidebarTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SharedServices::renewForCurrentHome();
        // These delays are static and shared by the whole process. One millisecond keeps replies
        // quick; a test that has to act in the middle of a reply raises the piece delay itself.
        MockAIProvider::pieceDelayMs = 1;
        MockAIProvider::wholeReplyDelayMs = 1;
        alerts = &ScriptedAlertPresenter::installNew();
        // Set before the store is created, so that the templates count as installed already. Tests
        // rely on the list holding just the workflows they save, such as a count of exactly 1.
        SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
        auto tools = std::make_unique<RecordingTools>();
        tools->calls = &toolCalls;
        assistant = std::make_unique<AIAssistantManager>(tempHome.dataHome() + QStringLiteral("/sessions"), std::move(tools));
        store = std::make_unique<WorkflowStore>(tempHome.dataHome() + QStringLiteral("/wf"), tempHome.dataHome() + QStringLiteral("/hist"));
    }
    void TearDown() override
    {
        // The manager lets go of the source before the fixture's own members are destroyed.
        assistant->setOnDeviceModelSource(nullptr);
        // Puts the shared delays back, so that tests running later in the same process don't
        // inherit the fast values.
        MockAIProvider::pieceDelayMs = 50;
        MockAIProvider::wholeReplyDelayMs = 500;
    }
    // Builds a new sidebar over the same manager, store and settings. Calling it again after the
    // first one is gone shows what a reopened sidebar remembers.
    std::unique_ptr<AISidebarView> makeSidebar()
    {
        auto view = std::make_unique<AISidebarView>(assistant.get(), &MLXModelManager::shared(), store.get());
        view->resize(260, 700);
        view->show();
        return view;
    }

    // Has the model answer every message with `reply` from now on.
    void answerWith(const QString &reply)
    {
        // The reply has to be in place before the load starts, because the provider copies it
        // while loading.
        replies.reply = reply;
        assistant->setOnDeviceModelSource(&replies);
        QFuture<void> loaded = assistant->loadModel(ModelProviderKind::MLX);
        // The finished load and the ready state are both awaited, so a caller can send a message
        // right away. The function returns void because ASSERT_TRUE needs that.
        ASSERT_TRUE(waitUntil([&] { return loaded.isFinished() && assistant->state().kind == AIAssistantState::Kind::Ready; }));
    }

    ScriptedAlertPresenter *alerts = nullptr;
    ReplySource replies;
    // Declared before the manager and so destroyed after it, since the manager's tools write to
    // this list through a pointer.
    QStringList toolCalls;
    std::unique_ptr<AIAssistantManager> assistant;
    std::unique_ptr<WorkflowStore> store;
};

} // namespace

TEST_F(AISidebarTest, WithoutModelsTheCannedProviderAnswersAndSaysSo)
{
    auto sidebar = makeSidebar();
    // Waiting for the prefix alone lets the next line compare the whole text, so a wrong provider
    // name shows up as a readable difference and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatStatusLabel()->text().startsWith(QStringLiteral("Ready (")); }));
    EXPECT_EQ(sidebar->chatStatusLabel()->text(), QStringLiteral("Ready (Mock)"));
    EXPECT_TRUE(sidebar->chatStatusLabel()->toolTip().contains(QStringLiteral("canned")));
    EXPECT_TRUE(sidebar->chatSendButton()->isEnabled());

    // Typed as a user types: Shift+Return is a line break, Return sends.
    ASSERT_TRUE(UserInput::activate(sidebar->chatInputTextView()));
    sidebar->chatInputTextView()->setFocus();
    ASSERT_TRUE(UserInput::type(QStringLiteral("show me the")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return, Qt::ShiftModifier));
    ASSERT_TRUE(UserInput::type(QStringLiteral("branches")));
    EXPECT_EQ(sidebar->chatInputTextView()->toPlainText(), QStringLiteral("show me the\nbranches"));
    // Collects the transcript after each change, because the cursor mark is there only while the
    // reply streams and can't be found in the final text.
    QStringList seen;
    QObject::connect(sidebar->chatMessagesTextView(), &QTextBrowser::textChanged, [&] {
        seen.append(sidebar->chatMessagesTextView()->toPlainText());
    });
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    EXPECT_TRUE(sidebar->chatInputTextView()->toPlainText().isEmpty());
    // Being ready isn't enough here, as the manager was ready before the message was sent too. The
    // recorded changes and the reply's own words show that the answer has really come in.
    ASSERT_TRUE(waitUntil([&] { return assistant->state().kind == AIAssistantState::Kind::Ready && !seen.isEmpty()
                                       && sidebar->chatMessagesTextView()->toPlainText().contains(QStringLiteral("Delete a branch")); }));
    const QString transcript = sidebar->chatMessagesTextView()->toPlainText();
    // Pins the layout: the speaker on a line of its own, the message with its line break kept, a
    // blank line, then the reply labelled as canned.
    EXPECT_TRUE(transcript.startsWith(QStringLiteral("You:\nshow me the\nbranches\n\nAssistant (canned example reply"))) << transcript.toStdString();
    // While it streamed, the reply grew in place behind its cursor mark.
    EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(), [](const QString &t) { return t.contains(QChar(0x258A)); }));
    EXPECT_FALSE(transcript.contains(QChar(0x258A)));
    // A message of two lines is one history entry, not two.
    EXPECT_EQ(sidebar->commandHistory(), QStringList{QStringLiteral("show me the\nbranches")});

    // Up brings the last message back; Down returns to what was typed.
    ASSERT_TRUE(UserInput::type(QStringLiteral("draft")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Up));
    EXPECT_EQ(sidebar->chatInputTextView()->toPlainText(), QStringLiteral("show me the\nbranches"));
    ASSERT_TRUE(UserInput::key(Qt::Key_Down));
    EXPECT_EQ(sidebar->chatInputTextView()->toPlainText(), QStringLiteral("draft"));
}

TEST_F(AISidebarTest, AChangingToolCallWaitsAndCancelRunsNothing)
{
    auto sidebar = makeSidebar();
    ASSERT_TRUE(waitUntil([&] { return assistant->state().kind == AIAssistantState::Kind::Ready; }));
    // The model now answers with a call that changes something.
    answerWith(QStringLiteral("Making it.\n[TOOL: create_folder(path=x)]"));
    // The ready state doesn't tell which model is in use; the description does, built here from
    // the kind and the id "m".
    ASSERT_TRUE(waitUntil([&] { return assistant->currentModelDescription() == QStringLiteral("MLX: m"); }));

    sidebar->chatInputTextView()->setPlainText(QStringLiteral("make a folder"));
    sidebar->sendMessage();
    // The sidebar owns this view and has it from the start; it becomes visible when a call waits
    // for an answer.
    ToolCallConfirmationView *confirmation = sidebar->toolConfirmation();
    ASSERT_TRUE(waitUntil([&] { return confirmation->isVisible(); }));
    // With Cancel as the default button, a Return pressed without thinking refuses the call
    // instead of running it.
    EXPECT_TRUE(confirmation->cancelButton()->isDefault());
    // The reply shows its words; the call itself is shown by the confirmation, not as markup.
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatMessagesTextView()->toPlainText().contains(QStringLiteral("Making it.")); }));
    EXPECT_FALSE(sidebar->chatMessagesTextView()->toPlainText().contains(QStringLiteral("[TOOL")));
    ASSERT_TRUE(UserInput::activate(sidebar.get()));
    // Lets the activation settle before the click is sent.
    spinEventLoop(50);
    UserInput::click(confirmation->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return assistant->state().kind == AIAssistantState::Kind::Ready && !confirmation->isVisible(); }));
    // The handler logs its path when it runs, so an empty list shows that the call was dropped and
    // not merely hidden.
    EXPECT_TRUE(toolCalls.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatMessagesTextView()->toPlainText().contains(QStringLiteral("Not run")); }));
    assistant->setOnDeviceModelSource(nullptr);
}

TEST_F(AISidebarTest, SectionsRememberTheirStateAndWorkflowsCanBeDeleted)
{
    Workflow workflow = Workflow::make();
    workflow.name = QStringLiteral("Tidy Up");
    workflow.steps.append(WorkflowStep::make(QStringLiteral("list_files"), QStringLiteral("list_files"), 1));
    store->save(workflow);
    {
        auto sidebar = makeSidebar();
        EXPECT_TRUE(sidebar->workflowsSection()->isExpanded());
        UserInput::click(sidebar->workflowsSection()->headerView());
        EXPECT_FALSE(sidebar->workflowsSection()->isExpanded());
        // The section counts as collapsed at once, but its content is checked for being hidden
        // only after the animation has ended.
        ASSERT_TRUE(waitUntil([&] { return !sidebar->workflowsSection()->isAnimating(); }));
        EXPECT_FALSE(sidebar->workflowsSection()->contentView()->isVisible());
        ASSERT_EQ(sidebar->workflowsTableView()->count(), 1);
    }
    auto sidebar = makeSidebar();
    EXPECT_FALSE(sidebar->workflowsSection()->isExpanded());
    EXPECT_TRUE(sidebar->chatSection()->isExpanded());
    EXPECT_EQ(sidebar->workflowsSection()->userDefaultsKey(), QStringLiteral("Velmora.AI.Section.Workflows.Expanded"));

    QList<Workflow> runs;
    QObject::connect(sidebar.get(), &AISidebarView::runWorkflowRequested, [&](const Workflow &w) { runs.append(w); });
    sidebar->runWorkflowAt(0);
    // There is a single workflow, so row 5 doesn't exist. The call must be ignored, which is why
    // one run is expected from two calls.
    sidebar->runWorkflowAt(5);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].name, QStringLiteral("Tidy Up"));

    // The answer is given before the delete is requested, so that it is ready when the alert is
    // presented. Index 1 is Cancel and index 0 confirms.
    alerts->answer(1); // Cancel keeps it
    sidebar->deleteWorkflowAt(0);
    // Cancel is also the alert's default button, so pressing Return keeps the workflow.
    EXPECT_EQ(alerts->shown().back().defaultButton, 1);
    EXPECT_EQ(store->workflows().size(), 1);
    alerts->answer(0);
    sidebar->deleteWorkflowAt(0);
    // A workflow is stored as its id plus .json in the store's folder. The file must be gone as
    // soon as the call returns, while the list may catch up a moment later.
    const QString file = QDir(tempHome.dataHome() + QStringLiteral("/wf")).filePath(WorkflowJson::uuidText(workflow.id) + QStringLiteral(".json"));
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(waitUntil([&] { return sidebar->workflowsTableView()->count() == 0; }));
}

// Sending adds two messages at once, the user's text and a placeholder for the answer. The
// placeholder is then filled in place, so the count is still 2 when the reply is complete.
TEST_F(AISidebarTest, TheAssistantWindowReplacesItsPlaceholderWithTheReply)
{
    AIAssistantWindow window(assistant.get());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.statusLabel()->text() == QStringLiteral("Ready — canned replies, no model loaded"); }));
    ASSERT_TRUE(assistant->currentSession().has_value());
    ASSERT_TRUE(UserInput::activate(window.inputTextField()));
    window.inputTextField()->setFocus();
    // The surrounding spaces are typed on purpose: the message stored below is just "hello".
    ASSERT_TRUE(UserInput::type(QStringLiteral("  hello  ")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    EXPECT_EQ(window.messages().size(), 2);
    EXPECT_EQ(window.messages()[0].content, QStringLiteral("hello"));
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("Thinking..."));
    // The last message is the placeholder, and its streaming flag drops when the reply is
    // complete.
    ASSERT_TRUE(waitUntil([&] { return !window.messages().last().isStreaming; }));
    EXPECT_TRUE(window.messages().last().content.startsWith(QStringLiteral("Hello! I'm Velmora Assistant.")));
    EXPECT_TRUE(window.messages().last().isCanned);
    EXPECT_EQ(window.messagesTableView()->count(), 2);
    // Escape with no reply running closes the window.
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    EXPECT_FALSE(window.isVisible());
}

// A load that takes long must not block the chat. The gate holds the new model back while the mock
// answers a message, and is then opened so that the next message goes to the new model.
TEST_F(AISidebarTest, WhileANewModelLoadsBothViewsSayItAndTheModelInUseAnswers)
{
    auto sidebar = makeSidebar();
    AIAssistantWindow window(assistant.get());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatStatusLabel()->text() == QStringLiteral("Ready (Mock)"); }));

    HeldSource held;
    // However the test ends, the load ends before its source goes.
    const auto finish = qScopeGuard([&] {
        if (held.gate.available() == 0)
            held.gate.release();
        QThreadPool::globalInstance()->waitForDone();
    });
    assistant->setOnDeviceModelSource(&held);
    QFuture<void> load = assistant->loadModel(ModelProviderKind::MLX);
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatStatusLabel()->text() == QStringLiteral("Loading new... · Mock in use"); }))
        << sidebar->chatStatusLabel()->text().toStdString();
    EXPECT_EQ(sidebar->chatStatusLabel()->toolTip(), QStringLiteral("Mock answers until MLX: org/new has loaded"));
    // The window words the same state in its own way, so both texts are checked.
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("Loading new... · canned replies in use"));
    EXPECT_TRUE(sidebar->chatSendButton()->isEnabled());

    // A message typed meanwhile is answered by the model in use.
    ASSERT_TRUE(UserInput::activate(sidebar->chatInputTextView()));
    sidebar->chatInputTextView()->setFocus();
    ASSERT_TRUE(UserInput::type(QStringLiteral("hello")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    // Both conditions are needed: the reply has to be over and the label has to be back to the
    // loading text, which shows that replying didn't wipe out the state of the load.
    ASSERT_TRUE(waitUntil([&] {
        return !assistant->isReplying(assistant->currentSession()->id)
               && sidebar->chatStatusLabel()->text() == QStringLiteral("Loading new... · Mock in use");
    }));
    EXPECT_TRUE(sidebar->chatMessagesTextView()->toPlainText().contains(QStringLiteral("Assistant (canned example reply")))
        << sidebar->chatMessagesTextView()->toPlainText().toStdString();
    // The load was still held at this point, so the answer above can't have come from the new
    // model.
    EXPECT_FALSE(load.isFinished());

    held.gate.release();
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatStatusLabel()->text() == QStringLiteral("Ready (MLX: org/new)"); }))
        << sidebar->chatStatusLabel()->text().toStdString();
    // The window shows the short name and the sidebar the full id, for the same model.
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("Ready — new"));
    // The input still has the keyboard focus from the message before, so typing goes straight into
    // it.
    ASSERT_TRUE(UserInput::type(QStringLiteral("again")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatMessagesTextView()->toPlainText().contains(QStringLiteral("The new model's reply")); }));
}

// Saves one short and one long name, because a row that keeps the width of its text would push its
// run button out of a narrow list.
TEST_F(AISidebarTest, WorkflowRowsFollowTheSidebarsWidth)
{
    for (const char *name : {"Tidy Up", "Archive every report of the last quarter"}) {
        Workflow workflow = Workflow::make();
        workflow.name = QString::fromLatin1(name);
        workflow.steps.append(WorkflowStep::make(QStringLiteral("list_files"), QStringLiteral("list_files"), 1));
        store->save(workflow);
    }
    // Laid out wide first (as before the window has its size), then narrowed as a sidebar is.
    auto sidebar = makeSidebar();
    sidebar->resize(600, 700);
    QListWidget *list = sidebar->workflowsTableView();
    // Makes sure the rows really were laid out wide. Without this wait the narrowing could come
    // before the first layout and the test would not cover a shrinking list.
    ASSERT_TRUE(waitUntil([&] { return list->viewport()->width() > 500; }));
    sidebar->resize(220, 700);
    ASSERT_EQ(list->count(), 2);
    // Gives null when the row has no such widget, hence the assertion on both rows before they are
    // used.
    const auto cellAt = [list](int row) { return qobject_cast<WorkflowSidebarCell *>(list->itemWidget(list->item(row))); };
    // Maps the button into the viewport's coordinates and asks for the whole button to lie inside
    // it; one that is cut off at the edge doesn't count.
    const auto buttonInView = [list](const WorkflowSidebarCell *cell) {
        const QRect button(cell->runButton()->mapTo(list->viewport(), QPoint(0, 0)), cell->runButton()->size());
        return list->viewport()->rect().contains(button);
    };
    // The list lays its rows out again a moment after it was resized.
    ASSERT_TRUE(cellAt(0) && cellAt(1));
    // The width is tested first, so the buttons are measured once the list has taken on its narrow
    // size.
    EXPECT_TRUE(waitUntil([&] { return list->viewport()->width() < 220 && buttonInView(cellAt(0)) && buttonInView(cellAt(1)); }));
    for (int row = 0; row < list->count(); ++row) {
        const WorkflowSidebarCell *cell = cellAt(row);
        // The long name is recognised by its tooltip, as its label is shortened and the test
        // doesn't depend on the order of the rows.
        if (cell->nameLabel()->toolTip().startsWith(QStringLiteral("Archive"))) {
            EXPECT_TRUE(cell->nameLabel()->text().endsWith(QChar(0x2026))) << cell->nameLabel()->text().toStdString();
        }
    }
}

TEST_F(AISidebarTest, ReturnWhileAReplyIsWrittenKeepsTheTextAndTheReplyInView)
{
    // Slower pieces keep the reply running long enough to type and send a second question in the
    // meantime.
    MockAIProvider::pieceDelayMs = 40;
    auto sidebar = makeSidebar();
    ASSERT_TRUE(waitUntil([&] { return sidebar->chatStatusLabel()->text() == QStringLiteral("Ready (Mock)"); }));
    ASSERT_TRUE(UserInput::activate(sidebar->chatInputTextView()));
    sidebar->chatInputTextView()->setFocus();
    ASSERT_TRUE(UserInput::type(QStringLiteral("show me the branches")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    QTextBrowser *transcript = sidebar->chatMessagesTextView();
    // The cursor mark shows that the reply is being written; what follows has to happen during
    // that time.
    ASSERT_TRUE(waitUntil([&] { return transcript->toPlainText().contains(QChar(0x258A)); }));

    // The next question typed and sent while the reply is written: it waits in the input.
    ASSERT_TRUE(UserInput::type(QStringLiteral("and the tags?")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    EXPECT_EQ(sidebar->chatInputTextView()->toPlainText(), QStringLiteral("and the tags?"));
    // The length just after the refused Return. The transcript must grow past it or the reply must
    // end, so the keypress can't have stalled the answer.
    const qsizetype shown = transcript->toPlainText().size();
    ASSERT_TRUE(waitUntil([&] { return transcript->toPlainText().size() > shown || assistant->state().kind == AIAssistantState::Kind::Ready; }));
    ASSERT_TRUE(waitUntil([&] { return assistant->state().kind == AIAssistantState::Kind::Ready && !transcript->toPlainText().contains(QChar(0x258A)); }));
    EXPECT_TRUE(transcript->toPlainText().contains(QStringLiteral("Delete a branch"))) << transcript->toPlainText().toStdString();
    // A second send during a reply must not leave an error in the chat.
    EXPECT_FALSE(transcript->toPlainText().contains(QStringLiteral("Error"))) << transcript->toPlainText().toStdString();

    // Once it is written, Return sends the waiting question.
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    EXPECT_TRUE(sidebar->chatInputTextView()->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return transcript->toPlainText().contains(QStringLiteral("You:\nand the tags?")); }));
}

// The same rule as in the sidebar, checked for the window: neither Return nor a quick action may
// start a second message while one is being answered.
TEST_F(AISidebarTest, TheAssistantWindowKeepsANewQuestionWhileAReplyIsWritten)
{
    MockAIProvider::pieceDelayMs = 40;
    AIAssistantWindow window(assistant.get());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.statusLabel()->text() == QStringLiteral("Ready — canned replies, no model loaded"); }));
    ASSERT_TRUE(UserInput::activate(window.inputTextField()));
    window.inputTextField()->setFocus();
    ASSERT_TRUE(UserInput::type(QStringLiteral("hello")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    // The placeholder's text is "...", so any other content means that the reply has begun to
    // arrive.
    ASSERT_TRUE(waitUntil([&] { return window.messages().last().content != QStringLiteral("..."); }));
    ASSERT_TRUE(UserInput::type(QStringLiteral("and more")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    window.quickActionTapped(1);
    EXPECT_EQ(window.inputTextField()->text(), QStringLiteral("and more"));
    // Still the first question and its reply. Had one of the two attempts gone through, there
    // would be four messages.
    EXPECT_EQ(window.messages().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !window.messages().last().isStreaming; }));
    EXPECT_TRUE(window.messages().last().content.startsWith(QStringLiteral("Hello! I'm Velmora Assistant.")))
        << window.messages().last().content.toStdString();
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("Ready — canned replies, no model loaded"));
}

TEST_F(AISidebarTest, TheAssistantWindowsQuickActionsScrollSidewaysUnderTheWheel)
{
    AIAssistantWindow window(assistant.get());
    // Narrow enough that the buttons don't fit side by side; the wait below confirms that there is
    // something to scroll.
    window.resize(360, 600);
    window.show();
    auto *row = window.findChild<QScrollArea *>(QStringLiteral("quickActionsView"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(waitUntil([&] { return row->horizontalScrollBar()->maximum() > 0; }));
    // Turned down over the row (a wheel turned over one of its buttons reaches the row too).
    QWidget *strip = row->viewport();
    // The turn is purely vertical, 120 units being one notch of a common wheel. A horizontal bar
    // that moves shows that the row turns it into sideways scrolling.
    QWheelEvent wheel(QPointF(5, 5), strip->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip, &wheel);
    EXPECT_GT(row->horizontalScrollBar()->value(), 0);
}

// Uses a long workflow name and a width of 150, the case in which texts are the most likely to
// push buttons past the edge.
TEST_F(AISidebarTest, EveryControlStaysInViewAtTheNarrowestSidebar)
{
    Workflow workflow = Workflow::make();
    workflow.name = QStringLiteral("Archive every report of the last quarter");
    workflow.steps.append(WorkflowStep::make(QStringLiteral("list_files"), QStringLiteral("list_files"), 1));
    store->save(workflow);
    auto sidebar = makeSidebar();
    sidebar->resize(150, 900);
    QList<QWidget *> controls;
    for (QPushButton *button : sidebar->quickActionButtons())
        controls << button;
    for (QToolButton *button : sidebar->findChildren<QToolButton *>())
        controls << button; // the chat's clear and settings buttons, each workflow's run button
    controls << sidebar->chatSendButton() << sidebar->chatInputTextView();
    // QRect::right() is the last column inside the rectangle. In a sidebar 150 wide, a button at x
    // = 100 with width 50 ends at 149 and passes; with width 51 it ends at 150 and fails.
    const auto inView = [&](QWidget *control) {
        const QRect area(control->mapTo(sidebar.get(), QPoint(0, 0)), control->size());
        return control->isVisible() && area.right() < sidebar->width();
    };
    // Waits for the layout to settle. The loop after it repeats the check one control at a time,
    // so that a failure names the control.
    EXPECT_TRUE(waitUntil([&] { return std::all_of(controls.cbegin(), controls.cend(), inView); }));
    for (QWidget *control : controls)
        EXPECT_TRUE(inView(control)) << control->accessibleName().toStdString() << " " << control->metaObject()->className();
    // A quick action too long for the width ends in "…" and keeps its whole title for the tip.
    QPushButton *shortcuts = sidebar->quickActionButtons().at(3);
    // Whether the title fits depends on the font, so either outcome is accepted: shortened with
    // the ellipsis, or narrower than the button.
    EXPECT_TRUE(shortcuts->text().endsWith(QChar(0x2026)) || shortcuts->fontMetrics().horizontalAdvance(shortcuts->text()) < shortcuts->width())
        << shortcuts->text().toStdString();
    EXPECT_EQ(shortcuts->toolTip(), QStringLiteral("Keyboard Shortcuts"));
}

// The input can hold several lines, so Up and Down have two jobs: they move the caret inside the
// text, and they reach the history only when there is no further line in that direction.
TEST_F(AISidebarTest, UpAndDownStepThroughTheHistoryOnlyFromTheFirstAndLastLine)
{
    auto sidebar = makeSidebar();
    QPlainTextEdit *input = sidebar->chatInputTextView();
    ASSERT_TRUE(UserInput::activate(input));
    input->setFocus();
    ASSERT_TRUE(UserInput::type(QStringLiteral("earlier")));
    // Kept in the history even when no model answers yet.
    sidebar->sendMessage();
    // Sending also empties the input, since the draft compared below holds nothing but the text
    // typed after this point.
    ASSERT_EQ(sidebar->commandHistory(), QStringList{QStringLiteral("earlier")});
    ASSERT_TRUE(UserInput::type(QStringLiteral("first line")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return, Qt::ShiftModifier));
    ASSERT_TRUE(UserInput::type(QStringLiteral("second")));
    const QString draft = QStringLiteral("first line\nsecond");

    // In the draft's last line Up moves the caret to the first line; the draft stays.
    ASSERT_TRUE(UserInput::key(Qt::Key_Up));
    EXPECT_EQ(input->toPlainText(), draft);
    // The block number is the line's index, so 0 confirms that the caret moved and the key wasn't
    // simply ignored.
    EXPECT_EQ(input->textCursor().blockNumber(), 0);
    // From the first line, Up shows the history; Down from there brings the draft back.
    ASSERT_TRUE(UserInput::key(Qt::Key_Up));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("earlier"));
    ASSERT_TRUE(UserInput::key(Qt::Key_Down));
    EXPECT_EQ(input->toPlainText(), draft);
    // Down inside the draft moves the caret, never the history.
    input->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(UserInput::key(Qt::Key_Down));
    EXPECT_EQ(input->toPlainText(), draft);
    EXPECT_EQ(input->textCursor().blockNumber(), 1);
}

TEST_F(AISidebarTest, EscapeAnswersAWaitingCallNotRunAndQuickActionsWaitForTheReply)
{
    auto sidebar = makeSidebar();
    ASSERT_TRUE(waitUntil([&] { return assistant->state().kind == AIAssistantState::Kind::Ready; }));
    // The reply is nothing but the tool call, so no words come with it and the chat stops at the
    // confirmation.
    answerWith(QStringLiteral("[TOOL: create_folder(path=x)]"));

    // The assistant window over the same chat follows the sidebar's reply.
    AIAssistantWindow window(assistant.get());
    window.show();
    ASSERT_TRUE(UserInput::activate(sidebar->chatInputTextView()));
    sidebar->chatInputTextView()->setFocus();
    ASSERT_TRUE(UserInput::type(QStringLiteral("make a folder")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    ToolCallConfirmationView *confirmation = sidebar->toolConfirmation();
    ASSERT_TRUE(waitUntil([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("Thinking..."));
    // isVisibleTo asks whether the view would show whenever the window does, so the result doesn't
    // hinge on the window itself being visible at that moment.
    EXPECT_TRUE(window.toolConfirmation()->isVisibleTo(&window));
    // While the chat waits, a quick action cannot send, and a typed message says why it waits.
    EXPECT_FALSE(sidebar->quickActionButtons().first()->isEnabled());
    EXPECT_TRUE(sidebar->quickActionButtons()[2]->isEnabled()); // Run Release runs a workflow
    // Sent by a direct call, as the confirmation is open. The refused text must stay in the input
    // and the status must give the reason.
    sidebar->chatInputTextView()->setPlainText(QStringLiteral("and another"));
    sidebar->sendMessage();
    EXPECT_EQ(sidebar->chatInputTextView()->toPlainText(), QStringLiteral("and another"));
    EXPECT_TRUE(sidebar->chatStatusLabel()->text().contains(QStringLiteral("waits"))) << sidebar->chatStatusLabel()->text().toStdString();

    ASSERT_TRUE(UserInput::activate(sidebar.get()));
    // Escape goes to the widget with the focus, so the focus is put inside the confirmation first.
    confirmation->cancelButton()->setFocus();
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([&] { return !confirmation->isVisible() && assistant->state().kind == AIAssistantState::Kind::Ready; }));
    EXPECT_TRUE(toolCalls.isEmpty());
    // The refusal is kept as a message of the session itself. That is why the window, which took
    // no part in the answer, shows it as well.
    EXPECT_TRUE(assistant->currentSession()->messages.last().content.startsWith(QStringLiteral("**Not run:** create_folder")));
    EXPECT_TRUE(sidebar->quickActionButtons().first()->isEnabled());
    EXPECT_TRUE(window.messages().last().content.startsWith(QStringLiteral("**Not run:**")));
    EXPECT_FALSE(window.toolConfirmation()->isVisibleTo(&window));
    assistant->setOnDeviceModelSource(nullptr);
}

// Guards against two costs of a long chat: laying out a huge reply in full, and rebuilding bubbles
// that haven't changed when a message is added.
TEST_F(AISidebarTest, ALongToolReplyShowsAScreenfulAndNewMessagesLeaveOldBubblesAlone)
{
    // A reply of a megabyte, as read_file may give.
    const QString megabyte = QStringLiteral("0123456789abcdef\n").repeated(64 * 1024);
    answerWith(megabyte);
    auto sidebar = makeSidebar();
    AIAssistantWindow window(assistant.get());
    window.show();
    window.sendText(QStringLiteral("read it"));
    // The session holds three messages at this point while the window shows two bubbles, so one of
    // them isn't displayed. The same difference holds later, with five and four.
    ASSERT_TRUE(waitUntil([&] { return assistant->currentSession()->messages.size() == 3 && !assistant->isReplying(assistant->currentSession()->id); }));
    spinEventLoop(20);

    // Both views show the first screenful and offer the rest.
    const QString transcript = sidebar->chatMessagesTextView()->toPlainText();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Show all"))) << transcript.left(200).toStdString();
    EXPECT_LT(transcript.size(), 10000);
    ASSERT_EQ(window.messagesTableView()->count(), 2);
    QWidget *longBubble = window.messagesTableView()->itemWidget(window.messagesTableView()->item(1));
    auto *showAll = longBubble->findChild<QPushButton *>(QStringLiteral("showAllButton"));
    ASSERT_TRUE(showAll);
    EXPECT_LT(longBubble->findChild<QLabel *>(QStringLiteral("bubbleText"))->text().size(), 10000);

    // The next message appends its bubbles; the old ones are the same widgets.
    answerWith(QStringLiteral("short"));
    // Becomes null when the widget is deleted. Comparing addresses alone could be fooled by a new
    // bubble placed where the old one was.
    QPointer<QWidget> kept(longBubble);
    window.sendText(QStringLiteral("and now?"));
    ASSERT_TRUE(waitUntil([&] { return assistant->currentSession()->messages.size() == 5 && !assistant->isReplying(assistant->currentSession()->id); }));
    spinEventLoop(20);
    ASSERT_EQ(window.messagesTableView()->count(), 4);
    EXPECT_TRUE(kept);
    EXPECT_EQ(window.messagesTableView()->itemWidget(window.messagesTableView()->item(1)), longBubble);

    // The sidebar's Show all opens the whole reply in a window of its own.
    QTextBrowser *transcriptView = sidebar->chatMessagesTextView();
    QTextCursor link(transcriptView->document());
    // Three characters past the start puts the cursor inside the words, so the click lands on the
    // link and not on its edge.
    link.setPosition(int(transcriptView->toPlainText().indexOf(QStringLiteral("Show all"))) + 3);
    transcriptView->setTextCursor(link);
    // Scrolls before the position is taken, because cursorRect is relative to the viewport and a
    // click outside the visible part would miss.
    transcriptView->ensureCursorVisible();
    UserInput::click(transcriptView->viewport(), transcriptView->cursorRect(link).center());
    QPlainTextEdit *wholeView = nullptr;
    // The view has no parent to search from, so it is looked up by object name among the
    // application's top-level windows.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("wholeMessageView") && top->isVisible())
                wholeView = qobject_cast<QPlainTextEdit *>(top);
        }
        return wholeView != nullptr;
    }));
    // The shortening affects the display alone: the complete text is still there to be opened.
    EXPECT_EQ(wholeView->toPlainText(), megabyte);
    wholeView->close();

    // Show all shows the whole reply in its bubble, on request.
    UserInput::click(showAll);
    // The bubble gains a text view of its own on the click, so it is looked up afterwards. The
    // earlier bubble pointer can still be used because the widget was kept.
    auto *whole = longBubble->findChild<QPlainTextEdit *>(QStringLiteral("bubbleWholeText"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->toPlainText(), megabyte);
    assistant->setOnDeviceModelSource(nullptr);
}
