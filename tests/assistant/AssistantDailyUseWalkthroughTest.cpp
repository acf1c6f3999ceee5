/*
 * Plays one long session with the assistant, from the first model download to a refused tool call,
 * and checks the sheet, the managers, the hub's record of requests and the disk along the way.
 * State carries over between the stages: Qwen becomes the current model and has to survive Gemma's
 * failed load, and the chat used in the assistant window is the one the sidebar continues later.
 * The order of the stages is therefore fixed. The last stage swaps the downloaded models for a
 * stub, because it needs a reply that is certain to contain a tool call.
 */
#include "assistant/AIAssistantManager.h"
#include "assistant/AIOnDeviceModelSource.h"
#include "assistant/MLXModelManager.h"
#include "assistant/ui/AIAssistantWindow.h"
#include "assistant/ui/ModelSettingsDialog.h"
#include "assistant/ui/ModelTableCellView.h"
#include "assistant/ui/ToolCallConfirmationView.h"
#include "platform/AppPaths.h"
#include "sidebar/AISidebarView.h"
#include "sidebar/SidebarContainerController.h"

#include "ModelHubFixture.h"
#include "shell/MainWindowTestFixture.h"

#include "support/UserInput.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QThreadPool>
#include <QToolButton>

namespace {

const QString Qwen = QStringLiteral("mlx-community/Qwen2.5-3B-Instruct-4bit");
const QString Gemma = QStringLiteral("mlx-community/gemma-2-2b-it-4bit");
// Positions in the sheet's table, tied to the two ids above. If the sheet lists its models in
// another order, these must follow, or the clicks land on a different model.
constexpr int QwenRow = 0;
constexpr int GemmaRow = 4;

// A model whose every reply proposes making a folder: a call that waits for Run or Cancel.
class FolderProposingModel : public AIModelProviderProtocol
{
public:
    QString generate(const QString &, const AIModelConfig &, const AICancellation &) override { return reply(); }
    void generateStream(const QString &, const AIModelConfig &, const std::function<void(const QString &)> &onPiece,
                        const AICancellation &) override
    {
        // The whole reply goes out as a single piece, so the tool call is never split between
        // pieces.
        onPiece(reply());
    }
    ModelProviderKind kind() const override { return ModelProviderKind::MLX; }

private:
    // The path is relative. The test opens its window on the folder alpha and at the end looks for
    // alpha/reports, so the two names have to agree.
    static QString reply() { return QStringLiteral("I'll make it. [TOOL: create_folder(path=reports)]"); }
};

class FolderProposingSource : public AIOnDeviceModelSource
{
public:
    // This id comes back in the manager's description as "MLX: test/folder-maker", which is how
    // the test knows the stub has taken over.
    std::optional<QString> selectedModelId() const override { return QStringLiteral("test/folder-maker"); }
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &, const Progress &) override
    {
        return std::make_shared<FolderProposingModel>();
    }
    void markDownloaded(const QString &) override {}
};

// Hands the outcome back instead of asserting it, so callers wrap it in ASSERT_TRUE; that ends the
// test at the stage that got stuck.
bool waitLong(const std::function<bool()> &done)
{
    return waitUntil(done, 30000);
}

// The assistant as a new user meets it in a main window: models fetched from a loopback hub
// through the sheet, a download ended by quitting a program, a damaged model, and the keys of
// both chat views, every click and key delivered through the window system.
class AssistantDailyUseWalkthroughTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        delegate = std::make_unique<AppDelegate>();
        delegate->setupMenuBar();
    }

    void TearDown() override
    {
        // The test body gives the manager the address of a source on its own stack, which is gone
        // by now. The shared source is put back first, before anything below can make the manager
        // use it.
        AIAssistantManager::shared().setOnDeviceModelSource(&MLXModelManager::shared());
        // A failed assertion can leave the test while the hub still holds a file. It is let go
        // here because the wait for the thread pool below has no time limit.
        loopback.hub.releaseHeld();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!MainWindowController::isMainWindow(widget))
                widget->close();
        }
        // Lets the events posted by the closing windows run while the delegate still exists.
        QCoreApplication::processEvents();
        delegate.reset();
        QThreadPool::globalInstance()->waitForDone();
        MainWindowTest::TearDown();
    }

    void clickRow(int row)
    {
        // The row may be scrolled out of view, and visualRect depends on the scroll position, so
        // the order is scroll, let the events run, then measure. The rectangle is in viewport
        // coordinates, which is why the click goes to the viewport and not to the table.
        QTableWidget *table = sheet->tableView();
        table->scrollTo(table->model()->index(row, 0));
        QCoreApplication::processEvents();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        UserInput::click(table->viewport(), QPoint(rect.left() + 4, rect.center().y()));
    }
    QString status() const { return sheet->statusLabel()->text(); }
    QPushButton *rowButton(int row) const { return sheet->cellView(row)->rowActionButton(); }
    QString badge(int row) const
    {
        // A hidden badge reads as empty, so text left in it from an earlier state cannot pass for
        // the current one.
        QLabel *label = sheet->cellView(row)->statusBadge();
        return label->isHidden() ? QString() : label->text();
    }

    static QToolButton *buttonNamed(QWidget *parent, const QString &name)
    {
        // Searches by accessible name and takes the first match; with no match the result is null,
        // which the caller has to check before clicking.
        for (QToolButton *button : parent->findChildren<QToolButton *>())
            if (button->accessibleName() == name)
                return button;
        return nullptr;
    }

    static int storedChats()
    {
        // Counts what is on disk, not what the manager holds in memory, so pending writes must be
        // waited for first. A folder that does not exist yet counts as 0.
        const QDir folder(AppPaths::dataHome() + QStringLiteral("/Velmora/AI/Sessions"));
        return int(folder.entryList({QStringLiteral("*.json")}, QDir::Files).size());
    }

    // Must stay declared before hub, which is a reference into it: members are initialised in the
    // order of their declaration.
    LoopbackModelHub loopback;
    TestModelHub &hub = loopback.hub;
    std::unique_ptr<AppDelegate> delegate;
    // Becomes null by itself when the dialog is destroyed, so the test can wait for the sheet to
    // go whether closing hides it or deletes it.
    QPointer<ModelSettingsDialog> sheet;
};

} // namespace

TEST_F(AssistantDailyUseWalkthroughTest, DownloadCancelQuitRepairAndTheChatKeys)
{
    hub.addModel(Qwen, ModelHubTest::chattingModelFiles("qwen2"));
    hub.addModel(Gemma, ModelHubTest::chattingModelFiles("gemma2"));
    MainWindowController *window = openKeyWindow(*delegate, url(at(QStringLiteral("alpha"))));
    AIAssistantManager &assistant = AIAssistantManager::shared();

    // The AI tab; with no model on the machine the canned provider answers.
    SidebarContainerController *sidebar = window->sidebarContainer();
    UserInput::click(sidebar->tabButtons()[2]);
    AISidebarView *ai = sidebar->aiSidebarController();
    ASSERT_TRUE(ai);
    ASSERT_TRUE(waitLong([ai] { return ai->isVisible() && ai->chatStatusLabel()->text() == QStringLiteral("Ready (Mock)"); }));

    // Its settings button opens the model sheet over the window.
    QToolButton *settings = buttonNamed(ai, QStringLiteral("Settings"));
    ASSERT_TRUE(settings);
    UserInput::click(settings);
    ASSERT_TRUE(waitLong([&] {
        // Looked up again on every poll, because the dialog may not exist until the click has been
        // handled.
        sheet = window->window()->findChild<ModelSettingsDialog *>();
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(UserInput::activate(sheet));

    // A download stopped from its row keeps what arrived; the next one goes on from there.
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
    clickRow(QwenRow);
    ASSERT_EQ(sheet->actionButton()->text(), QStringLiteral("Download"));
    UserInput::click(sheet->actionButton());
    // Waiting for the held request makes sure that the cancel falls in the middle of the weights
    // file and not before or after it.
    ASSERT_TRUE(waitLong([&] { return hub.heldCount() == 1 && !rowButton(QwenRow)->isHidden(); }));
    EXPECT_EQ(rowButton(QwenRow)->text(), QStringLiteral("Cancel"));
    UserInput::click(rowButton(QwenRow));
    ASSERT_TRUE(waitLong([&] { return MLXModelManager::shared().stateOf(Qwen) == MLXModelDownloadState::notDownloaded(); }));
    EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("Download"));
    hub.releaseHeld();
    // Marks the end of the request log, so that mid(ranges) sees only later requests: with 3
    // entries so far, it starts at the fourth. The range "bytes=4000-" asks for everything from
    // offset 4000 on, which shows that bytes 0 to 3999 were kept. A fresh start would not ask for
    // that range.
    qsizetype ranges = hub.fileRanges().size();
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitLong([&] { return status() == QStringLiteral("Model ready: Qwen 2.5 3B"); })) << status().toStdString();
    EXPECT_TRUE(hub.fileRanges().mid(ranges).contains(QStringLiteral("bytes=4000-")));
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Qwen);

    // Another program of this user is quitted while it downloads Gemma: it ends within seconds,
    // and the download started here next goes on from where it stopped.
    const QString gemmaWeights = Gemma + QStringLiteral("/model.safetensors");
    hub.holdFile(gemmaWeights, 4000);
    std::unique_ptr<QProcess> other = startDownloadHelper(Gemma);
    QString output;
    // Two waits are needed: the helper's line shows that the other process has begun, and the held
    // count shows that its request has reached the hub.
    ASSERT_TRUE(waitForHelperLine(*other, QStringLiteral("downloading"), &output)) << output.toStdString();
    ASSERT_TRUE(waitLong([&] { return hub.heldCount() == 1; }));
    other->write("quit\n");
    // The hub is still holding the file here and is released only afterwards, so the program has
    // to end without its transfer being completed. A normal exit with code 0 rules out a crash.
    ASSERT_TRUE(other->waitForFinished(10000)) << "the program is still running";
    EXPECT_EQ(other->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(other->exitCode(), 0);
    hub.releaseHeld();
    ranges = hub.fileRanges().size();
    clickRow(GemmaRow);
    UserInput::click(sheet->actionButton()); // Download
    ASSERT_TRUE(waitLong([&] { return MLXModelManager::shared().stateOf(Gemma) == MLXModelDownloadState::downloaded(); }));
    EXPECT_TRUE(hub.fileRanges().mid(ranges).contains(QStringLiteral("bytes=4000-")))
        << hub.fileRanges().mid(ranges).join(QLatin1Char(',')).toStdString();
    // A download never replaces the model in use.
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Qwen);

    // Gemma's weights lose their end on disk: choosing it says why it failed, Qwen answers on,
    // and the row's Download Again repairs it.
    const QString snapshot = HubClient::completeSnapshot(HubClient::defaultCacheFolder(), Gemma);
    ASSERT_FALSE(snapshot.isEmpty());
    // The snapshot's entry is a link, so the cut is made in the file it points to. The resumed
    // request started at offset 4000, so 2000 bytes is well short of the full weights.
    QFile::resize(QFileInfo(snapshot + QStringLiteral("/model.safetensors")).symLinkTarget(), 2000);
    // The same button serves for Download and Use This Model, so its text must have changed before
    // it is clicked.
    ASSERT_TRUE(waitLong([&] { return sheet->actionButton()->text() == QStringLiteral("Use This Model"); }));
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitLong([&] { return status().startsWith(QStringLiteral("Model failed to load: ")); })) << status().toStdString();
    EXPECT_EQ(badge(GemmaRow), QStringLiteral(" Error "));
    EXPECT_EQ(rowButton(GemmaRow)->text(), QStringLiteral("Download Again"));
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Qwen);
    // Unlike the plain download earlier, this repair also ends with Gemma loaded and in use.
    UserInput::click(rowButton(GemmaRow));
    ASSERT_TRUE(waitLong([&] { return status() == QStringLiteral("Model ready: Gemma 2 2B"); })) << status().toStdString();
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Gemma);
    UserInput::click(sheet->doneButton());
    ASSERT_TRUE(waitLong([&] { return sheet.isNull() || !sheet->isVisible(); }));

    // Ctrl+J: the assistant window, the keyboard in its input; what is typed and sent with
    // Return is one message in the chat already open.
    ASSERT_TRUE(UserInput::activate(window->window()));
    ASSERT_TRUE(UserInput::key(Qt::Key_J, Qt::ControlModifier));
    QPointer<AIAssistantWindow> assistantWindow;
    // Waits for the focus as well as the window, because the typing below names no target widget
    // and goes wherever the keyboard is.
    ASSERT_TRUE(waitLong([&] {
        assistantWindow = delegate->aiAssistantWindow();
        return assistantWindow && assistantWindow->isVisible() && QApplication::focusWidget() == assistantWindow->inputTextField();
    }));
    const qsizetype chats = assistant.sessions().size();
    ASSERT_TRUE(UserInput::type(QStringLiteral("What's the current git status?")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    // Kept for the last stage too, which waits on this same id after sending from the sidebar;
    // both views have to be working on one chat.
    const QUuid chat = assistant.currentSession()->id;
    ASSERT_TRUE(waitLong([&] { return !assistant.isReplying(chat); }));
    EXPECT_EQ(assistant.sessions().size(), chats);
    const QList<AIMessage> &messages = assistant.currentSession()->messages;
    // With exactly 3 messages, index 1 is the question and index 2 the answer, so at least one
    // message comes before the question.
    ASSERT_GE(messages.size(), 3);
    EXPECT_EQ(messages[messages.size() - 2].content, QStringLiteral("What's the current git status?"));
    EXPECT_EQ(messages.last().role, AIMessage::Role::Assistant);
    assistant.waitForPendingWrites();
    EXPECT_EQ(storedChats(), chats);
    ASSERT_TRUE(UserInput::key(Qt::Key_W, Qt::ControlModifier));
    ASSERT_TRUE(waitLong([&] { return assistantWindow.isNull() || !assistantWindow->isVisible(); }));

    // In the AI tab, Up in a two-line draft moves the caret to its first line.
    ASSERT_TRUE(UserInput::activate(window->window()));
    QPlainTextEdit *input = ai->chatInputTextView();
    UserInput::click(input);
    ASSERT_EQ(QApplication::focusWidget(), input);
    ASSERT_TRUE(UserInput::type(QStringLiteral("make a")));
    // Shift+Return breaks the line without sending, while the plain Return further down sends the
    // draft.
    ASSERT_TRUE(UserInput::key(Qt::Key_Return, Qt::ShiftModifier));
    ASSERT_TRUE(UserInput::type(QStringLiteral("folder")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Up));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("make a\nfolder"));
    // Blocks count from 0, so the caret has gone from block 1 to block 0. The check before it
    // shows that Up left the draft's text alone.
    EXPECT_EQ(input->textCursor().blockNumber(), 0);

    // A model that proposes a change waits for Run or Cancel; Escape answers "Not run".
    FolderProposingSource proposing;
    assistant.setOnDeviceModelSource(&proposing);
    const QFuture<void> proposer = assistant.loadModel(ModelProviderKind::MLX);
    ASSERT_TRUE(waitLong([&] { return proposer.isFinished() && assistant.modelBeingLoaded() == std::nullopt; }));
    ASSERT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: test/folder-maker"));
    // Sends the two-line draft, which is still in the input and still has the focus. What it says
    // does not matter, as the stub gives the same reply to any prompt.
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    ToolCallConfirmationView *confirmation = ai->toolConfirmation();
    ASSERT_TRUE(waitLong([&] { return confirmation->isVisible(); }));
    ASSERT_TRUE(UserInput::key(Qt::Key_Escape));
    ASSERT_TRUE(waitLong([&] { return !assistant.isReplying(chat) && !confirmation->isVisible(); }));
    EXPECT_TRUE(assistant.currentSession()->messages.last().content.contains(QStringLiteral("Not run")))
        << assistant.currentSession()->messages.last().content.toStdString();
    // The text above only reports a refusal; this confirms that the tool really made no folder.
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("alpha/reports"))));
}
