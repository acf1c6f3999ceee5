/*
 * Tests a single MLXModelProvider, without a manager around it: load a repository from the test
 * hub, generate text, unload. Loading and streaming run inside the call and report through
 * callbacks, so each test collects what the callbacks deliver and compares it once the call has
 * returned or thrown. Generation depends on a successful load and is refused before it and after
 * an unload. Failures arrive as AIAssistantError, whose kind tells a failed load, an unloaded
 * model and a cancelled stream apart.
 */
#include "assistant/AIAssistantError.h"
#include "assistant/MLXModelProvider.h"

#include "ModelHubFixture.h"

#include "platform/HandBack.h"

namespace {

const QString Repo = QStringLiteral("test-org/tiny-qwen");

using Report = std::pair<QString, double>;

class MLXModelProviderTest : public ModelHubTest
{
protected:
    void SetUp() override { hub.addModel(Repo, tinyModelFiles("qwen2")); }

    // The callback writes to a local list by reference, which works because loadModel makes its
    // reports before it returns. If the load throws, the list is lost with it.
    QList<Report> load(MLXModelProvider &provider)
    {
        QList<Report> reports;
        provider.loadModel([&](const QString &text, double fraction) { reports.append({text, fraction}); });
        return reports;
    }

    // Temperature 0 picks the likeliest token each time, so two runs on the same prompt give the
    // same text and can be compared with each other.
    static AIModelConfig greedy(int maxTokens)
    {
        AIModelConfig config;
        config.temperature = 0;
        config.maxTokens = maxTokens;
        return config;
    }
};

TEST_F(MLXModelProviderTest, LoadingReportsTheFixedSequence)
{
    MLXModelProvider provider(Repo);
    EXPECT_FALSE(provider.isLoaded());
    const QList<Report> reports = load(provider);
    EXPECT_TRUE(provider.isLoaded());

    // Two opening reports, at least one with a percentage, and two closing ones make five.
    ASSERT_GE(reports.size(), 5);
    EXPECT_EQ(reports[0], Report(QStringLiteral("Preparing to load model..."), 0.0));
    EXPECT_EQ(reports[1], Report(QStringLiteral("Downloading model files..."), 0.1));
    // Drops two reports at each end: of 9 reports, those at index 2 to 6 remain.
    const QList<Report> downloading = reports.mid(2, reports.size() - 4);
    ASSERT_FALSE(downloading.isEmpty());
    for (const Report &report : downloading) {
        // "Downloading: N%" with the fraction 0.1 + 0.8 f, N the whole percent of f.
        const double f = (report.second - 0.1) / 0.8;
        ASSERT_TRUE(report.first.startsWith(QLatin1String("Downloading: ")) && report.first.endsWith(QLatin1Char('%')))
            << report.first.toStdString();
        // The prefix "Downloading: " is 13 characters long and chopped(1) removes the percent
        // sign, so "Downloading: 42%" gives 42. The tolerance of one below allows for the part
        // lost in a whole percent.
        const int percent = report.first.mid(13).chopped(1).toInt();
        EXPECT_NEAR(percent, f * 100, 1.0) << report.first.toStdString();
        EXPECT_GE(report.second, 0.1);
        EXPECT_LE(report.second, 0.9);
    }
    EXPECT_EQ(downloading.last(), Report(QStringLiteral("Downloading: 100%"), 0.9));
    EXPECT_EQ(reports[reports.size() - 2], Report(QStringLiteral("Finalizing..."), 0.95));
    EXPECT_EQ(reports.last(), Report(QStringLiteral("Model loaded successfully"), 1.0));

    // A second provider finds the model in the cache: no download reports, no request.
    const int requests = hub.requestCount();
    MLXModelProvider again(Repo);
    EXPECT_EQ(load(again), (QList<Report>{{QStringLiteral("Preparing to load model..."), 0.0},
                                          {QStringLiteral("Downloading model files..."), 0.1},
                                          {QStringLiteral("Finalizing..."), 0.95},
                                          {QStringLiteral("Model loaded successfully"), 1.0}}));
    EXPECT_EQ(hub.requestCount(), requests);
}

TEST_F(MLXModelProviderTest, AFailedLoadIsNeverReportedAsLoaded)
{
    hub.setStatus(Repo, 404);
    MLXModelProvider provider(Repo);
    QList<Report> reports;
    try {
        // The provider is called directly and not through load(), since the reports made before
        // the exception are needed afterwards.
        provider.loadModel([&](const QString &text, double fraction) { reports.append({text, fraction}); });
        FAIL() << "the load succeeded";
    } catch (const AIAssistantError &e) {
        EXPECT_EQ(e.kind(), AIAssistantError::Kind::ModelLoadFailed);
        EXPECT_TRUE(e.detail().contains(QLatin1String("404"))) << e.detail().toStdString();
    }
    EXPECT_FALSE(provider.isLoaded());
    // The two opening reports are made before the hub's answer is known; nothing may follow them.
    EXPECT_EQ(reports.size(), 2);
    for (const Report &report : reports)
        EXPECT_NE(report.first, QStringLiteral("Model loaded successfully"));
}

TEST_F(MLXModelProviderTest, AModelThatCannotBeLoadedFailsAfterItsDownload)
{
    QMap<QString, QByteArray> files = tinyModelFiles("qwen2");
    // The file is valid JSON and arrives intact, so the download succeeds and the load fails only
    // at the unknown architecture.
    files[QStringLiteral("config.json")] = R"({"model_type": "no-such-architecture"})";
    hub.addModel(Repo, files);
    MLXModelProvider provider(Repo);
    EXPECT_THROW(load(provider), AIAssistantError);
    EXPECT_FALSE(provider.isLoaded());
}

TEST_F(MLXModelProviderTest, StreamedPiecesJoinToTheWholeReply)
{
    MLXModelProvider provider(Repo);
    load(provider);
    const QString prompt = QStringLiteral("<|system|>You help.</|system|><|user|>Hello</|user|><|assistant|>");
    const QString whole = provider.generate(prompt, greedy(16), {});
    QStringList pieces;
    provider.generateStream(prompt, greedy(16), [&](const QString &piece) { pieces.append(piece); }, {});
    EXPECT_FALSE(whole.isEmpty());
    // More than one piece shows that the text was really streamed; a single piece holding the
    // whole reply would also pass the comparison below.
    EXPECT_GT(pieces.size(), 1);
    EXPECT_EQ(pieces.join(QString()), whole);

    // With one token allowed, the stream carries at most that token's piece.
    QStringList one;
    provider.generateStream(prompt, greedy(1), [&](const QString &piece) { one.append(piece); }, {});
    // No piece at all is accepted too, as a token need not complete any text. The check after it
    // then compares with an empty string, which every reply starts with.
    EXPECT_LE(one.size(), 1);
    EXPECT_TRUE(whole.startsWith(one.join(QString())));
}

TEST_F(MLXModelProviderTest, GenerationNeedsALoadedModel)
{
    MLXModelProvider provider(Repo);
    // The first round meets a provider that has never loaded. The load and unload at the end of
    // the loop prepare the second round, where the same refusals must come from one that had a
    // model before.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "created" : "unloaded");
        try {
            provider.generate(QStringLiteral("hi"), greedy(4), {});
            ADD_FAILURE() << "generate ran";
        } catch (const AIAssistantError &e) {
            EXPECT_EQ(e.kind(), AIAssistantError::Kind::ModelNotLoaded);
        }
        try {
            provider.generateStream(QStringLiteral("hi"), greedy(4), [](const QString &) {}, {});
            ADD_FAILURE() << "generateStream ran";
        } catch (const AIAssistantError &e) {
            EXPECT_EQ(e.kind(), AIAssistantError::Kind::ModelNotLoaded);
        }
        load(provider);
        provider.unloadModel();
        EXPECT_FALSE(provider.isLoaded());
    }
}

TEST_F(MLXModelProviderTest, UnloadingOrCancellingStopsARunningStream)
{
    MLXModelProvider provider(Repo);
    load(provider);
    struct Case {
        const char *name;
        bool unload;
    };
    for (const Case c : {Case{"cancel", false}, Case{"unload", true}}) {
        SCOPED_TRACE(c.name);
        // A cancel leaves the model loaded, an unload does not. The check lets the cases stand in
        // any order.
        if (!provider.isLoaded())
            load(provider);
        // A cancellation made for each case, so that the one triggered in the first cannot stop
        // the second before it starts.
        AICancellation cancel;
        int pieces = 0;
        try {
            provider.generateStream(QStringLiteral("Tell me a long story"), greedy(200),
                                    [&](const QString &) {
                                        // The stop comes from inside the stream's own callback, at
                                        // the third piece. The limit of 200 tokens leaves plenty
                                        // to write, so an early end is due to the stop.
                                        if (++pieces == 3) {
                                            // The model stays valid for the generation using it.
                                            if (c.unload)
                                                provider.unloadModel();
                                            else
                                                cancel.cancel();
                                        }
                                    },
                                    cancel);
            ADD_FAILURE() << "the stream ran to its end";
        } catch (const AIAssistantError &e) {
            EXPECT_EQ(e.kind(), AIAssistantError::Kind::Cancelled);
        }
        // Exactly three: once the callback has asked for the stop, no further piece may be
        // delivered.
        EXPECT_EQ(pieces, 3);
    }
}

} // namespace
