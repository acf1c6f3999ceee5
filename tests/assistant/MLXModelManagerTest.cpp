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

namespace {

const QString Qwen = QStringLiteral("mlx-community/Qwen2.5-3B-Instruct-4bit");
const QString Gemma = QStringLiteral("mlx-community/gemma-2-2b-it-4bit");

class MLXModelManagerTest : public ModelHubTest
{
protected:
    void SetUp() override
    {
        hub.addModel(Qwen, tinyModelFiles("qwen2"));
        hub.addModel(Gemma, tinyModelFiles("gemma2"));
    }

    // The error text a failed future holds, or empty.
    static QString failure(QFuture<void> future)
    {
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
    for (const MLXModelInfo &model : manager.availableModels())
        EXPECT_EQ(manager.downloadStates().value(model.id), MLXModelDownloadState::notDownloaded()) << model.id.toStdString();
}

TEST_F(MLXModelManagerTest, ADownloadGoesThroughItsStatesAndPersists)
{
    QList<MLXModelDownloadState> seen;
    QList<std::pair<QString, double>> reports;
    {
        MLXModelManager manager;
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
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), MLXModelDownloadState::downloading(0, QStringLiteral("Starting download...")));
    EXPECT_EQ(seen.last(), MLXModelDownloadState::downloaded());
    double previous = 0;
    for (const MLXModelDownloadState &state : seen.mid(0, seen.size() - 1)) {
        EXPECT_EQ(state.kind, MLXModelDownloadState::Kind::Downloading);
        EXPECT_GE(state.progress, previous);
        previous = state.progress;
    }
    EXPECT_EQ(reports.last(), std::make_pair(QStringLiteral("Model loaded successfully"), 1.0));

    // A restart reads both back, even with the cache gone.
    QDir(repoFolder(Qwen)).removeRecursively();
    MLXModelManager restarted;
    EXPECT_EQ(restarted.selectedModelId(), Qwen);
    EXPECT_EQ(restarted.downloadedModels(), QSet<QString>{Qwen});
    EXPECT_EQ(restarted.stateOf(Qwen), MLXModelDownloadState::downloaded());
    EXPECT_EQ(restarted.stateOf(Gemma), MLXModelDownloadState::notDownloaded());
}

TEST_F(MLXModelManagerTest, AFailedDownloadEndsInErrorAndCountsNothing)
{
    struct Case {
        const char *name;
        std::function<void()> fault;
        const char *sentence;
    };
    const Case cases[] = {
        {"not found", [&] { hub.setStatus(Qwen, 404); }, "404"},
        {"truncated", [&] { hub.cutFileOnce(Qwen + QStringLiteral("/model.safetensors"), 64); }, "ended after 64"},
        {"hash mismatch", [&] { hub.corruptFile(Qwen + QStringLiteral("/model.safetensors")); }, "does not match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_FALSE(SettingsStore::contains(MLXModelManager::downloadedModelsKey));
        // What is on disk does not count at the next look either.
        manager.checkDownloadedModels();
        EXPECT_FALSE(manager.downloadedModels().contains(Qwen));
        hub.setStatus(Qwen, 0);
    }
}

TEST_F(MLXModelManagerTest, TheSameModelDownloadsOnceWhileAnotherMayDownloadBeside)
{
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 500);
    MLXModelManager manager;
    const QFuture<void> first = manager.downloadModel(Qwen);
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));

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
    ASSERT_TRUE(waitForFuture(first));
    EXPECT_TRUE(failure(first).contains(QLatin1String("cancelled")));
    EXPECT_EQ(manager.stateOf(Qwen).kind, MLXModelDownloadState::Kind::Error);
    hub.releaseHeld();

    const QFuture<void> retry = manager.downloadModel(Qwen);
    ASSERT_TRUE(waitForFuture(retry));
    EXPECT_EQ(failure(retry), QString());
    EXPECT_TRUE(hub.fileRanges().contains(QStringLiteral("bytes=500-")));
}

TEST_F(MLXModelManagerTest, AModelInTheHubCacheCountsWithoutNetwork)
{
    // Another tool's download: the whole model in the hub cache, the hub gone afterwards.
    {
        HubClient client(HubClient::Options::fromEnvironment());
        client.ensureModel(Gemma, {}, {});
    }
    // A folder holding only part of a model does not count.
    QDir().mkpath(repoFolder(Qwen) + QStringLiteral("/blobs"));
    hub.setStatus(Gemma, 500);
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
    assistant.setOnDeviceModelSource(&manager);
    manager.selectModel(Gemma);
    ASSERT_TRUE(waitForFuture(assistant.loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(assistant.state(), AIAssistantState::ready());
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
    ASSERT_TRUE(waitForFuture(assistant.loadModel(ModelProviderKind::MLX)));
    EXPECT_EQ(assistant.state().kind, AIAssistantState::Kind::Error);
    EXPECT_FALSE(manager.downloadedModels().contains(Qwen));
    EXPECT_EQ(manager.currentProvider(), nullptr);
}

} // namespace
