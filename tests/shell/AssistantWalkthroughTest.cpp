#include "MainWindowTestFixture.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/AIToolProvider.h"
#include "assistant/AIToolWindow.h"
#include "assistant/MockAIProvider.h"
#include "assistant/ui/AIAssistantWindow.h"
#include "platform/AppPaths.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "shell/MainMenuBar.h"
#include "shell/MainWindowWorkflowCommands.h"
#include "sidebar/AISidebarView.h"
#include "sidebar/SidebarContainerController.h"
#include "sidebar/WorkflowSidebarCell.h"
#include "workflows/WorkflowJson.h"
#include "workflows/WorkflowStore.h"
#include "workflows/ui/StepParametersView.h"
#include "workflows/ui/WorkflowBuilderSheet.h"

#include "support/UserInput.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The window's real tools, each reply also noted, so that the test can read what a step's tool
// answered (the run itself shows only how it ended).
class NotingTools : public AIToolProvider
{
public:
    QList<AITool> toolsFor(const AIToolContext &context) override
    {
        QList<AITool> tools = AIToolProvider::toolsFor(context);
        for (AITool &tool : tools) {
            tool.handler = [this, inner = tool.handler, id = tool.id](const AIToolArguments &arguments) {
                const AIToolResult result = inner(arguments);
                QMutexLocker locked(&m_lock);
                m_replies.insert(id, result.text);
                return result;
            };
        }
        return tools;
    }

    QString reply(const QString &tool) const
    {
        QMutexLocker locked(&m_lock);
        return m_replies.value(tool);
    }

private:
    mutable QMutex m_lock;
    QHash<QString, QString> m_replies;
};

bool waitLong(const std::function<bool()> &done)
{
    return waitUntil(done, 30000);
}

// A user's first meeting with the assistant in one main window, with real alerts: everything
// through the sidebar's AI tab, the builder sheet, the menu bar and the keys, each click and key
// delivered to the window under the pointer or with the keyboard, so that a sheet or an alert
// blocks the window behind it.
class AssistantWalkthroughTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MockAIProvider::pieceDelayMs = 1;
        MockAIProvider::wholeReplyDelayMs = 1;
        AlertPresenter::install(std::make_unique<MessageBoxAlertPresenter>());
        alerts = nullptr;
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
    }

    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!MainWindowController::isMainWindow(widget))
                widget->close();
        }
        QCoreApplication::processEvents();
        delegate.reset();
        QThreadPool::globalInstance()->waitForDone();
        MockAIProvider::pieceDelayMs = 50;
        MockAIProvider::wholeReplyDelayMs = 500;
        MainWindowTest::TearDown();
    }

    // The alert in front, once it shows the title `title`.
    // An alert's text as read: without the word joiners that keep a quoted name on one line.
    static QString readText(QString text) { return text.remove(QChar(0x2060)); }

    static QMessageBox *alertTitled(const QString &title)
    {
        QMessageBox *found = nullptr;
        waitLong([&found, &title] {
            found = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return found && found->isVisible() && readText(found->text()) == title;
        });
        return found && readText(found->text()) == title ? found : nullptr;
    }

    static QAbstractButton *buttonOf(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // The reply to the last question has arrived in full.
    static bool replyDone(AISidebarView *ai)
    {
        return AIAssistantManager::shared().state().kind == AIAssistantState::Kind::Ready
               && !ai->chatMessagesTextView()->toPlainText().contains(QChar(0x258A));
    }

    static QAction *entry(QMenu *menu, const QString &title)
    {
        for (QAction *action : menu ? menu->actions() : QList<QAction *>())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    // The builder's tool menu, opened by its add button, and the tool picked with the mouse.
    static void addStep(WorkflowBuilderSheet *builder, const QString &tool)
    {
        UserInput::click(builder->addStepButton());
        ASSERT_TRUE(waitLong([builder] { return builder->toolMenu() && builder->toolMenu()->isVisible(); }));
        QMenu *menu = builder->toolMenu();
        QAction *item = entry(menu, tool);
        ASSERT_TRUE(item) << tool.toStdString();
        UserInput::click(menu, menu->actionGeometry(item).center());
        ASSERT_TRUE(waitLong([builder] { return !builder->toolMenu(); }));
        // The offscreen platform leaves giving the sheet its keyboard back to us.
        ASSERT_TRUE(UserInput::activate(builder));
    }

    static WorkflowSidebarCell *rowNamed(AISidebarView *ai, const QString &name)
    {
        QListWidget *list = ai->workflowsTableView();
        for (int row = 0; row < list->count(); ++row) {
            auto *cell = qobject_cast<WorkflowSidebarCell *>(list->itemWidget(list->item(row)));
            // The label may be elided; its tip holds the whole name.
            if (cell && cell->nameLabel()->toolTip() == name)
                return cell;
        }
        return nullptr;
    }

    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AssistantWalkthroughTest, AskRunAQuickActionBuildAWorkflowAndRunItFromTheSidebar)
{
    MainWindowController *window = openKeyWindow(*delegate, url(at(QStringLiteral("alpha"))));
    auto tools = std::make_unique<NotingTools>();
    NotingTools *noted = tools.get();
    window->workflowCommands().setToolProvider(std::move(tools));

    // The AI tab of the sidebar; with no model on the machine the canned provider answers and
    // the status says so.
    SidebarContainerController *sidebar = window->sidebarContainer();
    ASSERT_TRUE(sidebar);
    ASSERT_EQ(sidebar->tabButtons().size(), SidebarContainerController::TabCount);
    UserInput::click(sidebar->tabButtons()[2]);
    AISidebarView *ai = sidebar->aiSidebarController();
    ASSERT_TRUE(ai);
    ASSERT_TRUE(waitLong([ai] { return ai->isVisible() && ai->chatStatusLabel()->text() == "Ready (Mock)"; }));
    EXPECT_TRUE(ai->chatStatusLabel()->toolTip().contains(QStringLiteral("canned example replies")));

    // A question typed into the chat and sent with Return; the answer is marked as an example.
    UserInput::click(ai->chatInputTextView());
    ASSERT_EQ(QApplication::focusWidget(), ai->chatInputTextView());
    ASSERT_TRUE(UserInput::type(QStringLiteral("How do I undo my last commit?")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    ASSERT_TRUE(waitLong([ai] {
        return replyDone(ai) && ai->chatMessagesTextView()->toPlainText().contains(QStringLiteral("Assistant (canned example reply"));
    }));
    QString transcript = ai->chatMessagesTextView()->toPlainText();
    EXPECT_TRUE(transcript.startsWith(QStringLiteral("You:\nHow do I undo my last commit?\n\nAssistant (canned example reply")))
        << transcript.toStdString();

    // A quick action asks its own question.
    QPushButton *gitStatus = ai->quickActionButtons().value(0);
    ASSERT_TRUE(gitStatus);
    EXPECT_EQ(gitStatus->accessibleName(), "Git Status");
    UserInput::click(gitStatus);
    ASSERT_TRUE(waitLong([ai] {
        const QString text = ai->chatMessagesTextView()->toPlainText();
        return text.count(QStringLiteral("Assistant (canned example reply")) == 2 && replyDone(ai);
    })) << ai->chatMessagesTextView()->toPlainText().toStdString();
    transcript = ai->chatMessagesTextView()->toPlainText();
    EXPECT_TRUE(transcript.contains(QStringLiteral("You:\nWhat's the current git status?\n\nAssistant (canned example reply")))
        << transcript.toStdString();

    // "+ New Workflow" opens the builder as a sheet on this window.
    QPushButton *newWorkflow = nullptr;
    for (QPushButton *button : ai->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("+ New Workflow"))
            newWorkflow = button;
    ASSERT_TRUE(newWorkflow);
    UserInput::click(newWorkflow);
    WorkflowBuilderSheet *builder = nullptr;
    ASSERT_TRUE(waitLong([window, &builder] {
        builder = window->window()->findChild<WorkflowBuilderSheet *>();
        return builder && builder->isVisible();
    }));
    EXPECT_EQ(builder->windowModality(), Qt::WindowModal);
    EXPECT_EQ(builder->titleLabel()->text(), "New Workflow");
    ASSERT_TRUE(UserInput::activate(builder));

    // While the sheet is up the window behind it takes no click: a quick action asks nothing.
    const qsizetype messagesBefore = AIAssistantManager::shared().currentSession()->messages.size();
    UserInput::click(ai->quickActionButtons().value(3));
    EXPECT_EQ(AIAssistantManager::shared().currentSession()->messages.size(), messagesBefore);
    ASSERT_TRUE(UserInput::activate(builder));

    // The name, then two steps from the tool menu: a folder made, then the files listed.
    UserInput::click(builder->nameField());
    ASSERT_TRUE(UserInput::key(Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(UserInput::type(QStringLiteral("Make and List")));
    addStep(builder, QStringLiteral("create_folder"));
    addStep(builder, QStringLiteral("list_files"));
    QTableWidget *steps = builder->stepsTableView();
    ASSERT_EQ(steps->rowCount(), 2);

    // The first step's folder, typed into its path field once the step is selected.
    UserInput::click(steps->viewport(), steps->visualRect(steps->model()->index(0, 0)).center());
    QLineEdit *path = builder->parametersView()->field(QStringLiteral("path"));
    ASSERT_TRUE(path);
    UserInput::click(path);
    ASSERT_EQ(QApplication::focusWidget(), path);
    ASSERT_TRUE(UserInput::type(QStringLiteral("reports")));

    // Saved with the sheet's Save button: the file is written and the sidebar lists it.
    QPointer<WorkflowBuilderSheet> open(builder);
    UserInput::click(builder->saveButton());
    ASSERT_TRUE(waitLong([&open] { return open.isNull() || !open->isVisible(); }));
    WorkflowStore &store = WorkflowStore::shared();
    const std::optional<Workflow> saved = store.findWorkflow(QStringLiteral("Make and List"));
    ASSERT_TRUE(saved);
    QFile file(QDir(store.workflowsDirectory()).filePath(WorkflowJson::uuidText(saved->id) + QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(json[QStringLiteral("name")].toString(), "Make and List");
    const QJsonArray stored = json[QStringLiteral("steps")].toArray();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject()[QStringLiteral("toolId")].toString(), "create_folder");
    EXPECT_EQ(stored[0].toObject()[QStringLiteral("parameters")].toObject()[QStringLiteral("path")].toObject(),
              (QJsonObject{{"type", "literal"}, {"value", "reports"}}));
    EXPECT_EQ(stored[1].toObject()[QStringLiteral("toolId")].toString(), "list_files");
    EXPECT_FALSE(AIAssistantManager::shared().currentSession()->messages.size() > messagesBefore)
        << "the click the sheet blocked asked nothing afterwards either";

    // Run from its row in the sidebar: confirmed in the alert over the window, then the result.
    WorkflowSidebarCell *row = nullptr;
    ASSERT_TRUE(waitLong([ai, &row] { return (row = rowNamed(ai, QStringLiteral("Make and List"))) != nullptr; }));
    UserInput::click(row->runButton());
    QMessageBox *confirm = alertTitled(QStringLiteral("Run \"Make and List\"?"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->informativeText(), "This workflow has 2 step(s).");
    EXPECT_EQ(confirm->parentWidget(), window->window());
    QAbstractButton *run = buttonOf(confirm, QStringLiteral("Run"));
    ASSERT_TRUE(run);
    UserInput::click(run);

    QMessageBox *result = alertTitled(QStringLiteral("Workflow Completed"));
    ASSERT_TRUE(result);
    EXPECT_EQ(readText(result->informativeText()), "\"Make and List\" completed successfully.");
    // The folder is made in the folder this window shows, and the list step that followed saw it.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("alpha/reports"))).isDir());
    EXPECT_TRUE(noted->reply(QStringLiteral("list_files")).contains(QStringLiteral("reports")))
        << noted->reply(QStringLiteral("list_files")).toStdString();
    EXPECT_TRUE(noted->reply(QStringLiteral("list_files")).contains(QStringLiteral("one.txt")));
    QAbstractButton *ok = buttonOf(result, QStringLiteral("OK"));
    ASSERT_TRUE(ok);
    QPointer<QMessageBox> shown(result);
    UserInput::click(ok);
    ASSERT_TRUE(waitLong([&shown] { return shown.isNull() || !shown->isVisible(); }));

    // The run is in the history, on disk as well.
    ASSERT_TRUE(waitLong([&store] { return !store.executionHistory().isEmpty(); }));
    const ExecutionHistoryEntry last = store.executionHistory().first();
    EXPECT_EQ(last.workflowId, saved->id);
    EXPECT_EQ(last.workflowName, "Make and List");
    EXPECT_EQ(last.state, ExecutionState::Completed);
    EXPECT_EQ(last.stepCount, 2);
    EXPECT_EQ(last.successfulSteps, 2);
    EXPECT_TRUE(QFileInfo::exists(QDir(store.historyDirectory()).filePath(WorkflowJson::uuidText(last.id) + QStringLiteral(".json"))));

    // Help ▸ AI Assistant... from the window's menu bar: the assistant window says which
    // provider answers, and Ctrl+W closes it.
    ASSERT_TRUE(UserInput::activate(window->window()));
    auto *menuBar = window->window()->findChild<QMenuBar *>();
    ASSERT_TRUE(menuBar);
    QMenu *help = delegate->mainMenuBar()->menu(QStringLiteral("Help"));
    ASSERT_TRUE(help);
    UserInput::click(menuBar, menuBar->actionGeometry(help->menuAction()).center());
    ASSERT_TRUE(waitLong([help] { return help->isVisible(); }));
    QAction *assistantItem = entry(help, QStringLiteral("AI Assistant..."));
    ASSERT_TRUE(assistantItem);
    ASSERT_TRUE(assistantItem->isEnabled());
    UserInput::click(help, help->actionGeometry(assistantItem).center());
    AIAssistantWindow *assistant = nullptr;
    ASSERT_TRUE(waitLong([this, &assistant] {
        assistant = delegate->aiAssistantWindow();
        return assistant && assistant->isVisible();
    }));
    ASSERT_TRUE(waitLong([assistant] { return assistant->statusLabel()->text() == "Ready — canned replies, no model loaded"; }));
    ASSERT_TRUE(UserInput::activate(assistant));
    QPointer<AIAssistantWindow> assistantOpen(assistant);

    // Escape while a reply streams stops the reply and leaves the window open.
    MockAIProvider::pieceDelayMs = 50;
    // The window opens with the keyboard on its input: what is typed is the message, and no
    // space presses a button (New Chat) on the way.
    ASSERT_TRUE(waitLong([assistant] { return QApplication::focusWidget() == assistant->inputTextField(); }));
    const qsizetype chats = AIAssistantManager::shared().sessions().size();
    ASSERT_TRUE(UserInput::type(QStringLiteral("Tell me about workflows")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    EXPECT_EQ(AIAssistantManager::shared().sessions().size(), chats);
    EXPECT_EQ(AIAssistantManager::shared().currentSession()->messages.last().content, QStringLiteral("Tell me about workflows"));
    ASSERT_TRUE(waitLong([assistant] {
        return !assistant->messages().isEmpty() && assistant->messages().last().role == AIMessage::Role::Assistant
               && assistant->messages().last().content != QStringLiteral("...");
    }));
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    ASSERT_TRUE(waitLong([&assistantOpen] {
        return assistantOpen.isNull() || !assistantOpen->isVisible()
               || assistantOpen->statusLabel()->text().startsWith(QStringLiteral("Ready"));
    }));
    ASSERT_FALSE(assistantOpen.isNull());
    ASSERT_TRUE(assistant->isVisible());
    EXPECT_TRUE(assistant->messages().last().isPartial) << assistant->messages().last().content.toStdString();

    // Ctrl+W closes it; opened again, Escape with no reply running closes it too.
    ASSERT_TRUE(UserInput::key(Qt::Key_W, Qt::ControlModifier));
    EXPECT_TRUE(waitLong([&assistantOpen] { return assistantOpen.isNull() || !assistantOpen->isVisible(); }));
    ASSERT_TRUE(UserInput::activate(window->window()));
    ASSERT_TRUE(UserInput::key(Qt::Key_J, Qt::ControlModifier));
    ASSERT_TRUE(waitLong([this] { return delegate->aiAssistantWindow() && delegate->aiAssistantWindow()->isVisible(); }));
    assistantOpen = delegate->aiAssistantWindow();
    ASSERT_TRUE(UserInput::activate(assistantOpen));
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    EXPECT_TRUE(waitLong([&assistantOpen] { return assistantOpen.isNull() || !assistantOpen->isVisible(); }));
}

TEST_F(AssistantWalkthroughTest, TheAssistantIsMadeWhenFirstUsedAndActsOnTheWindowItWasUsedIn)
{
    // Opening windows reads no chats and no stored workflows.
    const QString ai = AppPaths::dataHome() + QStringLiteral("/Velmora/AI");
    MainWindowController *first = openKeyWindow(*delegate, url(at(QStringLiteral("alpha"))));
    MainWindowController *second = openKeyWindow(*delegate, url(at(QStringLiteral("beta"))));
    for (const char *folder : {"/Sessions", "/Workflows", "/History"})
        EXPECT_FALSE(QFileInfo::exists(ai + QLatin1String(folder))) << folder;

    // The first window's AI tab: the assistant is made and its tools act there, although the
    // other window was built later.
    UserInput::click(first->sidebarContainer()->tabButtons()[2]);
    ASSERT_TRUE(first->sidebarContainer()->aiSidebarController());
    EXPECT_TRUE(QFileInfo(ai + QStringLiteral("/Sessions")).isDir());
    EXPECT_TRUE(QFileInfo(ai + QStringLiteral("/Workflows")).isDir());
    AIToolWindow *tab = first->sidebarContainer()->aiSidebarController()->toolWindow();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->activeLocalFolder(), at(QStringLiteral("alpha")));

    // The assistant window opened over the second window acts on that one, and says so.
    ASSERT_TRUE(UserInput::activate(second->window()));
    ASSERT_TRUE(UserInput::key(Qt::Key_J, Qt::ControlModifier));
    ASSERT_TRUE(waitLong([this] { return delegate->aiAssistantWindow() && delegate->aiAssistantWindow()->isVisible(); }));
    EXPECT_EQ(delegate->aiAssistantWindow()->folderLabel()->text(), QStringLiteral("Acts in ") + at(QStringLiteral("beta")));
    // The second window's AI tab acts on its own folder; the first window's tab still on its own.
    ASSERT_TRUE(UserInput::activate(second->window()));
    UserInput::click(second->sidebarContainer()->tabButtons()[2]);
    ASSERT_TRUE(second->sidebarContainer()->aiSidebarController());
    AIToolWindow *secondTab = second->sidebarContainer()->aiSidebarController()->toolWindow();
    ASSERT_TRUE(secondTab);
    EXPECT_EQ(secondTab->activeLocalFolder(), at(QStringLiteral("beta")));
    EXPECT_EQ(first->sidebarContainer()->aiSidebarController()->toolWindow(), tab);
    EXPECT_EQ(tab->activeLocalFolder(), at(QStringLiteral("alpha")));
}

} // namespace
