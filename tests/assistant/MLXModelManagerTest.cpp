/*
 * Drives an MLXModelManager against the fixture's hub and follows a download through the state
 * shown for the model, the set of downloaded models, the settings and the hub cache on disk. Tests
 * that need a moment in mid-download let the hub stop a file after some bytes, wait until it
 * counts a held answer, act, and then release it. The hub's request count and byte ranges tell
 * whether a second attempt resumed or needed no network. Ending the program and running out of
 * disk are played in a helper process, steered by lines on its input and watched through its
 * output. Loops over faults or endings open a TempHome for each case, while the hub is shared by
 * them.
 */
#include "assistant/AIAssistantError.h"
#include "assistant/AIAssistantManager.h"
#include "assistant/AIToolProvider.h"
#include "assistant/HubClient.h"
#include "assistant/MLXModelManager.h"
#include "assistant/MLXModelProvider.h"

#include "ModelHubFixture.h"

#include "platform/MainThread.h"
#include "platform/SettingsStore.h"
#include "support/AwaitFuture.h"
#include "support/EventLoop.h"

#include <QCryptographicHash>
#include <QProcess>

#include <csignal>

namespace {

const QString Qwen = QStringLiteral("mlx-community/Qwen2.5-3B-Instruct-4bit");
const QString Gemma = QStringLiteral("mlx-community/gemma-2-2b-it-4bit");

// Every test begins with two small models of different architectures on the hub, so one can be
// broken, held or cancelled while the other shows that it is unaffected. A test that needs other
// files calls addModel again with the same id.
class MLXModelManagerTest : public ModelHubTest
{
protected:
    void SetUp() override
    {
        hub.addModel(Qwen, tinyModelFiles("qwen2"));
        hub.addModel(Gemma, tinyModelFiles("gemma2"));
    }

    // The helper is a separate process because the tests using it end a whole program or limit its
    // disk, which cannot be done to the test runner itself.
    static std::unique_ptr<QProcess> startHelper(const QString &modelId, const QStringList &extra = {})
    {
        return startDownloadHelper(modelId, extra);
    }
    static bool waitForLine(QProcess &helper, const QString &prefix, QString *output)
    {
        return waitForHelperLine(helper, prefix, output);
    }

    // Picks from the helper's output the lines that name a partial file: "file x.incomplete" is
    // kept, "file x" and "finished error" are dropped. An empty list means the helper listed no
    // partial file.
    static QStringList incompleteFiles(const QString &text)
    {
        QStringList found;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("file ")) && line.contains(QLatin1String(".incomplete")))
                found.append(line);
        }
        return found;
    }

    // The blob of `weights` in the hub cache of the home of the moment.
    static QString weightsBlob(const QString &repoId, const QByteArray &weights)
    {
        // A blob is named by the SHA-256 of its content in hex, so the path follows from the bytes
        // alone. The cache folder is asked for at each call; inside a loop this must run after the
        // case's TempHome exists, or it points into another home.
        return HubClient::defaultCacheFolder() + QLatin1Char('/') + HubClient::repoFolderName(repoId) + QStringLiteral("/blobs/") +
               QString::fromLatin1(QCryptographicHash::hash(weights, QCryptographicHash::Sha256).toHex());
    }

    // The error text a failed future holds, or empty.
    static QString failure(QFuture<void> future)
    {
        // waitForFinished rethrows the exception stored in the future, which is why waiting is
        // inside the try. Success gives an empty string, so callers compare with QString() and see
        // the error text in the output when that check fails.
        try {
            future.waitForFinished();
            return {};
        } catch (const std::exception &e) {
            return describeError(e);
        }
    }
};

TEST_F(MLXModelManagerTest, FirstStartKnowsNothing)
{
    MLXModelManager manager;
    EXPECT_EQ(manager.selectedModelId(), std::nullopt);
    EXPECT_TRUE(manager.downloadedModels().isEmpty());
    ASSERT_EQ(manager.availableModels().size(), 5);
    EXPECT_EQ(manager.availableModels().first().id, Qwen);
    // Each catalogue entry must have an explicit state. The default given by value() for an absent
    // key would only pass if it equalled notDownloaded.
    for (const MLXModelInfo &model : manager.availableModels())
        EXPECT_EQ(manager.downloadStates().value(model.id), MLXModelDownloadState::notDownloaded()) << model.id.toStdString();
}

TEST_F(MLXModelManagerTest, ADownloadGoesThroughItsStatesAndPersists)
{
    // Both lists live outside the inner block, because they are examined after the manager that
    // filled them is gone. Ending that manager first also makes the later one a real restart.
    QList<MLXModelDownloadState> seen;
    QList<std::pair<QString, double>> reports;
    {
        MLXModelManager manager;
        // The state is read back inside the signal handler, so the list records what a listener
        // would see at that moment, not what the signal might carry.
        QObject::connect(&manager, &MLXModelManager::downloadStatesChanged, [&] {
            EXPECT_TRUE(MainThread::isCurrent());
            seen.append(manager.stateOf(Qwen));
        });
        const QFuture<void> download = manager.downloadModel(Qwen, [&](const QString &status, double fraction) {
            EXPECT_TRUE(MainThread::isCurrent());
            // The callback runs after the state shows the report.
            EXPECT_EQ(manager.stateOf(Qwen), MLXModelDownloadState::downloading(fraction, status));
            reports.append({status, fraction});
        });
        ASSERT_TRUE(waitForFuture(download));
        EXPECT_EQ(failure(download), QString());
        EXPECT_EQ(manager.stateOf(Qwen), MLXModelDownloadState::downloaded());
        EXPECT_TRUE(manager.downloadedModels().contains(Qwen));
        manager.selectModel(Qwen);

        // Downloading it again asks nothing.
        const int requests = hub.requestCount();
        bool called = false;
        const QFuture<void> again = manager.downloadModel(Qwen, [&](const QString &, double) { called = true; });
        ASSERT_TRUE(waitForFuture(again));
        EXPECT_FALSE(called);
        EXPECT_EQ(hub.requestCount(), requests);
    }
    // Three is the least that shows progress: the starting state, at least one state in between,
    // and the final one.
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), MLXModelDownloadState::downloading(0, QStringLiteral("Starting download...")));
    EXPECT_EQ(seen.last(), MLXModelDownloadState::downloaded());
    double previous = 0;
    // The last entry is the downloaded state, so it is cut off; of 6 entries the first 5 are
    // checked. Progress may stand still between two signals but must not fall.
    for (const MLXModelDownloadState &state : seen.mid(0, seen.size() - 1)) {
        EXPECT_EQ(state.kind, MLXModelDownloadState::Kind::Downloading);
        EXPECT_GE(state.progress, previous);
        previous = state.progress;
    }
    EXPECT_EQ(reports.last(), std::make_pair(QStringLiteral("Model loaded successfully"), 1.0));

    // A restart reads both back, even with the cache gone.
    QDir(repoFolder(Qwen)).removeRecursively();
    // With the model's folder deleted, the settings are the only place left from which this
    // manager can learn about the download and the selection.
    MLXModelManager restarted;
    EXPECT_EQ(restarted.selectedModelId(), Qwen);
    EXPECT_EQ(restarted.downloadedModels(), QSet<QString>{Qwen});
    EXPECT_EQ(restarted.stateOf(Qwen), MLXModelDownloadState::downloaded());
    EXPECT_EQ(restarted.stateOf(Gemma), MLXModelDownloadState::notDownloaded());
}

TEST_F(MLXModelManagerTest, AFailedDownloadEndsInErrorAndCountsNothing)
{
    // One sentence serves two checks: it must occur in the error of the future, which the caller
    // of the download sees, and in the message of the state, which the list of models shows.
    struct Case {
        const char *name;
        std::function<void()> fault;
        const char *sentence;
    };
    // The three faults strike at different points: before any file is sent, part way through the
    // weights, and after all bytes have arrived. The 64 in the second sentence is the length at
    // which the hub cuts the file.
    const Case cases[] = {
        {"not found", [&] { hub.setStatus(Qwen, 404); }, "404"},
        {"truncated", [&] { hub.cutFileOnce(Qwen + QStringLiteral("/model.safetensors"), 64); }, "ended after 64"},
        {"hash mismatch", [&] { hub.corruptFile(Qwen + QStringLiteral("/model.safetensors")); }, "does not match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home keeps partial files and settings of one fault away from the next, which would
        // otherwise resume instead of starting at the first byte.
        TempHome home;
        c.fault();
        MLXModelManager manager;
        const QFuture<void> download = manager.downloadModel(Qwen);
        ASSERT_TRUE(waitForFuture(download));
        const QString message = failure(download);
        EXPECT_TRUE(message.contains(QLatin1String(c.sentence))) << message.toStdString();
        const MLXModelDownloadState state = manager.stateOf(Qwen);
        EXPECT_EQ(state.kind, MLXModelDownloadState::Kind::Error);
        EXPECT_TRUE(state.message.contains(QLatin1String(c.sentence))) << state.message.toStdString();
        EXPECT_FALSE(manager.downloadedModels().contains(Qwen));
        // The key itself must be absent, not just lack this model: a failure writes no list at
        // all.
        EXPECT_FALSE(SettingsStore::contains(MLXModelManager::downloadedModelsKey));
        // What is on disk does not count at the next look either.
        manager.checkDownloadedModels();
        EXPECT_FALSE(manager.downloadedModels().contains(Qwen));
        // Status 0 takes back the 404 of the first case. The hub outlives the loop body, so
        // without this the truncated case would fail with 404 and not with its own sentence.
        hub.setStatus(Qwen, 0);
    }
}

TEST_F(MLXModelManagerTest, TheSameModelDownloadsOnceWhileAnotherMayDownloadBeside)
{
    // The hub sends 500 bytes of the weights and then waits, which keeps the first download under
    // way for as long as the test needs it.
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 500);
    MLXModelManager manager;
    const QFuture<void> first = manager.downloadModel(Qwen);
    // The held answer proves that the first download has reached the weights. Asking a second time
    // before that would leave it to chance what the second call meets.
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));

    // The refusal arrives as a failed future, not as an exception from the call. It must not touch
    // the state either, which still belongs to the first download.
    const QFuture<void> second = manager.downloadModel(Qwen);
    ASSERT_TRUE(waitForFuture(second));
    EXPECT_TRUE(failure(second).contains(QLatin1String("already being downloaded")));
    EXPECT_EQ(manager.stateOf(Qwen).kind, MLXModelDownloadState::Kind::Downloading);
    // The assistant cannot load it meanwhile either.
    EXPECT_THROW(manager.loadProvider(Qwen, {}), AIAssistantError);

    const QFuture<void> other = manager.downloadModel(Gemma);
    ASSERT_TRUE(waitForFuture(other));
    EXPECT_EQ(failure(other), QString());
    EXPECT_EQ(manager.stateOf(Gemma), MLXModelDownloadState::downloaded());
    // Gemma is complete while Qwen is still held, so the two ran side by side; had they been
    // queued, the wait for Gemma would have timed out.
    EXPECT_FALSE(first.isFinished());

    hub.releaseHeld();
    ASSERT_TRUE(waitForFuture(first));
    EXPECT_EQ(failure(first), QString());
    EXPECT_EQ(manager.downloadedModels(), (QSet<QString>{Qwen, Gemma}));
}

TEST_F(MLXModelManagerTest, CancelEndsTheDownloadAndRetryResumes)
{
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 500);
    MLXModelManager manager;
    const QFuture<void> first = manager.downloadModel(Qwen);
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
    manager.cancelDownload(Qwen);
    // The future has to end while the hub still holds its answer: a cancel that waited for more
    // data from the network would hang here.
    ASSERT_TRUE(waitForFuture(first));
    EXPECT_TRUE(failure(first).contains(QLatin1String("cancelled")));
    // Back to not downloaded, with what arrived kept for the retry below.
    EXPECT_EQ(manager.stateOf(Qwen), MLXModelDownloadState::notDownloaded());
    // Releasing only now shows that the cancel did not depend on it, and it clears the hold before
    // the retry asks for the same file.
    hub.releaseHeld();

    const QFuture<void> retry = manager.downloadModel(Qwen);
    ASSERT_TRUE(waitForFuture(retry));
    EXPECT_EQ(failure(retry), QString());
    // Offsets in a range count from 0, so with 500 bytes on disk, 0 to 499, the retry asks from
    // 500 on. A download from scratch would not send this range.
    EXPECT_TRUE(hub.fileRanges().contains(QStringLiteral("bytes=500-")));
}

TEST_F(MLXModelManagerTest, AModelInTheHubCacheCountsWithoutNetwork)
{
    // Another tool's download: the whole model in the hub cache, the hub gone afterwards.
    {
        // Using HubClient directly fills the cache without any manager, so nothing about Gemma
        // reaches the settings. It has to run before the offline override below.
        HubClient client(HubClient::Options::fromEnvironment());
        client.ensureModel(Gemma, {}, {});
    }
    // A folder holding only part of a model does not count.
    QDir().mkpath(repoFolder(Qwen) + QStringLiteral("/blobs"));
    hub.setStatus(Gemma, 500);
    // Two guards against the network: the hub answers Gemma with an error, and the environment
    // asks for offline work. The override must be set before the manager is created, and holds to
    // the end of the test.
    EnvironmentOverride offline("HF_HUB_OFFLINE", QStringLiteral("1"));
    const int requests = hub.requestCount();

    MLXModelManager manager;
    EXPECT_EQ(manager.stateOf(Gemma), MLXModelDownloadState::downloaded());
    EXPECT_EQ(manager.stateOf(Qwen), MLXModelDownloadState::notDownloaded());
    EXPECT_EQ(manager.downloadedModels(), QSet<QString>{Gemma});
    // Found in the cache, but not written to the settings until a save.
    EXPECT_FALSE(SettingsStore::contains(MLXModelManager::downloadedModelsKey));

    // The assistant loads it through the catalogue, without a request.
    AIAssistantManager assistant(QString(), std::make_unique<AIToolProvider>());
    // The assistant gets a plain pointer to the manager. Locals are destroyed in reverse order, so
    // declaring the manager first lets it outlive the assistant.
    assistant.setOnDeviceModelSource(&manager);
    manager.selectModel(Gemma);
    ASSERT_TRUE(waitForFuture(assistant.loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(assistant.state(), AIAssistantState::ready());
    // The manager may show the new provider only after the load's future has finished, so this is
    // polled and not checked at once.
    ASSERT_TRUE(waitUntil([&] { return manager.currentProvider() != nullptr; }));
    EXPECT_EQ(manager.currentProvider()->modelId(), Gemma);
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Gemma);
    EXPECT_EQ(hub.requestCount(), requests);
}

TEST_F(MLXModelManagerTest, AFailedLoadShowsInTheAssistantsState)
{
    hub.setStatus(Qwen, 404);
    MLXModelManager manager;
    AIAssistantManager assistant(QString(), std::make_unique<AIToolProvider>());
    assistant.setOnDeviceModelSource(&manager);
    manager.selectModel(Qwen);
    // Only the end of the load is awaited here. The failure is read from the assistant's state,
    // where a user would meet it.
    ASSERT_TRUE(waitForFuture(assistant.loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(assistant.state().kind, AIAssistantState::Kind::Error);
    EXPECT_FALSE(manager.downloadedModels().contains(Qwen));
    EXPECT_EQ(manager.currentProvider(), nullptr);
}

TEST_F(MLXModelManagerTest, ALoadThatFetchesShowsAsADownloadAndCanBeCancelled)
{
    // Chosen and counted as downloaded, but its files are not here: loading it fetches them.
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
    MLXModelManager manager;
    // This sets the model as downloaded without any file behind it, which is how a manager looks
    // when the cache was emptied after an earlier download.
    manager.markDownloaded(Qwen);
    manager.selectModel(Qwen);
    AIAssistantManager assistant(QString(), std::make_unique<AIToolProvider>());
    assistant.setOnDeviceModelSource(&manager);

    const QFuture<void> load = assistant.loadModel(ModelProviderKind::MLX);
    // Being in the downloading state is not enough: a status with " of " shows that progress
    // within the files has been reported, so the fetch itself is visible through the manager.
    ASSERT_TRUE(waitUntil([&] {
        const MLXModelDownloadState state = manager.stateOf(Qwen);
        return state.kind == MLXModelDownloadState::Kind::Downloading && state.status.contains(QLatin1String(" of "));
    })) << manager.stateOf(Qwen).status.toStdString();
    const QString partial =
        weightsBlob(Qwen, tinyModelFiles("qwen2").value(QStringLiteral("model.safetensors"))) + QStringLiteral(".incomplete");
    // The cancel must wait until all 4000 bytes are in the partial file. With fewer on disk the
    // second load would resume at a smaller offset and the range expected at the end would differ.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(partial).size() == 4000; }));
    manager.cancelDownload(Qwen);
    ASSERT_TRUE(waitForFuture(load));
    // The load's future and the manager's state may settle at different moments, so the state gets
    // its own wait. The manager returns to not downloaded, while the assistant reports an error
    // because it has no model.
    ASSERT_TRUE(waitUntil([&] { return manager.stateOf(Qwen) == MLXModelDownloadState::notDownloaded(); }));
    EXPECT_EQ(assistant.state().kind, AIAssistantState::Kind::Error);
    hub.releaseHeld();

    // Ranges recorded so far belong to the cancelled load. Skipping them makes sure that the
    // resuming range was sent by the second one.
    const qsizetype before = hub.fileRanges().size();
    ASSERT_TRUE(waitForFuture(assistant.loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(assistant.state(), AIAssistantState::ready());
    EXPECT_EQ(manager.stateOf(Qwen), MLXModelDownloadState::downloaded());
    EXPECT_TRUE(manager.downloadedModels().contains(Qwen));
    EXPECT_TRUE(hub.fileRanges().mid(before).contains(QStringLiteral("bytes=4000-")));
}

TEST_F(MLXModelManagerTest, TheModelInUseAnswersWhileANewlyChosenOneLoads)
{
    // These files take the place of the tiny ones from SetUp under the same ids, since this test
    // needs models that can hold a conversation.
    hub.addModel(Qwen, chattingModelFiles("qwen2"));
    hub.addModel(Gemma, chattingModelFiles("gemma2"));
    MLXModelManager manager;
    AIAssistantManager assistant(QString(), std::make_unique<AIToolProvider>());
    assistant.setOnDeviceModelSource(&manager);
    ASSERT_TRUE(waitForFuture(manager.downloadModel(Qwen)));
    manager.selectModel(Qwen);
    ASSERT_TRUE(waitForFuture(assistant.loadModel(ModelProviderKind::MLX)));
    ASSERT_EQ(assistant.state(), AIAssistantState::ready());
    assistant.newSession();
    const QUuid chat = assistant.currentSession()->id;

    // The reply to `text`, and the model the engine says wrote it.
    const auto ask = [&](const QString &text) -> std::pair<AIMessage, QString> {
        const QFuture<AIMessage> reply = assistant.sendMessage(text, [](const QString &) {});
        if (!waitForFuture(reply, 60000))
            return {};
        try {
            return {reply.result(), assistant.turn(chat)->model};
        } catch (const std::exception &e) {
            ADD_FAILURE() << describeError(e).toStdString();
            return {};
        }
    };

    // Gemma is chosen; its weights stop arriving part way, so its load stays under way.
    hub.holdFile(Gemma + QStringLiteral("/model.safetensors"), 4000);
    // Recording starts after Qwen is ready, so the loading state of that first load is not in the
    // list and any loading state found later comes from the change to Gemma.
    QList<AIAssistantState> states;
    QObject::connect(&assistant, &AIAssistantManager::stateChanged, [&](const AIAssistantState &s) { states.append(s); });
    manager.selectModel(Gemma);
    const QFuture<void> load = assistant.loadModel(ModelProviderKind::MLX);
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
    // Two names exist at once during the change: the model on its way, and the one that still
    // answers.
    EXPECT_EQ(assistant.modelBeingLoaded(), QStringLiteral("MLX: ") + Gemma);
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Qwen);

    const auto [during, duringModel] = ask(QStringLiteral("Hello"));
    EXPECT_EQ(during.role, AIMessage::Role::Assistant);
    EXPECT_FALSE(during.isPartial);
    EXPECT_EQ(duringModel, QStringLiteral("MLX: ") + Qwen);
    EXPECT_FALSE(load.isFinished()) << "the message was answered after the load, not during it";
    // Together with the unfinished load this shows that the weights were still held when the reply
    // came, so Gemma cannot have written it.
    EXPECT_EQ(hub.heldCount(), 1);

    hub.releaseHeld();
    ASSERT_TRUE(waitForFuture(load, 60000));
    EXPECT_EQ(assistant.state(), AIAssistantState::ready());
    EXPECT_EQ(assistant.modelBeingLoaded(), std::nullopt);
    EXPECT_EQ(assistant.currentModelDescription(), QStringLiteral("MLX: ") + Gemma);
    // Never "loading": a model answered all along.
    EXPECT_FALSE(states.contains(AIAssistantState::loading()));

    // The same session goes on with the new model: the history is kept and only the writer of the
    // reply changes.
    const auto [after, afterModel] = ask(QStringLiteral("And now?"));
    EXPECT_EQ(after.role, AIMessage::Role::Assistant);
    EXPECT_EQ(afterModel, QStringLiteral("MLX: ") + Gemma);
    EXPECT_EQ(assistant.currentSession()->messages.size(), 5); // the system prompt, two questions, two replies
}

// The helper is ended with exactly 4000 bytes of the weights on disk, and a manager in this
// process then takes its place in the same home. All three endings must leave a partial file that
// can be resumed.
TEST_F(MLXModelManagerTest, EndingTheProgramDuringADownloadExitsAndTheNextStartResumes)
{
    struct Case {
        const char *name;
        // Quit goes through the helper's own input, the signals come from outside. A killed
        // process cannot choose its exit code, so only the first two are held to a clean exit.
        std::function<void(QProcess &)> end;
        bool exitsCleanly;
    };
    const Case cases[] = {
        {"Quit", [](QProcess &helper) { helper.write("quit\n"); }, true},
        {"SIGTERM", [](QProcess &helper) { ::kill(pid_t(helper.processId()), SIGTERM); }, true},
        // Killed outright: its lock on the partial file dies with it and is taken over.
        {"SIGKILL", [](QProcess &helper) { helper.kill(); }, false},
    };
    const QByteArray weights = tinyModelFiles("qwen2").value(QStringLiteral("model.safetensors"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // The path is worked out after the TempHome of this case is in place, and the helper is
        // started after it too, so both processes look into the same cache.
        const QString partial = weightsBlob(Qwen, weights) + QStringLiteral(".incomplete");
        hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
        const qsizetype rangesBefore = hub.fileRanges().size();
        std::unique_ptr<QProcess> helper = startHelper(Qwen);
        QString output;
        ASSERT_TRUE(waitForLine(*helper, QStringLiteral("downloading"), &output)) << output.toStdString();
        ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
        // A held answer only says that the hub has sent its part. The file size says that the
        // helper has written it, which the range expected below relies on.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(partial).size() == 4000; }));
        c.end(*helper);
        // Well within the few seconds a user waits; a worker left running never ends at all.
        ASSERT_TRUE(helper->waitForFinished(10000)) << "the program is still running";
        if (c.exitsCleanly) {
            EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(helper->exitCode(), 0);
        }
        hub.releaseHeld();

        MLXModelManager next;
        // A partial file left in the cache must not be taken for a downloaded model.
        EXPECT_EQ(next.stateOf(Qwen), MLXModelDownloadState::notDownloaded());
        const QFuture<void> resumed = next.downloadModel(Qwen);
        ASSERT_TRUE(waitForFuture(resumed));
        EXPECT_EQ(failure(resumed), QString());
        // The hub keeps the ranges of the earlier cases, which contain the same offset. Only the
        // entries added during this case may prove the resume.
        const QStringList ranges = hub.fileRanges().mid(rangesBefore);
        EXPECT_TRUE(ranges.contains(QStringLiteral("bytes=4000-"))) << ranges.join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(MLXModelManagerTest, EndingTheProgramStopsAReplyBeingWrittenAndKeepsWhatArrived)
{
    // A model big enough to be still writing, far from its token limit, when the program ends.
    lm::ModelShape shape = lm::RandomModelWriter::shapeForParameters("llama", 20e6);
    shape.context = 8192;
    hub.addModel(Qwen, modelFiles(shape));
    struct Case {
        const char *name;
        std::function<void(QProcess &)> end;
    };
    const Case cases[] = {
        {"Quit", [](QProcess &helper) { helper.write("quit\n"); }},
        {"SIGTERM", [](QProcess &helper) { ::kill(pid_t(helper.processId()), SIGTERM); }},
    };
    const QString question = QStringLiteral("What is in this folder?");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        std::unique_ptr<QProcess> helper = startHelper(Qwen, {QStringLiteral("--chat"), question});
        QString output;
        // The line shows that the reply has begun. Ending the helper earlier could leave no
        // partial text to find in the stored chat.
        ASSERT_TRUE(waitForLine(*helper, QStringLiteral("replying"), &output)) << output.toStdString();
        c.end(*helper);
        ASSERT_TRUE(helper->waitForFinished(10000)) << "the program is still running";
        EXPECT_EQ(helper->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper->exitCode(), 0);
        // What the helper printed while ending must be read as well, or a late "replied" would go
        // unnoticed. The earlier "replying" does not match, as it has a y where "replied" has an
        // i.
        output += QString::fromUtf8(helper->readAllStandardOutput());
        EXPECT_FALSE(output.contains(QLatin1String("replied"))) << "the reply ended before the program did";

        // The chat keeps the question and the part of the reply that arrived.
        const QDir sessions(home.dataHome() + QStringLiteral("/Velmora/AI/Sessions"));
        const QStringList files = sessions.entryList({QStringLiteral("*.json")}, QDir::Files);
        // The home is new for this case, so the one file can only be the helper's chat. The count
        // is asserted because first() needs a non-empty list.
        ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(',')).toStdString();
        QFile file(sessions.filePath(files.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<AIChatSession> stored = AIChatSession::fromJsonData(file.readAll());
        ASSERT_TRUE(stored);
        // Three messages, with the question at index 1 and the unfinished reply at index 2.
        // Asserting the size first keeps the indexing within the list.
        ASSERT_EQ(stored->messages.size(), 3);
        EXPECT_EQ(stored->messages[1].content, question);
        EXPECT_EQ(stored->messages[2].role, AIMessage::Role::Assistant);
        EXPECT_TRUE(stored->messages[2].isPartial);
        EXPECT_FALSE(stored->messages[2].content.isEmpty());
    }
}

TEST_F(MLXModelManagerTest, AFullDiskIsFoundBeforeAndLeftAsItWas)
{
    struct Case {
        const char *name;
        qint64 diskBytes;
        bool fillDuringDownload;
    };
    const Case cases[] = {
        // Less room than the hub announces: refused before a byte is written.
        {"too small", 48 * 1024, false},
        // Room at the start, none left halfway.
        {"filled meanwhile", 4 * 1024 * 1024, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // Without the hold, the download could be complete before the filler takes the space.
        if (c.fillDuringDownload)
            hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
        std::unique_ptr<QProcess> helper =
            startHelper(Qwen, {QStringLiteral("--disk-bytes"), QString::number(c.diskBytes)});
        QString output;
        if (c.fillDuringDownload) {
            ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
            helper->write("fill\n");
            // The filler is written before the held answer goes on.
            // The answer goes on once the filler has taken the last free byte.
            ASSERT_TRUE(waitForLine(*helper, QStringLiteral("filled"), &output)) << output.toStdString();
            hub.releaseHeld();
        }
        ASSERT_TRUE(waitForLine(*helper, QStringLiteral("finished "), &output)) << output.toStdString();
        ASSERT_TRUE(helper->waitForFinished(10000));
        output += QString::fromUtf8(helper->readAllStandardOutput());
        EXPECT_TRUE(output.contains(QLatin1String("finished error There is not enough disk space to download")))
            << output.toStdString();
        // Only the refusal at the start is expected to say how much more room is needed; the
        // failure halfway shares just the first sentence.
        if (!c.fillDuringDownload) {
            EXPECT_TRUE(output.contains(QLatin1String("more, and "))) << output.toStdString();
        }
        // Partial files are normally kept for a resume, but on a full disk they would go on taking
        // the space, so none may be left.
        EXPECT_EQ(incompleteFiles(output), QStringList()) << output.toStdString();
    }
}

TEST_F(MLXModelManagerTest, DamagedModelsShowTheCauseAndTheNextDownloadRepairsThem)
{
    // The same map serves three times: as the hub's content, to find the weights blob by its hash,
    // and as the expected content after the repair.
    const QMap<QString, QByteArray> files = tinyModelFiles("qwen2");
    hub.addModel(Qwen, files);
    struct Case {
        const char *name;
        std::function<void(const QString &snapshot)> damage;
        // Removed files are noticed by verifyDownloadedModels. Files that are present but damaged
        // pass for complete until the engine tries to read them.
        bool foundWhenLoading; // else when the sheet looks at the files
        const char *cause;
    };
    const Case cases[] = {
        {"tokenizer missing", [](const QString &snapshot) { QFile::remove(snapshot + QStringLiteral("/tokenizer.json")); },
         false, "tokenizer.json is missing"},
        {"folder removed",
         [](const QString &) {
             QDir(HubClient::defaultCacheFolder() + QLatin1Char('/') + HubClient::repoFolderName(Qwen)).removeRecursively();
         },
         false, "folder"},
        {"weights truncated",
         [&](const QString &) { QFile::resize(weightsBlob(Qwen, files.value(QStringLiteral("model.safetensors"))), 1000); },
         true, "could not be loaded"},
        {"configuration not JSON",
         [](const QString &snapshot) {
             // The snapshot entry is a link into the blobs, so the link is followed and the blob
             // itself overwritten. The file keeps its name while its content no longer fits the
             // hash in it.
             const QString config = QFileInfo(snapshot + QStringLiteral("/config.json")).symLinkTarget();
             QFile file(config);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("{\"model_type\": \"qwen2\", ");
         },
         true, "could not be loaded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        MLXModelManager manager;
        ASSERT_TRUE(waitForFuture(manager.downloadModel(Gemma)));
        ASSERT_TRUE(waitForFuture(manager.downloadModel(Qwen)));
        // Gemma answers until Qwen has loaded.
        const std::shared_ptr<AIModelProviderProtocol> inUse = manager.loadProvider(Gemma, {});
        ASSERT_TRUE(waitUntil([&] { return manager.currentProvider() == inUse; }));
        // The snapshot path is asked for while the model is still whole and handed to the damage
        // function, which then changes the files below it.
        c.damage(HubClient::completeSnapshot(HubClient::defaultCacheFolder(), Qwen));

        // Both branches must lead to the same result: an error state naming the cause, and Qwen
        // gone from the downloaded set, while the model in use stays in place.
        if (c.foundWhenLoading)
            EXPECT_THROW(manager.loadProvider(Qwen, {}), AIAssistantError);
        else
            manager.verifyDownloadedModels();
        ASSERT_TRUE(waitUntil([&] { return manager.stateOf(Qwen).kind == MLXModelDownloadState::Kind::Error; }));
        EXPECT_TRUE(manager.stateOf(Qwen).message.contains(QLatin1String(c.cause))) << manager.stateOf(Qwen).message.toStdString();
        EXPECT_FALSE(manager.downloadedModels().contains(Qwen));
        EXPECT_EQ(manager.currentProvider(), inUse);
        EXPECT_EQ(manager.stateOf(Gemma), MLXModelDownloadState::downloaded());

        // Downloading again fetches what is broken and the model loads.
        const QFuture<void> repair = manager.downloadModel(Qwen);
        ASSERT_TRUE(waitForFuture(repair));
        EXPECT_EQ(failure(repair), QString());
        EXPECT_EQ(manager.stateOf(Qwen), MLXModelDownloadState::downloaded());
        // The whole folder is compared, names and bytes. A repair that trusted a file for merely
        // being there would leave the shortened weights or the broken configuration behind.
        EXPECT_EQ(readFolder(HubClient::completeSnapshot(HubClient::defaultCacheFolder(), Qwen)), files);
        EXPECT_NE(manager.loadProvider(Qwen, {}), nullptr);
    }
}

} // namespace
