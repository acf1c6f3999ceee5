/*
 * Builds a model folder of seeded random weights from a ModelShape. write() checks the sizes, then
 * has Writer generate the tensors in memory and spread them over shards, with the family's traits
 * deciding which tensors exist and which are fused. The weight files are written next, then the
 * tokenizer files, and config.json last, because its special ids are read back from that
 * tokenizer. The weights and the Phi-3 long factors draw from one generator in Writer, so adding,
 * dropping or reordering a tensor changes the values of those after it.
 */
#include "lm/RandomModelWriter.h"

#include "lm/ChatTemplate.h"
#include "lm/FamilyTokenizerFiles.h"
#include "lm/Half.h"
#include "lm/ModelFamilyTraits.h"
#include "lm/Tokenizer.h"
#include "lm/SafeTensorsWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <map>

namespace lm {

namespace {

// The SplitMix64 generator: the state steps by a fixed odd constant and next() scrambles a copy of
// it. Its integer arithmetic gives a seed the same sequence on every platform, which the standard
// library's distributions do not promise.
class Random
{
public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fit a double exactly, so dividing by 2^53 gives a value in [0, 1) that never
    // rounds up to 1.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double symmetric() { return 2 * uniform() - 1; }

private:
    uint64_t m_state;
};

// The index counts values, not bytes, and each value takes two bytes. A type other than BF16 is
// stored as F16.
void put16(std::vector<uint8_t> &bytes, size_t index, DType type, float value)
{
    const uint16_t h = type == DType::BF16 ? floatToBf16(value) : floatToF16(value);
    std::memcpy(bytes.data() + 2 * index, &h, 2);
}

std::vector<uint8_t> floatTensor(DType type, const std::vector<float> &values)
{
    std::vector<uint8_t> bytes(values.size() * dtypeSize(type));
    for (size_t i = 0; i < values.size(); ++i) {
        if (type == DType::F32)
            std::memcpy(bytes.data() + 4 * i, &values[i], 4);
        else
            put16(bytes, i, type, values[i]);
    }
    return bytes;
}

// Collects the tensors in shards until write() saves them. It holds the shape by reference, so the
// shape must outlive it.
struct Writer
{
    const ModelShape &shape;
    Random random;
    std::vector<SafeTensorsWriter> shards;

    SafeTensorsWriter &current(size_t adding)
    {
        // A new shard starts when the tensor would push the last one past the limit: with a limit
        // of 1000 bytes and 900 used, 200 more open a new shard. An empty shard is never passed
        // over, so a tensor larger than the limit still gets a shard. The returned reference is
        // good only until the next call, since growing the vector can move the shards.
        if (shards.empty() ||
            (shape.maxShardBytes > 0 && !shards.back().empty() &&
             shards.back().dataBytes() + adding > shape.maxShardBytes))
            shards.emplace_back();
        return shards.back();
    }

    void vector(const std::string &name, int size, float center, float spread)
    {
        std::vector<float> values(static_cast<size_t>(size));
        for (float &v : values)
            v = center + spread * float(random.symmetric());
        // Four bytes a value is the F32 size, so for 16-bit types the shard limit is tested
        // against twice the real size.
        current(values.size() * 4).add(name, shape.paramType, {size}, floatTensor(shape.paramType, values));
    }

    // A matrix whose entries spread about 1/sqrt(inputs), so activations stay near unit size.
    void matrix(const std::string &name, int rows, int cols)
    {
        const double spread = 1.0 / std::sqrt(double(cols));
        if (!shape.quantized) {
            // A uniform value in [-1, 1) has variance 1/3, so the factor sqrt(3) brings the
            // standard deviation to exactly the spread.
            std::vector<float> values(size_t(rows) * cols);
            for (float &v : values)
                v = float(spread * std::sqrt(3.0) * random.symmetric());
            current(values.size() * 2).add(name + ".weight", shape.denseType, {rows, cols},
                                           floatTensor(shape.denseType, values));
            return;
        }
        // The division must be exact; write() has checked every width used as cols here (hidden,
        // intermediate and heads * headDim) against the group size.
        const int groups = cols / shape.groupSize;
        // Two 4-bit weights share a byte, so each 64-bit draw fills sixteen of them; the min()
        // keeps the last copy inside the buffer.
        std::vector<uint8_t> words(size_t(rows) * cols / 2);
        for (size_t i = 0; i < words.size(); i += 8) {
            const uint64_t r = random.next();
            std::memcpy(words.data() + i, &r, std::min<size_t>(8, words.size() - i));
        }
        std::vector<uint8_t> scales(size_t(rows) * groups * 2), biases(size_t(rows) * groups * 2);
        // Uniform q in 0..15 has variance 21.25.
        const double unit = spread / std::sqrt(21.25);
        // A weight is scale * q + bias. The scale varies between 0.5 and 1.5 units, and a bias
        // near -7.5 * scale centres the range, 7.5 being the mean of 0..15. With 64 columns the
        // spread is 0.125 and a unit about 0.027, so a scale of one unit covers roughly -0.2 to
        // 0.2.
        for (size_t i = 0; i < size_t(rows) * groups; ++i) {
            const float scale = float(unit * (0.5 + random.uniform()));
            put16(scales, i, shape.paramType, scale);
            put16(biases, i, shape.paramType, float(-7.5 * scale + 0.2 * unit * random.symmetric()));
        }
        // The shard is chosen once for the combined size (biases are as large as scales), which
        // keeps the three parts of a matrix in the same file.
        SafeTensorsWriter &out = current(words.size() + scales.size() * 2);
        // The shape counts 32-bit words, each holding eight 4-bit weights: 64 columns become 8.
        out.add(name + ".weight", DType::U32, {rows, cols / 8}, std::move(words));
        out.add(name + ".scales", shape.paramType, {rows, groups}, std::move(scales));
        out.add(name + ".biases", shape.paramType, {rows, groups}, std::move(biases));
    }
};

// The family's row; the writer is only called with the families it knows.
const ModelFamilyTraits &familyOf(const ModelShape &s)
{
    // An unknown model type gets the Llama row, while configFor() still writes the type as given.
    const ModelFamilyTraits *family = ModelFamilyTraits::find(s.modelType);
    return family ? *family : ModelFamilyTraits::of(ModelFamily::Llama);
}

// Inserting a key again replaces its value, so the ids set here are defaults that the family
// branches, and later writeTokenizer(), override. Only the phi3 branch draws from the generator.
QJsonObject configFor(const ModelShape &s, Random &random)
{
    const ModelFamilyTraits &family = familyOf(s);
    QJsonObject c;
    c.insert("model_type", QString::fromStdString(s.modelType));
    c.insert("hidden_size", s.hiddenSize);
    c.insert("intermediate_size", s.intermediateSize);
    c.insert("num_hidden_layers", s.layers);
    c.insert("num_attention_heads", s.heads);
    c.insert("num_key_value_heads", s.kvHeads);
    c.insert("head_dim", s.headDim);
    c.insert("vocab_size", s.vocabSize);
    c.insert("max_position_embeddings", s.context);
    c.insert("rms_norm_eps", 1e-5);
    c.insert("tie_word_embeddings", family.smallModelsTie);
    c.insert(family.activationKey, activationName(family.defaultActivation));
    c.insert("bos_token_id", 1);
    c.insert("eos_token_id", 2);
    c.insert("torch_dtype", s.paramType == DType::BF16 ? "bfloat16" : "float16");
    if (s.quantized) {
        // The bit count is fixed at 4 because matrix() packs no other width.
        const QJsonObject q{{"group_size", s.groupSize}, {"bits", 4}};
        c.insert("quantization", q);
        c.insert("quantization_config", q);
    }
    if (s.modelType == "llama") {
        c.insert("rope_theta", 500000.0);
        c.insert("eos_token_id", QJsonArray{2, 3});
        c.insert("rope_scaling", QJsonObject{{"rope_type", "llama3"},
                                             {"factor", 32.0},
                                             {"low_freq_factor", 1.0},
                                             {"high_freq_factor", 4.0},
                                             {"original_max_position_embeddings", 8192}});
    } else if (s.modelType == "qwen2") {
        c.insert("rope_theta", 1000000.0);
    } else if (s.modelType == "mistral") {
        c.insert("rope_theta", 1000000.0);
        c.insert("sliding_window", QJsonValue::Null);
    } else if (s.modelType == "phi3") {
        c.insert("rope_theta", 10000.0);
        // Short enough that tiny test sequences cross it and use the long factors.
        const int original = std::max(8, s.context / 32);
        c.insert("original_max_position_embeddings", original);
        QJsonArray shortFactor, longFactor;
        // One factor for each rotary frequency, hence half the head size. Both lists start at 1,
        // and the long factors are random but never below 1.
        for (int i = 0; i < s.headDim / 2; ++i) {
            shortFactor.append(1.0 + 0.1 * i);
            longFactor.append(1.0 + 2.0 * random.uniform() * i);
        }
        c.insert("rope_scaling", QJsonObject{{"type", "longrope"}, {"short_factor", shortFactor}, {"long_factor", longFactor}});
        c.insert("eos_token_id", QJsonArray{2, 4});
    } else if (s.modelType == "gemma2") {
        c.insert("rope_theta", 10000.0);
        // A hidden size up to 128 marks a tiny shape; shapeForParameters() starts at 256. The tiny
        // values make the features show: a window of 3 is crossed by very short sequences, and a
        // scalar of 24 differs from the tiny head size of 32.
        c.insert("query_pre_attn_scalar", s.hiddenSize <= 128 ? 24 : s.headDim);
        c.insert("attn_logit_softcapping", s.hiddenSize <= 128 ? 5.0 : 50.0);
        c.insert("final_logit_softcapping", s.hiddenSize <= 128 ? 3.0 : 30.0);
        c.insert("sliding_window", s.hiddenSize <= 128 ? 3 : 4096);
        c.insert("eos_token_id", QJsonArray{2, 5});
    }
    return c;
}

// The family's tokenizer files, and the config's special ids taken from them as a published
// model's config carries them.
bool writeTokenizer(const ModelShape &s, const std::filesystem::path &dir, QJsonObject &config, std::string &error)
{
    // Without a tokenizer the config keeps the default ids from configFor().
    if (!s.withTokenizer)
        return true;
    if (!writeFamilyTokenizerFiles(s.modelType, dir, s.vocabSize, error))
        return false;
    // Reads back the files just written, so the ids in the config agree with the tokenizer that
    // ships beside it.
    auto tokenizer = Tokenizer::fromFile(dir / "tokenizer.json", error);
    auto chat = tokenizer ? ChatTemplate::fromTokenizerConfig(dir / "tokenizer_config.json", error) : nullptr;
    if (!chat)
        return false;
    const int32_t bos = tokenizer->tokenId(chat->bosToken());
    if (bos >= 0)
        config.insert("bos_token_id", bos);
    QJsonArray eos;
    const int32_t eosId = tokenizer->tokenId(chat->eosToken());
    if (eosId >= 0)
        eos.append(eosId);
    // Llama 3 lists its end-of-turn token too.
    if (s.modelType == "llama") {
        for (const std::string &name : chat->endOfTurnTokens()) {
            const int32_t id = tokenizer->tokenId(name);
            // The end-of-sequence token may also be listed as an end-of-turn token; the comparison
            // keeps it from appearing twice.
            if (id >= 0 && id != eosId)
                eos.append(id);
        }
    }
    // A single id is written as a plain number and several as an array; with none found, the
    // default stays.
    if (eos.size() == 1)
        config.insert("eos_token_id", eos[0]);
    else if (!eos.isEmpty())
        config.insert("eos_token_id", eos);
    return true;
}

} // namespace

// Counts matrix weights only, leaving out norms and biases: query and output have q * hidden
// weights each, key and value kv * hidden each, and the feed-forward has three matrices. Untied
// embeddings count twice, for the output head. The default llama shape gives 2 * 36864 + 32768 =
// 106496.
double ModelShape::parameterCount() const
{
    const double q = double(heads) * headDim;
    const double kv = double(kvHeads) * headDim;
    const double perLayer = hiddenSize * (2 * q + 2 * kv) + 3.0 * hiddenSize * intermediateSize;
    const ModelFamilyTraits *family = ModelFamilyTraits::find(modelType);
    const double embed = double(vocabSize) * hiddenSize * (family && family->smallModelsTie ? 1 : 2);
    return embed + layers * perLayer;
}

ModelShape RandomModelWriter::tinyShape(const std::string &modelType)
{
    ModelShape s;
    s.modelType = modelType;
    if (modelType == "qwen2" || modelType == "llama")
        s.paramType = DType::BF16;
    if (modelType == "gemma2") {
        s.paramType = DType::BF16;
        // With 4 heads this makes the attention 128 wide against a hidden size of 64, so code that
        // confuses the two fails.
        s.headDim = 32; // not hidden / heads, as in the published model
        // Layers 0 and 2 use the sliding window and layer 1 does not, so both kinds occur.
        s.layers = 3;
    }
    if (modelType == "phi3")
        s.kvHeads = 4;
    return s;
}

ModelShape RandomModelWriter::shapeForParameters(const std::string &modelType, double parameters)
{
    ModelShape s;
    s.modelType = modelType;
    s.groupSize = 64;
    s.paramType = DType::BF16;
    s.context = 131072;
    // This fixed shape counts about 1.24 billion parameters, whatever was asked for within the
    // range.
    if (modelType == "llama" && parameters >= 0.8e9 && parameters <= 1.6e9) {
        s.hiddenSize = 2048;
        s.intermediateSize = 8192;
        s.layers = 16;
        s.heads = 32;
        s.kvHeads = 8;
        s.headDim = 64;
        s.vocabSize = 128256;
        return s;
    }
    s.vocabSize = parameters < 2e8 ? 32000 : 128256;
    // Takes the first width whose count reaches the target, so the result is at or above it unless
    // the width stops at 8192. For llama and 1e8, width 768 gives about 76 million and 1024 gives
    // 154 million, which is chosen. Steps of 256 keep all widths multiples of the group size of
    // 64.
    for (int hidden = 256;; hidden += 256) {
        s.hiddenSize = hidden;
        s.headDim = 64;
        s.heads = hidden / 64;
        s.kvHeads = std::max(1, s.heads / 4);
        s.intermediateSize = hidden * 4;
        s.layers = std::clamp(hidden / 128, 2, 40);
        if (s.parameterCount() >= parameters || hidden >= 8192)
            break;
    }
    if (modelType == "gemma2")
        s.context = 8192;
    return s;
}

bool RandomModelWriter::write(const ModelShape &s, const std::filesystem::path &dir, std::string &error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    if (s.quantized && (s.hiddenSize % s.groupSize || s.intermediateSize % s.groupSize ||
                        (s.heads * s.headDim) % s.groupSize)) {
        error = "the model's sizes are not multiples of the group size";
        return false;
    }
    Writer w{s, Random(s.seed), {}};
    const ModelFamilyTraits &family = familyOf(s);
    const TensorNames &names = family.names;
    // Norm weights about 1 as the decoder multiplies them (with the family's offset).
    const float normCenter = 1.0f - family.normOffset;
    const int q = s.heads * s.headDim;
    const int kv = s.kvHeads * s.headDim;
    w.matrix(names.embedding, s.vocabSize, s.hiddenSize);
    for (int l = 0; l < s.layers; ++l) {
        const std::string p = names.layerPrefix + std::to_string(l) + ".";
        std::vector<const char *> norms = {names.inputNorm, names.postAttentionNorm};
        if (family.sandwichNorms)
            norms.insert(norms.end(), {names.preFeedForwardNorm, names.postFeedForwardNorm});
        for (const char *norm : norms)
            w.vector(p + norm, s.hiddenSize, normCenter, 0.2f);
        if (family.fusedQkv) {
            // Rows are stacked as query, key, value: 64 + 2 * 64 = 192 for the tiny phi3 shape.
            w.matrix(p + names.fusedQkv, q + 2 * kv, s.hiddenSize);
        } else {
            w.matrix(p + names.query, q, s.hiddenSize);
            w.matrix(p + names.key, kv, s.hiddenSize);
            w.matrix(p + names.value, kv, s.hiddenSize);
            if (family.qkvBias) {
                w.vector(p + names.query + ".bias", q, 0.0f, 0.5f);
                w.vector(p + names.key + ".bias", kv, 0.0f, 0.5f);
                w.vector(p + names.value + ".bias", kv, 0.0f, 0.5f);
            }
        }
        if (family.fusedGateUp) {
            w.matrix(p + names.fusedGateUp, 2 * s.intermediateSize, s.hiddenSize);
        } else {
            w.matrix(p + names.gate, s.intermediateSize, s.hiddenSize);
            w.matrix(p + names.up, s.intermediateSize, s.hiddenSize);
        }
        w.matrix(p + names.output, s.hiddenSize, q);
        w.matrix(p + names.down, s.hiddenSize, s.intermediateSize);
    }
    w.vector(names.finalNorm, s.hiddenSize, normCenter, 0.2f);
    // The same flag sets tie_word_embeddings in configFor(), so the config says tied exactly when
    // there is no output head.
    if (!family.smallModelsTie)
        w.matrix(names.outputHead, s.vocabSize, s.hiddenSize);

    if (w.shards.size() == 1) {
        if (!w.shards[0].write(dir / "model.safetensors", error))
            return false;
    } else {
        QJsonObject weightMap;
        size_t total = 0;
        // Each file name carries the total number of shards, as in
        // model-00001-of-00003.safetensors, so no shard can be saved before all tensors are
        // placed.
        for (size_t i = 0; i < w.shards.size(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "model-%05zu-of-%05zu.safetensors", i + 1, w.shards.size());
            if (!w.shards[i].write(dir / name, error))
                return false;
            for (const std::string &tensor : w.shards[i].names())
                weightMap.insert(QString::fromStdString(tensor), QString::fromLatin1(name));
            total += w.shards[i].dataBytes();
        }
        const QJsonObject index{{"metadata", QJsonObject{{"total_size", qint64(total)}}}, {"weight_map", weightMap}};
        QFile file(QString::fromStdString((dir / "model.safetensors.index.json").string()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QJsonDocument(index).toJson()) < 0) {
            error = "cannot write model.safetensors.index.json";
            return false;
        }
    }
    // Runs after the weights are drawn, so the factors drawn here leave the weights for a given
    // seed unchanged.
    QJsonObject configJson = configFor(s, w.random);
    if (!writeTokenizer(s, dir, configJson, error))
        return false;
    QFile config(QString::fromStdString((dir / "config.json").string()));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write(QJsonDocument(configJson).toJson()) < 0) {
        error = "cannot write config.json";
        return false;
    }
    return true;
}

} // namespace lm
