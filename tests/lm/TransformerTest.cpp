#include "lm/Generation.h"
#include "lm/Kernels.h"
#include "lm/ModelConfig.h"
#include "lm/RandomModelWriter.h"
#include "lm/ThreadPool.h"
#include "lm/Transformer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

using namespace lm;

namespace {

std::filesystem::path pathOf(const QTemporaryDir &dir)
{
    return dir.path().toStdString();
}

// A tiny random model of `family` written into `dir` and loaded; none, with a failure, when
// either step fails.
std::unique_ptr<Transformer> tinyModel(const std::string &family, const QTemporaryDir &dir)
{
    std::string error;
    if (!RandomModelWriter::write(RandomModelWriter::tinyShape(family), pathOf(dir), error)) {
        ADD_FAILURE() << "writing the model: " << error;
        return nullptr;
    }
    auto model = Transformer::load(pathOf(dir), error);
    if (!model)
        ADD_FAILURE() << "loading the model: " << error;
    return model;
}

// Logits of every position from the numpy reference, or an empty vector with a failure.
// `passes`: the sizes of the passes that brought the tokens to the model, one pass when empty.
std::vector<float> referenceLogits(const std::filesystem::path &modelDir, const std::vector<int32_t> &tokens,
                                   const std::vector<int> &passes = {})
{
    auto joined = [](const auto &values) {
        QStringList list;
        for (auto v : values)
            list << QString::number(v);
        return list.join(QLatin1Char(','));
    };
    const QString out = QString::fromStdString((modelDir / "reference.f32").string());
    QStringList arguments = {QStringLiteral(LM_REFERENCE_DIR "/transformer.py"),
                             QString::fromStdString(modelDir.string()), joined(tokens), out};
    if (!passes.empty())
        arguments << joined(passes);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "reference failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> logits(size_t(bytes.size()) / 4);
    std::memcpy(logits.data(), bytes.constData(), logits.size() * 4);
    return logits;
}

// Compared as |ours - reference| <= 1e-3 * (1 + largest reference logit): float32 against the
// reference's float64, well above accumulated rounding and far below any real mistake.
void expectClose(const std::vector<float> &ours, const std::vector<float> &reference, const std::string &what)
{
    ASSERT_EQ(ours.size(), reference.size()) << what;
    float largest = 0;
    for (float r : reference)
        largest = std::max(largest, std::abs(r));
    const float tolerance = 1e-3f * (1 + largest);
    float worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const float d = std::abs(ours[i] - reference[i]);
        if (!(d <= worst)) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, tolerance) << what << ": logit " << worstAt << " is " << ours[worstAt] << ", reference "
                                << reference[worstAt];
}

void editJson(const std::filesystem::path &path, const std::function<void(QJsonObject &)> &edit)
{
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    edit(o);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(o).toJson());
}

const std::vector<int32_t> Sequence = {1, 17, 300, 42, 511, 7, 99, 256, 3, 128, 64, 5};

struct FamilyCase
{
    const char *modelType;
    bool quantized;
    DType denseType;
    size_t maxShardBytes;
    bool wide = false; // large enough for the threaded and batched kernels
    int headDim = 0;   // 0: the family's own; otherwise one the attention's vector paths do not divide
};

class FamilyTest : public ::testing::TestWithParam<FamilyCase>
{
};

} // namespace

// Each family's tiny model: the logits of every position match the numpy reference, both with the
// sequence in one batch and one token at a time through the cache.
TEST_P(FamilyTest, LogitsMatchTheReference)
{
    const FamilyCase &c = GetParam();
    QTemporaryDir tmp;
    ModelShape shape = RandomModelWriter::tinyShape(c.modelType);
    shape.quantized = c.quantized;
    shape.denseType = c.denseType;
    shape.maxShardBytes = c.maxShardBytes;
    if (c.wide) {
        shape.hiddenSize = 256;
        shape.intermediateSize = 768;
        shape.heads = 8;
        shape.kvHeads = 2;
        shape.headDim = 32;
        shape.vocabSize = 2048;
        shape.groupSize = 64;
    }
    if (c.headDim > 0)
        shape.headDim = c.headDim;
    std::string error;
    ASSERT_TRUE(RandomModelWriter::write(shape, pathOf(tmp), error)) << error;
    EXPECT_EQ(std::filesystem::exists(pathOf(tmp) / "model.safetensors.index.json"), c.maxShardBytes > 0);
    // The wide models read a sequence long enough that one new token's attention is split among
    // the threads, and the window of the families that have one slides over it.
    std::vector<int32_t> sequence = Sequence;
    const std::string type = c.modelType;
    if (c.wide) {
        sequence.clear();
        for (int i = 0; i < 200; ++i)
            sequence.push_back((i * 37 + 11) % shape.vocabSize);
        if (type == "gemma2" || type == "mistral" || type == "phi3")
            editJson(pathOf(tmp) / "config.json", [](QJsonObject &o) { o["sliding_window"] = 90; });
        // The published model's context grows 32 times from 4,096: its attention factor (1.19) is
        // far smaller than the one of the generated model's 32 times from 8 (1.63), which makes the
        // 16-bit cache's rounding show above the comparison's tolerance.
        if (type == "phi3")
            editJson(pathOf(tmp) / "config.json", [](QJsonObject &o) { o["original_max_position_embeddings"] = 64; });
    }
    auto model = Transformer::load(pathOf(tmp), error);
    ASSERT_TRUE(model) << error;
    const std::vector<float> reference = referenceLogits(pathOf(tmp), sequence);
    ASSERT_FALSE(reference.empty());

    const int n = int(sequence.size());
    auto batchCache = model->makeCache(n);
    std::vector<float> batch;
    ASSERT_TRUE(model->forward(sequence.data(), n, *batchCache, batch, true, error)) << error;
    expectClose(batch, reference, "batch");

    // Phi-3 picks its rotary factors per pass by the sequence's length, the keys of earlier passes
    // keeping theirs: one token at a time compares with the reference of as many passes.
    std::vector<float> stepReference = reference;
    if (type == "phi3") {
        stepReference = referenceLogits(pathOf(tmp), sequence, std::vector<int>(size_t(n), 1));
        ASSERT_FALSE(stepReference.empty());
    }
    auto stepCache = model->makeCache(n);
    std::vector<float> steps, logits;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(model->forward(&sequence[size_t(i)], 1, *stepCache, logits, false, error)) << error;
        steps.insert(steps.end(), logits.begin(), logits.end());
    }
    expectClose(steps, stepReference, "one token at a time");
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTest,
                         ::testing::Values(FamilyCase{"llama", true, DType::F16, 0},
                                           FamilyCase{"qwen2", true, DType::F16, 0},
                                           FamilyCase{"mistral", true, DType::F16, 0},
                                           FamilyCase{"phi3", true, DType::F16, 0},
                                           FamilyCase{"gemma2", true, DType::F16, 0},
                                           FamilyCase{"llama", false, DType::BF16, 0},
                                           FamilyCase{"mistral", false, DType::F32, 60000},
                                           FamilyCase{"qwen2", true, DType::F16, 40000},
                                           FamilyCase{"llama", true, DType::F16, 0, true},
                                           FamilyCase{"gemma2", true, DType::F16, 0, true},
                                           FamilyCase{"mistral", true, DType::F16, 0, true},
                                           FamilyCase{"phi3", true, DType::F16, 0, true},
                                           FamilyCase{"llama", true, DType::F16, 0, false, 24},
                                           FamilyCase{"gemma2", true, DType::F16, 0, true, 24}),
                         [](const ::testing::TestParamInfo<FamilyCase> &info) {
                             return std::string(info.param.modelType) + (info.param.quantized ? "Quantised" : "Plain") +
                                    (info.param.maxShardBytes ? "Sharded" : "") + (info.param.wide ? "Wide" : "") +
                                    (info.param.headDim ? "HeadDim" + std::to_string(info.param.headDim) : "");
                         });

// Phi-3's factor set follows the sequence's length, never the room left for the reply: a short
// prompt's logits do not change with the token limit. A sequence that crosses the original
// context picks the factors of each pass by its length at the pass's end, or by the whole
// prompt's when its batches say so (as the prompt's one pass would).
TEST(Phi3RotaryFactors, FollowTheSequenceLength)
{
    QTemporaryDir tmp;
    auto model = tinyModel("phi3", tmp);
    ASSERT_TRUE(model);
    std::string error;
    const int original = model->config().originalMaxPositionEmbeddings;
    const int vocab = model->config().vocabSize;
    const int n = int(Sequence.size());
    ASSERT_LT(original, n);

    const std::vector<int32_t> shortPrompt(Sequence.begin(), Sequence.begin() + original - 2);
    const std::vector<float> shortReference = referenceLogits(pathOf(tmp), shortPrompt);
    ASSERT_FALSE(shortReference.empty());
    for (int limit : {int(shortPrompt.size()), 64, model->config().maxPositionEmbeddings}) {
        SCOPED_TRACE(limit);
        auto cache = model->makeCache(limit);
        std::vector<float> logits;
        ASSERT_TRUE(model->forward(shortPrompt.data(), int(shortPrompt.size()), *cache, logits, true, error)) << error;
        expectClose(logits, shortReference, "short prompt");
    }

    auto last = [&](const std::vector<float> &all) { return std::vector<float>(all.end() - vocab, all.end()); };
    const std::vector<float> onePass = last(referenceLogits(pathOf(tmp), Sequence));
    for (int firstBatch : {1, original - 1, original, original + 1}) {
        SCOPED_TRACE(firstBatch);
        const std::vector<float> twoPasses = last(referenceLogits(pathOf(tmp), Sequence, {firstBatch, n - firstBatch}));
        for (const bool asOnePrompt : {false, true}) {
            auto cache = model->makeCache(256);
            std::vector<float> logits;
            const int factorLength = asOnePrompt ? n : 0;
            ASSERT_TRUE(model->forward(Sequence.data(), firstBatch, *cache, logits, false, error, factorLength));
            ASSERT_TRUE(model->forward(Sequence.data() + firstBatch, n - firstBatch, *cache, logits, false, error,
                                       factorLength));
            expectClose(logits, asOnePrompt ? onePass : twoPasses, asOnePrompt ? "one prompt" : "two passes");
        }
    }
}

// Weights holding NaN or an infinity end the generation with an error that names the cause, not
// with a reply of token 0 repeated to the limit.
TEST(ModelLoading, NonFiniteWeightsEndWithTheDamagedFilesError)
{
    for (const uint16_t bits : {uint16_t(0x7e00), uint16_t(0x7c00)}) { // NaN, +infinity as float16
        SCOPED_TRACE(bits);
        QTemporaryDir tmp;
        std::string error;
        ModelShape shape = RandomModelWriter::tinyShape("mistral");
        shape.paramType = DType::F16;
        ASSERT_TRUE(RandomModelWriter::write(shape, pathOf(tmp), error)) << error;
        {
            // The third element of a norm weight, found through the file's own header.
            std::fstream file(pathOf(tmp) / "model.safetensors", std::ios::in | std::ios::out | std::ios::binary);
            uint64_t headerBytes = 0;
            file.read(reinterpret_cast<char *>(&headerBytes), 8);
            std::string header(headerBytes, '\0');
            file.read(header.data(), std::streamsize(headerBytes));
            const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(header))
                                          .object()
                                          .value("model.layers.0.post_attention_layernorm.weight")
                                          .toObject();
            ASSERT_EQ(entry.value("dtype").toString(), "F16");
            const qint64 begin = entry.value("data_offsets").toArray().at(0).toInteger();
            file.seekp(std::streamoff(8 + headerBytes + uint64_t(begin) + 4));
            file.write(reinterpret_cast<const char *>(&bits), 2);
            ASSERT_TRUE(file.good());
        }
        auto model = Transformer::load(pathOf(tmp), error);
        ASSERT_TRUE(model) << error;
        GenerationParameters parameters;
        parameters.maxTokens = 8;
        parameters.temperature = 0;
        int tokens = 0;
        const GenerationResult r =
            generateTokens(*model, {1, 5, 9}, parameters, {}, [&](const std::vector<int32_t> &) { return ++tokens > 0; });
        EXPECT_EQ(r.reason, StopReason::Error);
        EXPECT_NE(r.error.find("the model's files are damaged"), std::string::npos) << r.error;
        EXPECT_EQ(tokens, 0);
    }
}

namespace {

class TinyModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ModelShape shape = RandomModelWriter::tinyShape("llama");
        shape.context = 64;
        std::string error;
        ASSERT_TRUE(RandomModelWriter::write(shape, pathOf(m_dir), error)) << error;
        m_model = Transformer::load(pathOf(m_dir), error);
        ASSERT_TRUE(m_model) << error;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Transformer> m_model;
};

GenerationParameters greedy(int maxTokens)
{
    GenerationParameters p;
    p.maxTokens = maxTokens;
    p.temperature = 0;
    return p;
}

} // namespace

TEST_F(TinyModel, GreedyGenerationIsDeterministicAndBatchesAgree)
{
    const std::vector<int32_t> prompt = {1, 5, 9, 200, 300, 17};
    const GenerationResult first = generateTokens(*m_model, prompt, greedy(12), {}, {});
    ASSERT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.reason, StopReason::MaxTokens);
    EXPECT_EQ(first.tokens.size(), 12u);
    // The prompt in batches of two gives the same tokens.
    GenerationParameters stepped = greedy(12);
    stepped.prefillStep = 2;
    EXPECT_EQ(generateTokens(*m_model, prompt, stepped, {}, {}).tokens, first.tokens);
    EXPECT_EQ(generateTokens(*m_model, prompt, greedy(12), {}, {}).tokens, first.tokens);

    // Sampling is repeatable with the same seed.
    GenerationParameters sampled;
    sampled.maxTokens = 12;
    sampled.temperature = 1.5f;
    sampled.topP = 0.9f;
    sampled.seed = 42;
    const auto a = generateTokens(*m_model, prompt, sampled, {}, {}).tokens;
    EXPECT_EQ(generateTokens(*m_model, prompt, sampled, {}, {}).tokens, a);
    sampled.seed = 43;
    EXPECT_NE(generateTokens(*m_model, prompt, sampled, {}, {}).tokens, a);
}

TEST_F(TinyModel, EachStopConditionEndsGeneration)
{
    const std::vector<int32_t> prompt = {1, 5, 9};
    const GenerationResult free = generateTokens(*m_model, prompt, greedy(8), {}, {});
    ASSERT_EQ(free.tokens.size(), 8u);

    // The callback sees every token so far and stops after the third.
    std::vector<size_t> seen;
    const GenerationResult stopped = generateTokens(*m_model, prompt, greedy(8), {}, [&](const std::vector<int32_t> &t) {
        seen.push_back(t.size());
        return t.size() < 3;
    });
    EXPECT_EQ(stopped.reason, StopReason::Callback);
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(stopped.tokens, std::vector<int32_t>(free.tokens.begin(), free.tokens.begin() + 3));

    // The end-of-sequence id ends it before being added.
    const GenerationResult ended = generateTokens(*m_model, prompt, greedy(8), {free.tokens[4]}, {});
    EXPECT_EQ(ended.reason, StopReason::EndOfSequence);
    EXPECT_EQ(ended.tokens.size(), size_t(std::find(free.tokens.begin(), free.tokens.end(), free.tokens[4]) -
                                          free.tokens.begin()));

    // The stop check is asked before each of the prompt's batches: stopping after the first ends
    // the generation before any token.
    GenerationParameters batched = greedy(8);
    batched.prefillStep = 1;
    int checks = 0, generated = 0;
    const GenerationResult cancelled = generateTokens(
        *m_model, prompt, batched, {}, [&](const std::vector<int32_t> &) { return ++generated > 0; },
        [&] { return ++checks == 2; });
    EXPECT_EQ(cancelled.reason, StopReason::Callback);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(generated, 0);
    EXPECT_TRUE(cancelled.tokens.empty());

    const GenerationResult none = generateTokens(*m_model, prompt, greedy(0), {}, {});
    EXPECT_TRUE(none.tokens.empty());
    EXPECT_EQ(none.reason, StopReason::MaxTokens);

    // The context (64 positions) ends a long generation.
    const GenerationResult full = generateTokens(*m_model, prompt, greedy(500), {}, {});
    EXPECT_EQ(full.reason, StopReason::ContextFull);
    EXPECT_EQ(full.tokens.size(), 64u - 3u + 1u);
}

// A chat's next prompt runs only the tokens after its common prefix with what the kept cache
// holds (the prompt and the reply, but the reply's last token, which never ran), and gives the
// tokens a fresh generation gives. Phi-3 keeps only positions made with the factor set the new
// prompt's own pass would use.
TEST(PromptCache, TheNextPromptRunsOnlyItsNewTokens)
{
    struct Case
    {
        const char *what;
        const char *family;
        int firstLength;  // of the first prompt, taken from Sequence
        int firstTokens;  // generated after it
        int sharedLength; // of the second prompt, taken from the first prompt and its reply
        int extraTokens;  // new tokens after them
        int reused;       // -1: sharedLength
    };
    const Case cases[] = {
        {"the reply and a new message", "llama", 6, 5, 6 + 4, 3, -1},
        {"the same prompt again", "llama", 6, 5, 6, 0, 5},
        {"a prompt that differs after its second token", "llama", 6, 5, 2, 4, -1},
        {"a prompt that differs at once", "llama", 6, 5, 0, 4, 0},
        {"Phi-3 within the original context", "phi3", 4, 2, 5, 1, -1},
        {"Phi-3 past it after a reply that crossed it", "phi3", 5, 6, 10, 2, 0},
        {"Phi-3 within it after a reply that crossed it", "phi3", 5, 6, 6, 1, -1},
        {"Phi-3 within it after a prompt past it", "phi3", 10, 2, 5, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        auto model = tinyModel(c.family, tmp);
        ASSERT_TRUE(model);
        std::string error;
        GenerationParameters parameters;
        parameters.maxTokens = c.firstTokens;
        parameters.temperature = 0;
        parameters.prefillStep = 3;
        PromptCache kept;
        const std::vector<int32_t> first(Sequence.begin(), Sequence.begin() + c.firstLength);
        const GenerationResult reply = generateTokens(*model, first, parameters, {}, {}, {}, &kept);
        ASSERT_EQ(reply.reason, StopReason::MaxTokens) << reply.error;
        EXPECT_EQ(reply.reusedTokens, 0);
        ASSERT_EQ(int(kept.tokens.size()), c.firstLength + c.firstTokens - 1);

        std::vector<int32_t> second = first;
        second.insert(second.end(), reply.tokens.begin(), reply.tokens.end());
        second.resize(size_t(c.sharedLength));
        for (int i = 0; i < c.extraTokens; ++i)
            second.push_back(400 + i);
        parameters.maxTokens = 6;
        const GenerationResult reused = generateTokens(*model, second, parameters, {}, {}, {}, &kept);
        const GenerationResult fresh = generateTokens(*model, second, parameters, {}, {});
        EXPECT_EQ(reused.reusedTokens, c.reused < 0 ? c.sharedLength : c.reused);
        EXPECT_EQ(reused.tokens, fresh.tokens);
    }
}

// After a long chat, the first message of another chat (sharing only the system text at its
// start, or nothing) takes only what it shares from the kept cache: the cache it leaves holds no
// more memory than a fresh generation of the same prompt, and its tokens are a fresh generation's.
// A follow-up in that chat still runs only its new tokens.
TEST(PromptCache, AnotherChatKeepsOnlyWhatItShares)
{
    QTemporaryDir tmp;
    auto model = tinyModel("llama", tmp);
    ASSERT_TRUE(model);
    GenerationParameters parameters;
    parameters.temperature = 0;
    parameters.prefillStep = 32;
    auto tokens = [](int count, int first) {
        std::vector<int32_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back((first + i * 37) % 500 + 1);
        return out;
    };
    const std::vector<int32_t> system = tokens(8, 3);
    std::vector<int32_t> longChat = system;
    const std::vector<int32_t> earlierTurns = tokens(192, 11);
    longChat.insert(longChat.end(), earlierTurns.begin(), earlierTurns.end());

    for (const int shared : {int(system.size()), 0}) {
        SCOPED_TRACE(shared);
        PromptCache kept;
        parameters.maxTokens = 20;
        ASSERT_EQ(generateTokens(*model, longChat, parameters, {}, {}, {}, &kept).reason, StopReason::MaxTokens);
        const size_t longChatBytes = kept.cache->bytes();

        std::vector<int32_t> otherChat(system.begin(), system.begin() + shared);
        const std::vector<int32_t> message = tokens(12, 200);
        otherChat.insert(otherChat.end(), message.begin(), message.end());
        parameters.maxTokens = 6;
        const GenerationResult first = generateTokens(*model, otherChat, parameters, {}, {}, {}, &kept);
        PromptCache freshKept;
        const GenerationResult fresh = generateTokens(*model, otherChat, parameters, {}, {}, {}, &freshKept);
        EXPECT_EQ(first.reusedTokens, shared);
        EXPECT_EQ(first.tokens, fresh.tokens);
        EXPECT_LE(kept.cache->bytes(), freshKept.cache->bytes());
        EXPECT_LT(kept.cache->bytes() * 4, longChatBytes);

        std::vector<int32_t> followUp = otherChat;
        followUp.insert(followUp.end(), first.tokens.begin(), first.tokens.end());
        followUp.push_back(77);
        const GenerationResult second = generateTokens(*model, followUp, parameters, {}, {}, {}, &kept);
        EXPECT_EQ(second.reusedTokens, int(otherChat.size() + first.tokens.size()) - 1);
        EXPECT_EQ(second.tokens, generateTokens(*model, followUp, parameters, {}, {}).tokens);
    }
}

// A generation narrows its one-token passes while other programs hold the processors: the logits
// must be the same bit for bit on any width (products, attention chunks), or a reply would change
// with the load of the machine. The model is large enough for every loop to run on the pool.
TEST(Transformer, OneTokensLogitsDoNotDependOnTheWidth)
{
    ModelShape shape;
    shape.hiddenSize = 256;
    shape.intermediateSize = 1024;
    shape.heads = 4;
    shape.kvHeads = 2;
    shape.headDim = 64;
    shape.vocabSize = 4096;
    shape.context = 512;
    shape.withTokenizer = false;
    QTemporaryDir tmp;
    std::string error;
    ASSERT_TRUE(RandomModelWriter::write(shape, pathOf(tmp), error)) << error;
    auto model = Transformer::load(pathOf(tmp), error);
    ASSERT_TRUE(model) << error;
    std::vector<int32_t> prompt;
    for (int i = 0; i < 300; ++i)
        prompt.push_back((i * 577 + 3) % shape.vocabSize);
    ThreadPool &pool = ThreadPool::shared();
    auto logitsOnWidth = [&](int width) {
        auto cache = model->makeCache(320);
        std::vector<float> logits, all;
        EXPECT_TRUE(model->forward(prompt.data(), int(prompt.size()), *cache, logits, false, error)) << error;
        const ThreadPool::Narrowing narrowing(pool, width);
        for (const int32_t token : {5, 700, 4095, 12}) {
            EXPECT_TRUE(model->forward(&token, 1, *cache, logits, false, error)) << error;
            all.insert(all.end(), logits.begin(), logits.end());
        }
        return all;
    };
    const std::vector<float> widest = logitsOnWidth(pool.threadCount());
    for (const int width : {pool.memoryBoundWidth(), pool.narrowestMemoryBoundWidth(), pool.widestMemoryBoundWidth(),
                            pool.threadCount() * 3 / 4 + 1, 5, 2, 1}) {
        SCOPED_TRACE(width);
        const std::vector<float> narrowed = logitsOnWidth(width);
        ASSERT_EQ(narrowed.size(), widest.size());
        EXPECT_EQ(std::memcmp(narrowed.data(), widest.data(), widest.size() * sizeof(float)), 0);
    }
}

TEST_F(TinyModel, BadTokensAndLongPromptsAreRefused)
{
    const std::pair<std::vector<int32_t>, const char *> cases[] = {
        {{1, 512}, "token id 512 is out of range (vocabulary of 512)"},
        {{-1}, "token id -1 is out of range"},
        {std::vector<int32_t>(64, 1), "does not fit the model's context of 64 tokens"},
        {{}, "the prompt is empty"},
    };
    for (const auto &[prompt, message] : cases) {
        const GenerationResult r = generateTokens(*m_model, prompt, greedy(4), {}, {});
        EXPECT_EQ(r.reason, StopReason::Error);
        EXPECT_NE(r.error.find(message), std::string::npos) << r.error;
    }
    auto cache = m_model->makeCache(4);
    std::vector<float> logits;
    std::string error;
    const std::vector<int32_t> five = {1, 2, 3, 4, 5};
    EXPECT_FALSE(m_model->forward(five.data(), 5, *cache, logits, false, error));
    EXPECT_NE(error.find("longer than the context of 4 tokens"), std::string::npos) << error;
}


// Damaged folders: each gives an error naming the fault, never a crash.
TEST(ModelLoading, DamagedFoldersAreRefused)
{
    struct Case
    {
        const char *what;
        std::function<void(const std::filesystem::path &)> damage;
        const char *error;
    };
    const Case cases[] = {
        {"unknown family", [](auto &d) { editJson(d / "config.json", [](QJsonObject &o) { o["model_type"] = "gpt2"; }); },
         "model type gpt2 is not supported"},
        {"config disagrees with the weights",
         [](auto &d) { editJson(d / "config.json", [](QJsonObject &o) { o["intermediate_size"] = 256; }); },
         "mlp.gate_proj.weight has shape [128, 8], the config needs [256, 8]"},
        {"vocabulary larger than the embedding",
         [](auto &d) { editJson(d / "config.json", [](QJsonObject &o) { o["vocab_size"] = 100000; }); },
         "embed_tokens.weight has shape"},
        {"eight-bit quantisation",
         [](auto &d) {
             editJson(d / "config.json",
                      [](QJsonObject &o) { o["quantization"] = QJsonObject{{"group_size", 32}, {"bits", 8}}; });
         },
         "8-bit quantisation is not supported"},
        {"heads that do not divide",
         [](auto &d) { editJson(d / "config.json", [](QJsonObject &o) { o["num_key_value_heads"] = 3; }); },
         "invalid attention layout"},
        {"unsupported activation",
         [](auto &d) { editJson(d / "config.json", [](QJsonObject &o) { o["hidden_act"] = "relu"; }); },
         "activation relu is not supported"},
        {"missing config", [](auto &d) { std::filesystem::remove(d / "config.json"); }, "cannot read config.json"},
        {"missing weights", [](auto &d) { std::filesystem::remove(d / "model.safetensors"); },
         "cannot open weights file model.safetensors"},
        {"truncated weights",
         [](auto &d) {
             std::filesystem::resize_file(d / "model.safetensors", std::filesystem::file_size(d / "model.safetensors") / 2);
         },
         "past the end of the file"},
        {"weights cut inside the header", [](auto &d) { std::filesystem::resize_file(d / "model.safetensors", 100); },
         "does not fit the file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        std::string error;
        ASSERT_TRUE(RandomModelWriter::write(RandomModelWriter::tinyShape("llama"), pathOf(tmp), error)) << error;
        c.damage(pathOf(tmp));
        EXPECT_FALSE(Transformer::load(pathOf(tmp), error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The feed-forward's activation is the one the config names, under the key the family's configs
// use first, not a property of the family.
TEST(ModelConfig, TheActivationComesFromTheConfig)
{
    struct Case
    {
        const char *family;
        const char *key;
        const char *activation;
    };
    for (const Case &c : {Case{"llama", "hidden_act", "gelu_pytorch_tanh"}, Case{"gemma2", "hidden_activation", "silu"}}) {
        SCOPED_TRACE(c.family);
        QTemporaryDir tmp;
        std::string error;
        ASSERT_TRUE(RandomModelWriter::write(RandomModelWriter::tinyShape(c.family), pathOf(tmp), error)) << error;
        editJson(pathOf(tmp) / "config.json", [&](QJsonObject &o) {
            o[c.key] = c.activation;
            o["hidden_act"] = c.activation; // as Gemma's configs carry both
        });
        auto model = Transformer::load(pathOf(tmp), error);
        ASSERT_TRUE(model) << error;
        auto cache = model->makeCache(int(Sequence.size()));
        std::vector<float> logits;
        ASSERT_TRUE(model->forward(Sequence.data(), int(Sequence.size()), *cache, logits, true, error)) << error;
        expectClose(logits, referenceLogits(pathOf(tmp), Sequence), c.activation);
    }
}

TEST(ModelConfig, ReadsEndOfSequenceIdsAndScalings)
{
    std::string error;
    const std::string base = R"({"hidden_size":64,"intermediate_size":128,"num_hidden_layers":1,)"
                             R"("num_attention_heads":4,"vocab_size":600,)";
    auto single = ModelConfig::fromJson(base + R"("model_type":"mistral","eos_token_id":2})", error);
    ASSERT_TRUE(single) << error;
    EXPECT_EQ(single->eosTokenIds, std::vector<int>{2});
    EXPECT_EQ(single->headDim, 16);
    auto list = ModelConfig::fromJson(base + R"("model_type":"llama","eos_token_id":[128001,128008,128009]})", error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(list->eosTokenIds, (std::vector<int>{128001, 128008, 128009}));
    EXPECT_FALSE(ModelConfig::fromJson(base + R"("model_type":"llama","rope_scaling":{"type":"yarn"}})", error));
    EXPECT_EQ(error, "rope scaling type yarn is not supported");
    EXPECT_FALSE(ModelConfig::fromJson(
        base + R"("model_type":"phi3","rope_scaling":{"type":"su","short_factor":[1],"long_factor":[1]}})", error));
    EXPECT_EQ(error, "rope_scaling factors do not match head_dim");
    EXPECT_FALSE(ModelConfig::fromJson(base + R"("model_type":"llama","hidden_size":-5})", error));
    EXPECT_FALSE(ModelConfig::fromJson("[]", error));
    // Read byte for byte: a raw U+FEFF before the name is part of it (Qt's reader dropped it).
    EXPECT_FALSE(ModelConfig::fromJson(base + "\"model_type\":\"\xEF\xBB\xBFllama\"}", error));
    EXPECT_EQ(error, "model type \xEF\xBB\xBFllama is not supported");
}

// Two generations on one model at once (as two chat windows may ask) give the tokens each gives alone.
TEST(ModelSharing, GenerationsRunSideBySide)
{
    QTemporaryDir tmp;
    ModelShape shape = RandomModelWriter::tinyShape("llama");
    shape.hiddenSize = 256;
    shape.intermediateSize = 768;
    shape.heads = 8;
    shape.headDim = 32;
    shape.vocabSize = 2048;
    shape.groupSize = 64;
    std::string error;
    ASSERT_TRUE(RandomModelWriter::write(shape, pathOf(tmp), error)) << error;
    auto model = Transformer::load(pathOf(tmp), error);
    ASSERT_TRUE(model) << error;
    GenerationParameters parameters;
    parameters.maxTokens = 24;
    parameters.temperature = 0;
    const std::vector<int32_t> promptA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<int32_t> promptB = {900, 800, 700};
    const auto aloneA = generateTokens(*model, promptA, parameters, {}, {}).tokens;
    const auto aloneB = generateTokens(*model, promptB, parameters, {}, {}).tokens;
    std::vector<int32_t> togetherA, togetherB;
    std::thread first([&] { togetherA = generateTokens(*model, promptA, parameters, {}, {}).tokens; });
    std::thread second([&] { togetherB = generateTokens(*model, promptB, parameters, {}, {}).tokens; });
    first.join();
    second.join();
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
}
