/*
 * Runs AIAssistantManager against scripted models, recording tools and real chat files under a
 * temporary home. The fixture builds a manager on one sessions folder; a load takes its provider
 * from the source the test has filled in, and a send returns a future that the test waits for. To
 * catch a reply halfway, a test holds the provider between two pieces, waits for `held`, acts on
 * the manager, then releases or cancels. Chats are written in the background, so a check of the
 * disk first waits for the pending writes. A second manager on the same folder stands for the next
 * start of the program.
 */
#include "assistant/AIAssistantError.h"
#include "assistant/AIAssistantManager.h"
#include "assistant/AIOnDeviceModelSource.h"
#include "assistant/AIToolProvider.h"
#include "assistant/MockAIProvider.h"

#include "support/AwaitFuture.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"
#include "support/WorkGate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A provider whose reply is given by the test, piece by piece; `holdAfter` pieces in, it waits
// until the test releases it or the reply is cancelled.
class ScriptedProvider : public AIModelProviderProtocol
{
public:
    // `holdAfter` counts the pieces given before the wait: 2 with three pieces lets two out and
    // holds back the third. The default -1 matches no index, so the reply runs straight through.
    explicit ScriptedProvider(QStringList pieces, int holdAfter = -1, bool fail = false)
        : m_pieces(std::move(pieces)), m_holdAfter(holdAfter), m_fail(fail) {}

    // Joins the pieces of the stream, so holding, cancelling and failing work as they do there.
    // When the stream throws, the text gathered so far is lost with the exception.
    QString generate(const QString &prompt, const AIModelConfig &config, const AICancellation &cancel) override
    {
        QString whole;
        generateStream(prompt, config, [&](const QString &piece) { whole += piece; }, cancel);
        return whole;
    }
    void generateStream(const QString &prompt, const AIModelConfig &, const std::function<void(const QString &)> &onPiece,
                        const AICancellation &cancel) override
    {
        lastPrompt = prompt;
        for (int i = 0; i < m_pieces.size(); ++i) {
            if (i == m_holdAfter) {
                // The lock covers only the wait and ends with this block, so `onPiece` runs
                // without it and `release` can take the mutex meanwhile.
                QMutexLocker lock(&m_mutex);
                held = true;
                // Cancelling does not wake the condition, so the wait ends every 5 ms to look at
                // the flag again; `release` wakes it at once.
                while (!m_released && !cancel.isCancelled())
                    m_wake.wait(&m_mutex, 5);
                // Looked at after the wait, so a cancel wins even when the release came too. This
                // is the one place where the script notices a cancel: without a hold the reply
                // runs to its end.
                if (cancel.isCancelled())
                    throw AIAssistantError(AIAssistantError::Kind::Cancelled);
            }
            onPiece(m_pieces[i]);
        }
        // The failure comes after the last piece, so the caller has already been given text when
        // the exception arrives.
        if (m_fail)
            throw AIAssistantError::generationFailed(QStringLiteral("the model ran out of memory"));
    }
    ModelProviderKind kind() const override { return ModelProviderKind::MLX; }
    // The flag stays set, so a release that comes before the reply reaches its hold is not lost,
    // and a later reply from the same provider no longer stops.
    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_released = true;
        m_wake.wakeAll();
    }

    // Atomic because the test polls it without the mutex while the reply is being generated. It is
    // not reset, so it tells of the first hold only.
    std::atomic<bool> held{false};
    QString lastPrompt;

private:
    QStringList m_pieces;
    int m_holdAfter;
    bool m_fail;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_released = false;
};

// A model source whose answers are the fields the test sets. Without `selected` there is no model
// to load; with an id but no `provider` the load throws as if the weights were damaged.
class FixedSource : public AIOnDeviceModelSource
{
public:
    std::optional<QString> selected;
    std::shared_ptr<AIModelProviderProtocol> provider;
    QStringList marked;

    std::optional<QString> selectedModelId() const override { return selected; }
    // Ignores the id and hands out the same shared provider at each load, so a test that wants
    // another model's answers must replace `provider` first. Progress is reported before the
    // failure too.
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &, const Progress &progress) override
    {
        progress(QStringLiteral("Loading"), 0.5);
        if (!provider)
            throw AIAssistantError::modelLoadFailed(QStringLiteral("weights are damaged"));
        return provider;
    }
    void markDownloaded(const QString &modelId) override { marked.append(modelId); }
};

// Tools that record their calls: git_status reads, git_commit changes the repository.
class RecordingTools : public AIToolProvider
{
public:
    explicit RecordingTools(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    QList<AITool> toolsFor(const AIToolContext &) override
    {
        // The tools' functions capture a copy of the shared pointer, so they can still record
        // after this object is gone.
        auto calls = m_calls;
        AITool status{QStringLiteral("git_status"), QStringLiteral("git_status"), QStringLiteral("status"), {},
                      [calls](const AIToolArguments &) {
                          calls->append(QStringLiteral("git_status"));
                          return AIToolResult::success(QStringLiteral("On branch main"));
                      },
                      false};
        // The last value, true, marks the tool as changing something: its call waits for the
        // user's answer, while git_status with false runs at once.
        AITool commit{QStringLiteral("git_commit"), QStringLiteral("git_commit"), QStringLiteral("commit"), {},
                      [calls](const AIToolArguments &arguments) {
                          // The message is recorded with the name, so a test also sees that the
                          // arguments arrived: "git_commit:from a file".
                          calls->append(QStringLiteral("git_commit:") + arguments.value(QStringLiteral("message")));
                          return AIToolResult::success(QStringLiteral("Committed"));
                      },
                      true};
        return {status, commit};
    }

private:
    std::shared_ptr<QStringList> m_calls;
};

class AIAssistantManagerTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        sessionsFolder = tempHome.dataHome() + QStringLiteral("/Velmora/AI/Sessions");
        // These delays belong to the class, not to one provider, so they hold for the whole test
        // program. They are cut to 1 ms to keep the mock's replies quick, and TearDown must put
        // them back for the tests that follow.
        MockAIProvider::pieceDelayMs = 1;
        MockAIProvider::wholeReplyDelayMs = 1;
    }
    void TearDown() override
    {
        MockAIProvider::pieceDelayMs = 50;
        MockAIProvider::wholeReplyDelayMs = 500;
    }

    // Each call opens the same folder. A second manager therefore loads what the first one stored,
    // which is how the tests imitate a restart.
    std::unique_ptr<AIAssistantManager> makeManager()
    {
        auto manager = std::make_unique<AIAssistantManager>(sessionsFolder, std::make_unique<RecordingTools>(toolCalls));
        // The manager gets a plain pointer to the fixture's source. Managers are local to the test
        // body and so are gone before the fixture and its source.
        manager->setOnDeviceModelSource(&source);
        return manager;
    }
    // A manager answering with `provider`, with a new session.
    std::unique_ptr<AIAssistantManager> readyManager(std::shared_ptr<AIModelProviderProtocol> provider)
    {
        auto manager = makeManager();
        // The source must be filled before the load, which asks it for the id and the provider.
        // This id is why the tests expect the model name "MLX: org/model".
        source.selected = QStringLiteral("org/model");
        source.provider = std::move(provider);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns a manager.
        EXPECT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
        EXPECT_EQ(manager->state(), AIAssistantState::ready());
        manager->newSession();
        return manager;
    }
    // Needs a current session, as the optional is read unchecked. The file need not be there yet:
    // only waiting for the pending writes makes sure of that.
    QString storedFile(const AIAssistantManager &manager) const
    {
        return QDir(sessionsFolder).filePath(manager.currentSession()->fileName());
    }

    QString sessionsFolder;
    FixedSource source;
    // Shared with the tools of every manager the test makes. Tests clear the list in place;
    // putting a new list here would leave existing tools writing to the old one.
    std::shared_ptr<QStringList> toolCalls = std::make_shared<QStringList>();
};

} // namespace

// Takes one manager through five loads in a row, each building on what the one before left. A
// failed load sets the error but keeps the name of the provider that worked last.
TEST_F(AIAssistantManagerTest, LoadingPublishesLoadingThenReadyOrTheError)
{
    auto manager = makeManager();
    EXPECT_EQ(manager->state(), AIAssistantState::idle());
    EXPECT_EQ(manager->currentModelDescription(), QStringLiteral("None"));
    QList<AIAssistantState> states;
    // Connected after the idle check, so the list holds just the changes the load makes.
    QObject::connect(manager.get(), &AIAssistantManager::stateChanged, [&](const AIAssistantState &s) { states.append(s); });

    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::Mock)));
    EXPECT_EQ(states, (QList<AIAssistantState>{AIAssistantState::loading(), AIAssistantState::ready()}));
    EXPECT_EQ(manager->currentModelDescription(), QStringLiteral("Mock"));

    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::LlamaCpp)));
    EXPECT_EQ(manager->state(), AIAssistantState::error(QStringLiteral(
                                    "Model provider 'llama.cpp - Use MLX instead for Apple Silicon' is not yet implemented.")));
    EXPECT_EQ(manager->currentModelDescription(), QStringLiteral("Mock")); // the provider stays
    manager->newSession();
    QFuture<AIMessage> refused = manager->sendMessage(QStringLiteral("hi"));
    ASSERT_TRUE(waitForFuture(refused));
    // The refusal is not thrown by `sendMessage` itself: it travels in the future, and `result`
    // throws it again. Mock is still the named provider here, so it is the error state that stops
    // the send.
    EXPECT_THROW(refused.result(), AIAssistantError);

    // Neither an id nor a provider is set yet. The message speaks of the missing selection and not
    // of damaged weights, so the id is checked before the source is asked to load.
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(manager->state(), AIAssistantState::error(QStringLiteral(
                                    "Failed to load model: No model selected. Please select a model in AI settings.")));

    // Now there is an id but still no provider, so `loadProvider` throws and its text reaches the
    // state.
    source.selected = QStringLiteral("org/broken");
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(manager->state(), AIAssistantState::error(QStringLiteral("Failed to load model: weights are damaged")));

    source.provider = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("x")});
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(manager->state(), AIAssistantState::ready());
    EXPECT_EQ(manager->currentModelDescription(), QStringLiteral("MLX: org/broken"));
    // "org/broken" was loaded twice but is marked once: the load that failed must not mark its
    // model as downloaded.
    EXPECT_EQ(source.marked, QStringList{QStringLiteral("org/broken")});
}

TEST_F(AIAssistantManagerTest, SessionsAreStoredAtOnceAndLoadedNewestFirstSkippingDamagedFiles)
{
    {
        auto manager = makeManager();
        EXPECT_TRUE(manager->sessions().isEmpty());
        EXPECT_FALSE(manager->currentSession().has_value());
        manager->newSession();
        const AIChatSession second = manager->newSession();
        // The file is written in the background; without this wait the checks of its existence and
        // mode could come too early.
        manager->waitForPendingWrites();
        ASSERT_EQ(manager->sessions().size(), 2);
        EXPECT_EQ(manager->sessions()[0].id, second.id);
        EXPECT_EQ(manager->currentSession()->id, second.id);
        EXPECT_EQ(second.messages.size(), 1);
        EXPECT_EQ(second.messages[0].content, AIModelConfig::defaultSystemPrompt());
        const QString file = QDir(sessionsFolder).filePath(second.fileName());
        ASSERT_TRUE(QFileInfo::exists(file));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        // The mask leaves the permission bits: a chat file may be read and written by its owner
        // and by nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    QFile damaged(QDir(sessionsFolder).filePath(QStringLiteral("broken.json")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // JSON that breaks off in the middle, so the file has a chat file's ending but cannot be
    // parsed.
    damaged.write("{\"id\": 3");
    damaged.close();
    // The ending differs only in case. The file is empty and could not be parsed either, so if it
    // were taken for a chat it would be moved aside like the damaged one.
    QFile other(QDir(sessionsFolder).filePath(QStringLiteral("notes.JSON")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // The first manager ended with its block, so these sessions can come only from the folder.
    auto reloaded = makeManager();
    EXPECT_EQ(reloaded->sessions().size(), 2);
    // Not strictly greater, since two chats made one right after the other may carry the same
    // time.
    EXPECT_GE(reloaded->sessions()[0].lastUpdatedAt, reloaded->sessions()[1].lastUpdatedAt);
    EXPECT_EQ(reloaded->currentSession()->id, reloaded->sessions()[0].id);
    // The damaged file is kept aside, never deleted; other names are left alone.
    EXPECT_TRUE(QFileInfo::exists(QDir(sessionsFolder).filePath(QStringLiteral("Damaged/broken.json"))));
    EXPECT_TRUE(QFileInfo::exists(other.fileName()));
}

// A chat write cut short (a crash, a kill) leaves its temporary file beside the chat files. The
// next start removes those that no write holds, and nothing else.
TEST_F(AIAssistantManagerTest, TemporaryFilesOfWritesCutShortAreRemovedAtStart)
{
    const QDir folder(sessionsFolder);
    QString stored;
    QStringList seenWhileWriting;
    {
        auto manager = makeManager();
        // The writer's own temporary file, as it is while the data are in it.
        manager->setWriteGateForTesting([&] {
            // Runs while the data are in the temporary file and before it takes its final name, so
            // the listing shows that file alone. QDir::Hidden is needed because the name starts
            // with a dot.
            seenWhileWriting = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        });
        stored = manager->newSession().fileName();
        ASSERT_TRUE(manager->waitForPendingWrites());
    }
    ASSERT_EQ(seenWhileWriting.size(), 1);
    const QString partial = seenWhileWriting[0];
    ASSERT_TRUE(partial.startsWith("." + stored + ".partial-")) << partial.toStdString();
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{stored})
        << "a finished write leaves only the chat file";

    // An hour back makes a planted file old enough to count as left over. `fresh` keeps its real
    // time and must survive for that reason alone.
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    const auto plant = [&](const QString &name, bool old) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"id\": \"half");
        // Flushed before the time is set: data still in the buffer would be written at close and
        // make the file look new again.
        file.flush();
        if (old) {
            EXPECT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        return folder.filePath(name);
    };
    const QString id = QStringLiteral("0F8A3C52-9D1E-4B7A-8C6D-5E4F3A2B1C0D");
    // Takes the very name the writer used, so the cleaning is tested against a real name and not
    // just against invented ones.
    const QString left = plant(partial, true);
    const QString alsoLeft = plant("." + id + ".json.partial-x9Qz0B", true);
    const QString held = plant("." + id + ".json.partial-OqOgvG", true);
    const QString fresh = plant("." + id + ".json.partial-QwErTy", false);
    // Near misses, all old, so only their names can save them: another ending, no leading dot, an
    // id in lower case, five characters after the dash instead of six, and a name that is not an
    // id.
    const QStringList usersOwn = {plant(id + ".json.backup", true), plant(id + ".json.partial-AbCdEf", true),
                                  plant("." + id.toLower() + ".json.partial-AbCdEf", true),
                                  plant("." + id + ".json.partial-AbCdE", true),
                                  plant(".notes.json.partial-AbCdEf", true)};
    ASSERT_TRUE(folder.mkpath("Damaged"));
    // The name and age would fit, but the file lies in a subfolder, where the cleaning must not
    // go.
    const QString inSubfolder = plant("Damaged/." + id + ".json.partial-ZyXwVu", true);
    QTemporaryDir outside;
    const QString target = outside.filePath("kept.txt");
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.close();
    // A symbolic link under a fitting name: neither the link nor the file it points to outside the
    // folder may go.
    const QString link = folder.filePath("." + id + ".json.partial-LnKabc");
    ASSERT_TRUE(QFile::link(target, link));

    // Another run of the program is writing that one: its writer holds the lock.
    const int writer = ::open(QFile::encodeName(held).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A flock lock belongs to the open file and not to the process, so this one also shuts out the
    // manager, which opens the file anew in the same process.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    // The cleaning happens while the manager is built, so the lock has to be held until this line
    // is done; closing the descriptor afterwards drops it.
    auto reloaded = makeManager();
    ::close(writer);
    // One chat only: none of the planted files was read as a session.
    ASSERT_EQ(reloaded->sessions().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(left));
    // Its id belongs to no stored chat, so a left-over file goes whether or not its chat exists.
    EXPECT_FALSE(QFileInfo::exists(alsoLeft));
    EXPECT_TRUE(QFileInfo::exists(held)) << "a live write keeps its file";
    EXPECT_TRUE(QFileInfo::exists(fresh)) << "a file just made may not be locked yet";
    for (const QString &path : usersOwn)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(inSubfolder));
    // Asks about the link itself, since QFileInfo::exists follows a link and would answer for its
    // target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(stored)));
}

TEST_F(AIAssistantManagerTest, StreamedReplyGrowsInOrderAndIsStoredWhole)
{
    auto manager = makeManager();
    manager->newSession();
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::Mock)));
    QStringList seen;
    QFuture<AIMessage> sent = manager->sendMessage(QStringLiteral("show me the branches"),
                                                   [&](const QString &soFar) { seen.append(soFar); });
    // Checked before any waiting: the state has changed and the question is in the chat by the
    // time `sendMessage` returns.
    EXPECT_EQ(manager->state(), AIAssistantState::processing());
    EXPECT_EQ(manager->currentSession()->messages.last().content, QStringLiteral("show me the branches"));
    ASSERT_TRUE(waitForFuture(sent));
    const AIMessage reply = sent.result();
    ASSERT_FALSE(seen.isEmpty());
    // The callback gets the whole text so far and not the new piece, so each value must begin with
    // the one before and the last must equal the reply.
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i].startsWith(seen[i - 1]));
    EXPECT_EQ(seen.last(), reply.content);
    EXPECT_TRUE(reply.content.startsWith(QStringLiteral("Here are the branches")));
    EXPECT_TRUE(reply.isCanned);
    EXPECT_EQ(manager->state(), AIAssistantState::ready());
    EXPECT_EQ(manager->currentSession()->messages.last().id, reply.id);
    // The new chat has taken its title from the first message sent.
    EXPECT_EQ(manager->currentSession()->title, QStringLiteral("show me the branches"));
    EXPECT_EQ(manager->sessions()[0], *manager->currentSession());

    manager->waitForPendingWrites();
    QFile stored(storedFile(*manager));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const std::optional<AIChatSession> onDisk = AIChatSession::fromJsonData(stored.readAll());
    ASSERT_TRUE(onDisk.has_value());
    // The system prompt, the question and the reply; the reply's canned mark must survive the file
    // as well.
    EXPECT_EQ(onDisk->messages.size(), 3);
    EXPECT_TRUE(onDisk->messages[2].isCanned);
}

TEST_F(AIAssistantManagerTest, RepliesAreScreenedAndTheirToolCallsRunOrFail)
{
    struct Case {
        QString reply;
        QString stored;
        QStringList calls;
    };
    // Text before a call is kept and the result follows it; without such text the result stands
    // alone. "status" finds git_status. An unknown tool gives an error with the original reply. A
    // reply that goes on to write the user's turn is replaced whole and its call is not run. An
    // empty reply is still stored as a message.
    const QList<Case> cases = {
        {QStringLiteral("Let me check.\n[TOOL: git_status()]"),
         QStringLiteral("Let me check.\n\n**Result:**\nOn branch main"), {QStringLiteral("git_status")}},
        {QStringLiteral("[TOOL: status()]"), QStringLiteral("On branch main"), {QStringLiteral("git_status")}},
        {QStringLiteral("[TOOL: launch_rockets()]"),
         QStringLiteral("Tool execution failed: Unknown tool: launch_rockets\n\nOriginal response: [TOOL: launch_rockets()]"),
         {}},
        {QStringLiteral("Sure\nUser: now commit\n[TOOL: git_status()]"), AIAssistantManager::fallbackReply(), {}},
        {QString(), QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // All the cases share one list, so the calls of the case before must go first.
        toolCalls->clear();
        auto manager = readyManager(std::make_shared<ScriptedProvider>(QStringList{c.reply}));
        QFuture<AIMessage> sent = manager->sendMessage(QStringLiteral("go"));
        ASSERT_TRUE(waitForFuture(sent));
        EXPECT_EQ(sent.result().content, c.stored);
        EXPECT_EQ(*toolCalls, c.calls);
        EXPECT_EQ(manager->state(), AIAssistantState::ready());
        EXPECT_EQ(manager->currentSession()->messages.size(), 3); // system, user, one reply
    }
}

TEST_F(AIAssistantManagerTest, AChangingToolWaitsForConfirmationAndARefusalRunsNothing)
{
    for (bool confirm : {false, true}) {
        toolCalls->clear();
        auto manager = readyManager(std::make_shared<ScriptedProvider>(
            QStringList{QStringLiteral("Committing.\n[TOOL: git_commit(message=from a file)]")}));
        QFuture<AIMessage> sent = manager->sendMessage(QStringLiteral("commit please"), [](const QString &) {});
        const QUuid id = manager->currentSession()->id;
        // The call is kept under the chat's id and appears only once the reply has been generated,
        // so the test has to wait for it.
        ASSERT_TRUE(waitUntil([&] { return manager->pendingToolCall(id).has_value(); }));
        const AIPendingToolCall call = *manager->pendingToolCall(id);
        EXPECT_EQ(call.toolName, QStringLiteral("git_commit"));
        EXPECT_EQ(call.arguments.value(QStringLiteral("message")), QStringLiteral("from a file"));
        EXPECT_EQ(call.explanation, QStringLiteral("Committing."));
        // The send stays open while the question stands, and the tool has not run.
        EXPECT_FALSE(sent.isFinished());
        EXPECT_TRUE(toolCalls->isEmpty());

        manager->answerPendingToolCall(id, confirm);
        ASSERT_TRUE(waitForFuture(sent));
        if (confirm) {
            EXPECT_EQ(*toolCalls, QStringList{QStringLiteral("git_commit:from a file")});
            EXPECT_EQ(sent.result().content, QStringLiteral("Committing.\n\n**Result:**\nCommitted"));
        } else {
            // After a refusal the future still ends normally: the reply keeps its explanation and
            // says that the tool was not run.
            EXPECT_TRUE(toolCalls->isEmpty());
            EXPECT_TRUE(sent.result().content.startsWith(QStringLiteral("Committing.\n\n**Not run:** git_commit")));
        }
        EXPECT_FALSE(manager->pendingToolCall(id).has_value());
        EXPECT_EQ(manager->state(), AIAssistantState::ready());
    }
}

TEST_F(AIAssistantManagerTest, ASecondSendInTheSameChatIsRefusedAndCancellingKeepsThePartialReply)
{
    // Holds after two pieces, so "never" must not turn up in the partial reply.
    auto provider = std::make_shared<ScriptedProvider>(
        QStringList{QStringLiteral("Partial "), QStringLiteral("answer "), QStringLiteral("never")}, 2);
    auto manager = readyManager(provider);
    QString lastSeen;
    QFuture<AIMessage> first = manager->sendMessage(QStringLiteral("one"), [&](const QString &s) { lastSeen = s; });
    // Both conditions are needed: the provider can be at its hold before the last piece has
    // reached the callback.
    ASSERT_TRUE(waitUntil([&] { return provider->held.load() && lastSeen == QStringLiteral("Partial answer "); }));

    QFuture<AIMessage> second = manager->sendMessage(QStringLiteral("two"));
    ASSERT_TRUE(waitForFuture(second));
    try {
        second.result();
        FAIL() << "a second send was accepted";
    } catch (const AIAssistantError &error) {
        EXPECT_EQ(error.kind(), AIAssistantError::Kind::ReplyInProgress);
    }

    // The held provider sees the cancel and throws, yet the future ends with a message: the text
    // received so far, marked as partial.
    manager->cancelReply(manager->currentSession()->id);
    ASSERT_TRUE(waitForFuture(first));
    const AIMessage partial = first.result();
    EXPECT_EQ(partial.content, QStringLiteral("Partial answer "));
    EXPECT_TRUE(partial.isPartial);
    EXPECT_EQ(manager->state(), AIAssistantState::ready());
    const QList<AIMessage> &messages = manager->currentSession()->messages;
    // System prompt, "one" and the partial reply: the refused "two" has left no trace in the chat.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1].content, QStringLiteral("one"));
    manager->waitForPendingWrites();
    QFile stored(storedFile(*manager));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(AIChatSession::fromJsonData(stored.readAll())->messages.last().isPartial);
}

TEST_F(AIAssistantManagerTest, AReplyRunningWhenANewModelLoadsEndsOnTheModelItStartedOn)
{
    auto old = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("Old "), QStringLiteral("model")}, 1);
    auto manager = readyManager(old);
    const QUuid chat = manager->currentSession()->id;
    QList<AIAssistantState> states;
    QObject::connect(manager.get(), &AIAssistantManager::stateChanged, [&](const AIAssistantState &s) { states.append(s); });
    QFuture<AIMessage> first = manager->sendMessage(QStringLiteral("one"), [](const QString &) {});
    ASSERT_TRUE(waitUntil([&] { return old->held.load(); }));

    // Another model is chosen and loads while the reply is half written.
    source.selected = QStringLiteral("org/new");
    source.provider = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("New model")});
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
    // The load is over, but the running reply keeps the state at processing; ready comes only when
    // the reply ends.
    EXPECT_EQ(manager->state(), AIAssistantState::processing());
    EXPECT_EQ(manager->modelBeingLoaded(), std::nullopt);
    // The turn keeps the name of the model it started on, although a new one is already loaded.
    EXPECT_EQ(manager->turn(chat)->model, QStringLiteral("MLX: org/model"));

    old->release();
    ASSERT_TRUE(waitForFuture(first));
    EXPECT_EQ(first.result().content, QStringLiteral("Old model"));
    EXPECT_EQ(manager->state(), AIAssistantState::ready());
    QFuture<AIMessage> second = manager->sendMessage(QStringLiteral("two"), [](const QString &) {});
    ASSERT_TRUE(waitForFuture(second));
    EXPECT_EQ(second.result().content, QStringLiteral("New model"));
    EXPECT_EQ(manager->turn(chat)->model, QStringLiteral("MLX: org/new"));
    // Two rounds and nothing else: the load in between published neither loading nor ready while
    // the reply was running.
    EXPECT_EQ(states, (QList<AIAssistantState>{AIAssistantState::processing(), AIAssistantState::ready(),
                                               AIAssistantState::processing(), AIAssistantState::ready()}));
}

TEST_F(AIAssistantManagerTest, ALoadThatFailsWhileAReplyRunsKeepsItsErrorWhenTheReplyEnds)
{
    auto held = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("Half "), QStringLiteral("done")}, 1);
    auto manager = readyManager(held);
    QFuture<AIMessage> reply = manager->sendMessage(QStringLiteral("one"), [](const QString &) {});
    ASSERT_TRUE(waitUntil([&] { return held->held.load(); }));
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::LlamaCpp)));
    // A failed load, unlike one that works, replaces the processing state at once. The state is
    // kept here to compare it after the reply ends.
    const AIAssistantState failed = manager->state();
    ASSERT_EQ(failed.kind, AIAssistantState::Kind::Error);

    held->release();
    ASSERT_TRUE(waitForFuture(reply));
    EXPECT_EQ(reply.result().content, QStringLiteral("Half done"));
    // The reply ends on its model, and the failure stays: sending waits for a load that works.
    EXPECT_EQ(manager->state(), failed);
    QFuture<AIMessage> refused = manager->sendMessage(QStringLiteral("two"));
    ASSERT_TRUE(waitForFuture(refused));
    EXPECT_THROW(refused.result(), AIAssistantError);
}

TEST_F(AIAssistantManagerTest, AGenerationFailureSetsTheErrorAndStoresNoReply)
{
    auto manager = readyManager(std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("half")}, -1, true));
    manager->waitForPendingWrites();
    QFuture<AIMessage> sent = manager->sendMessage(QStringLiteral("hello"), [](const QString &) {});
    ASSERT_TRUE(waitForFuture(sent));
    EXPECT_THROW(sent.result(), AIAssistantError);
    EXPECT_EQ(manager->state(), AIAssistantState::error(QStringLiteral("Text generation failed: the model ran out of memory")));
    // In memory the question stays after the failure: the system prompt and "hello", without the
    // half reply.
    EXPECT_EQ(manager->currentSession()->messages.size(), 2);
    manager->waitForPendingWrites();
    QFile stored(storedFile(*manager));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // On disk there is only the system prompt: the question was not stored when it was sent, and
    // the failure did not store it either.
    EXPECT_EQ(AIChatSession::fromJsonData(stored.readAll())->messages.size(), 1);

    // From the error state only a new load lets sending go on.
    QFuture<AIMessage> refused = manager->sendMessage(QStringLiteral("again"));
    ASSERT_TRUE(waitForFuture(refused));
    EXPECT_THROW(refused.result(), AIAssistantError);
}

TEST_F(AIAssistantManagerTest, AReplyStaysWithItsChatWhenTheUserMovesToAnother)
{
    auto provider = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("for "), QStringLiteral("the first")}, 1);
    auto manager = readyManager(provider);
    const QUuid first = manager->currentSession()->id;
    QFuture<AIMessage> sent = manager->sendMessage(QStringLiteral("question"), [](const QString &) {});
    ASSERT_TRUE(waitUntil([&] { return provider->held.load(); }));
    // Makes another chat current while the first one's reply is held, so the reply ends with its
    // own chat in the background.
    const AIChatSession second = manager->newSession();
    provider->release();
    ASSERT_TRUE(waitForFuture(sent));
    EXPECT_EQ(manager->currentSession()->id, second.id);
    EXPECT_EQ(manager->currentSession()->messages.size(), 1);
    // Looked up by id, because the place of a chat in the list depends on when it was last
    // updated.
    const auto stored = std::find_if(manager->sessions().cbegin(), manager->sessions().cend(),
                                     [&](const AIChatSession &s) { return s.id == first; });
    ASSERT_NE(stored, manager->sessions().cend());
    EXPECT_EQ(stored->messages.last().content, QStringLiteral("for the first"));
}

TEST_F(AIAssistantManagerTest, SendingNeedsASessionAndALoadedProvider)
{
    auto manager = makeManager();
    auto kindOf = [](QFuture<AIMessage> future) {
        waitForFuture(future);
        try {
            future.result();
        } catch (const AIAssistantError &error) {
            return error.kind();
        }
        // Reached when the future holds no error. Neither check below expects Cancelled, so a send
        // that was wrongly accepted makes the test fail.
        return AIAssistantError::Kind::Cancelled;
    };
    // Both the session and the model are missing here, so this also fixes the order: the session
    // is checked first.
    EXPECT_EQ(kindOf(manager->sendMessage(QStringLiteral("hi"))), AIAssistantError::Kind::NoActiveSession);
    manager->newSession();
    EXPECT_EQ(kindOf(manager->sendMessage(QStringLiteral("hi"))), AIAssistantError::Kind::ModelNotLoaded);
    // A refused send adds no message and leaves the state idle instead of turning it into an
    // error.
    EXPECT_EQ(manager->currentSession()->messages.size(), 1);
    EXPECT_EQ(manager->state(), AIAssistantState::idle());
}

// A chat file stuck in the file system does not keep Quit from ending, and the write cut short
// leaves the stored chat whole: the new text never replaces it half written.
TEST_F(AIAssistantManagerTest, QuitEndsWhileAChatFileIsStuckAndTheStoredChatStaysWhole)
{
    auto provider = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("First "), QStringLiteral("reply")}, 1);
    auto manager = readyManager(provider);
    // The new chat must be on disk before its bytes are read for the later comparison, and before
    // the gate can stop a write.
    ASSERT_TRUE(manager->waitForPendingWrites());
    const QString file = storedFile(*manager);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();

    WorkGate writes;
    manager->setWriteGateForTesting(writes.passage());
    // Closed before the send, so the write that stores the first reply is the one that gets stuck.
    writes.close();
    manager->setQuitWriteLimitForTesting(300);
    QFuture<AIMessage> first = manager->sendMessage(QStringLiteral("one"), [](const QString &) {});
    // May come before the provider reaches its hold; the release is remembered, so the reply then
    // runs through.
    provider->release();
    ASSERT_TRUE(waitForFuture(first));
    ASSERT_TRUE(writes.waitForArrivals(1));
    // A second reply is running at quit: its partial text queues behind the stuck write.
    auto second = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("Never "), QStringLiteral("ends")}, 1);
    // The first provider has been released and would not hold again, so a new one is needed for a
    // reply that is still running at quit.
    source.provider = second;
    ASSERT_TRUE(waitForFuture(manager->loadModel(ModelProviderKind::MLX)));
    QFuture<AIMessage> running = manager->sendMessage(QStringLiteral("two"), [](const QString &) {});
    ASSERT_TRUE(waitUntil([&] { return second->held.load(); }));

    // Queued for the event loop, because a quit asked for before `exec` has no effect.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // Quit returned with the write still held at the gate: nothing was renamed into place.
    EXPECT_EQ(writes.arrivals(), 1);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before);
    stored.close();
    // Quitting ended the running reply as a cancel does, so its future finishes with a partial
    // message.
    ASSERT_TRUE(waitForFuture(running));
    EXPECT_TRUE(running.result().isPartial);

    auto reloaded = makeManager();
    ASSERT_EQ(reloaded->sessions().size(), 1);
    EXPECT_EQ(reloaded->sessions()[0].messages.size(), 1); // the system prompt, as stored before
    // No such folder means that the stored chat could be read: a file cut off halfway would have
    // been moved there.
    EXPECT_FALSE(QFileInfo::exists(QDir(sessionsFolder).filePath(QStringLiteral("Damaged"))));
    manager.reset(); // its writer was left behind at quit: going does not wait for it either
    // Opened only after the manager is gone; opening it earlier would hide a destructor that waits
    // for the held write.
    writes.open();
}

// The model a load announces is named as it is once it answers.
TEST_F(AIAssistantManagerTest, TheModelBeingLoadedIsNamedAsTheModelInUse)
{
    // The order matters: the cases share one manager, and the failing llama.cpp load must leave
    // the model of the case before it in use.
    const struct {
        ModelProviderKind kind;
        const char *loading;
        const char *inUse; // after the load: llama.cpp fails and leaves the one before
    } cases[] = {
        {ModelProviderKind::Mock, "Mock", "Mock"},
        {ModelProviderKind::MLX, "MLX: org/Some-Model", "MLX: org/Some-Model"},
        {ModelProviderKind::LlamaCpp, "llama.cpp", "MLX: org/Some-Model"},
    };
    auto manager = makeManager();
    source.selected = QStringLiteral("org/Some-Model");
    source.provider = std::make_shared<ScriptedProvider>(QStringList{QStringLiteral("x")});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loading);
        QStringList announced;
        // The signal comes when a load begins and when it ends, failed or not. Reading the name
        // inside the handler gives the model first and "(none)" afterwards.
        const QMetaObject::Connection watching = QObject::connect(manager.get(), &AIAssistantManager::modelLoadChanged, [&] {
            announced.append(manager->modelBeingLoaded().value_or(QStringLiteral("(none)")));
        });
        ASSERT_TRUE(waitForFuture(manager->loadModel(c.kind)));
        // The handler refers to this round's `announced`, while the manager lives on into the next
        // round, so the connection must end here.
        QObject::disconnect(watching);
        EXPECT_EQ(announced, (QStringList{QString::fromUtf8(c.loading), QStringLiteral("(none)")}));
        EXPECT_EQ(manager->currentModelDescription(), QString::fromUtf8(c.inUse));
    }
}
