/*
 * Turns the JSON of a model's config into a validated ModelConfig. Both entry points parse their
 * input and hand the root to configFrom, which looks up the family's traits, reads the sizes, then
 * the stop ids, quantisation, rope scaling and family-specific settings. Optional values work by
 * default: the field is set first and the read helpers leave it alone when the key is absent. The
 * order therefore matters, as later defaults are computed from fields already read and checked.
 * The first failure ends the parse with a message in `error`.
 */
#include "lm/ModelConfig.h"

#include "lm/JsonReader.h"

#include <cmath>

namespace lm {

namespace {

// Upper bounds well beyond any published model, so sizes computed from them cannot overflow.
constexpr int MaxDimension = 1 << 18;
constexpr int MaxLayers = 1024;
constexpr int MaxVocab = 1 << 22;
constexpr int MaxContext = 1 << 22;

using Json = JsonReader::Value;

// Returns true for a missing or null optional key without writing `out`, so the caller's default
// stands. Both bounds are inclusive.
bool readInt(const Json &o, const char *key, int &out, int low, int high, std::string &error, bool required)
{
    const Json v = o.value(key);
    if (v.isMissingOrNull()) {
        if (required)
            error = std::string("config.json has no ") + key;
        return !required;
    }
    // The value is tested as a double before the cast, because converting an out-of-range double
    // to int is undefined. A number such as 32.0 passes, while 32.5 fails the floor test.
    const double d = v.toDouble(-1e300);
    if (!v.isNumber() || std::floor(d) != d || d < low || d > high) {
        error = std::string("config.json has an invalid ") + key;
        return false;
    }
    out = int(d);
    return true;
}

// Every float key is optional here: a missing or null one succeeds and keeps the default. Range
// checks are left to the caller.
bool readFloat(const Json &o, const char *key, float &out, std::string &error)
{
    const Json v = o.value(key);
    if (v.isMissingOrNull())
        return true;
    if (!v.isNumber() || !std::isfinite(v.toDouble(NAN))) {
        error = std::string("config.json has an invalid ") + key;
        return false;
    }
    out = float(v.toDouble(0));
    return true;
}

// Unlike the other readers, this one requires its key. It appends to `out`, so the vector must
// come in empty, and it accepts an empty array, which the caller's length check then rejects.
bool readFactors(const Json &o, const char *key, std::vector<float> &out, std::string &error)
{
    const Json v = o.value(key);
    if (!v.isArray()) {
        error = std::string("rope_scaling has no ") + key;
        return false;
    }
    for (const Json &f : v.items()) {
        if (!f.isNumber() || !(f.toDouble(0) > 0)) {
            error = std::string("rope_scaling has an invalid ") + key;
            return false;
        }
        out.push_back(float(f.toDouble(0)));
    }
    return true;
}

std::optional<ModelConfig> configFrom(const Json &o, std::string &error)
{
    if (!o.isObject()) {
        error = "config.json is not a JSON object";
        return std::nullopt;
    }
    ModelConfig c;
    c.modelType = o.value("model_type").string();
    const ModelFamilyTraits *traits = ModelFamilyTraits::find(c.modelType);
    if (!traits) {
        error = "model type " + c.modelType + " is not supported";
        return std::nullopt;
    }
    c.family = traits->family;
    // The family's own key first: Gemma's configs carry both, hidden_activation being the one read.
    c.activation = traits->defaultActivation;
    // The first key present decides. An unknown activation name under it is an error, not a reason
    // to try the next key.
    for (const char *key : {traits->activationKey, "hidden_activation", "hidden_act"}) {
        const Json name = o.value(key);
        if (name.isMissingOrNull())
            continue;
        const std::optional<Activation> activation = activationNamed(name.string());
        if (!activation) {
            error = "activation " + name.string() + " is not supported";
            return std::nullopt;
        }
        c.activation = *activation;
        break;
    }

    // The lower bound of 1 on num_attention_heads is what makes the division for the head_dim
    // default below valid.
    if (!readInt(o, "hidden_size", c.hiddenSize, 1, MaxDimension, error, true) ||
        !readInt(o, "intermediate_size", c.intermediateSize, 1, MaxDimension, error, true) ||
        !readInt(o, "num_hidden_layers", c.numLayers, 1, MaxLayers, error, true) ||
        !readInt(o, "num_attention_heads", c.numHeads, 1, MaxDimension, error, true) ||
        !readInt(o, "vocab_size", c.vocabSize, 1, MaxVocab, error, true))
        return std::nullopt;
    // These defaults must be set between the two groups of reads. With hidden_size 2048 and 32
    // heads, a config that names neither key gets 32 key-value heads and a head_dim of 64.
    c.numKvHeads = c.numHeads;
    c.headDim = c.hiddenSize / c.numHeads;
    c.maxPositionEmbeddings = 4096;
    if (!readInt(o, "num_key_value_heads", c.numKvHeads, 1, MaxDimension, error, false) ||
        !readInt(o, "head_dim", c.headDim, 1, MaxDimension, error, false) ||
        !readInt(o, "max_position_embeddings", c.maxPositionEmbeddings, 1, MaxContext, error, false) ||
        !readInt(o, "bos_token_id", c.bosTokenId, 0, MaxVocab, error, false) ||
        !readFloat(o, "rms_norm_eps", c.rmsNormEps, error) || !readFloat(o, "rope_theta", c.ropeTheta, error))
        return std::nullopt;
    // A hidden_size below the head count gives a default head_dim of 0, which is even and is
    // caught by the second test. Heads must divide evenly among key-value heads: 32 with 8 passes,
    // 32 with 12 does not. The product is taken in 64 bits because two factors of up to 2^18 can
    // exceed an int.
    if (c.headDim % 2 != 0 || c.headDim < 2 || c.numHeads % c.numKvHeads != 0 ||
        int64_t(c.numHeads) * c.headDim > MaxDimension) {
        error = "config.json has an invalid attention layout (heads, key-value heads and head_dim disagree)";
        return std::nullopt;
    }
    // Written as negated comparisons so that a NaN would be refused too.
    if (!(c.rmsNormEps > 0) || !(c.ropeTheta > 1)) {
        error = "config.json has an invalid rms_norm_eps or rope_theta";
        return std::nullopt;
    }
    // Gemma ties its embeddings without saying so.
    c.tieWordEmbeddings = o.value("tie_word_embeddings").toBool(traits->tiedByDefault);

    const Json eos = o.value("eos_token_id");
    // The key may hold one id or a list. A missing key becomes a list with one missing entry,
    // which the loop skips, leaving eosTokenIds empty.
    const std::vector<Json> eosList = eos.isArray() ? eos.items() : std::vector<Json>{eos};
    for (const Json &id : eosList) {
        if (id.isMissingOrNull())
            continue;
        const double d = id.toDouble(-1);
        if (!id.isNumber() || d < 0 || d > MaxVocab || std::floor(d) != d) {
            error = "config.json has an invalid eos_token_id";
            return std::nullopt;
        }
        c.eosTokenIds.push_back(int(d));
    }

    const Json q = o.value("quantization");
    if (q.isObject()) {
        c.quantized = true;
        if (!readInt(q, "group_size", c.groupSize, 1, MaxDimension, error, true) ||
            !readInt(q, "bits", c.bits, 1, 32, error, true))
            return std::nullopt;
        if (c.bits != 4) {
            error = std::to_string(c.bits) + "-bit quantisation is not supported (only 4-bit)";
            return std::nullopt;
        }
        // Linear::load expects eight 4-bit codes in each 32-bit word, so a multiple of 8 makes
        // every group fill whole words.
        if (c.groupSize % 8 != 0) {
            error = "quantisation group size " + std::to_string(c.groupSize) + " is not supported";
            return std::nullopt;
        }
    }

    const Json s = o.value("rope_scaling");
    // The original context length falls back in steps: the maximum read above, then the top-level
    // key, then, for llama3, the required key inside rope_scaling. It has to follow the read of
    // max_position_embeddings.
    c.originalMaxPositionEmbeddings = c.maxPositionEmbeddings;
    if (!readInt(o, "original_max_position_embeddings", c.originalMaxPositionEmbeddings, 1, MaxContext, error, false))
        return std::nullopt;
    if (s.isObject()) {
        // rope_type takes precedence, and type is consulted only when it yields an empty string.
        std::string type = s.value("rope_type").string();
        if (type.empty())
            type = s.value("type").string();
        if (type == "llama3") {
            c.ropeScaling = RopeScalingType::Llama3;
            if (!readFloat(s, "factor", c.ropeFactor, error) ||
                !readFloat(s, "low_freq_factor", c.lowFreqFactor, error) ||
                !readFloat(s, "high_freq_factor", c.highFreqFactor, error) ||
                !readInt(s, "original_max_position_embeddings", c.originalMaxPositionEmbeddings, 1, MaxContext,
                         error, true))
                return std::nullopt;
            // The strict order 0 < low < high keeps both factors positive and their difference
            // non-zero.
            if (!(c.ropeFactor > 0) || !(c.highFreqFactor > c.lowFreqFactor) || !(c.lowFreqFactor > 0)) {
                error = "rope_scaling has invalid llama3 factors";
                return std::nullopt;
            }
        } else if (type == "longrope" || type == "su") {
            c.ropeScaling = RopeScalingType::LongRope;
            if (!readFactors(s, "short_factor", c.shortFactor, error) ||
                !readFactors(s, "long_factor", c.longFactor, error))
                return std::nullopt;
            // One factor is needed for each pair of head dimensions: a head_dim of 96 takes 48
            // short and 48 long factors. head_dim is final by now, including its default.
            if (int(c.shortFactor.size()) != c.headDim / 2 || int(c.longFactor.size()) != c.headDim / 2) {
                error = "rope_scaling factors do not match head_dim";
                return std::nullopt;
            }
        } else if (type != "default" && !type.empty()) {
            error = "rope scaling type " + type + " is not supported";
            return std::nullopt;
        }
    }

    if (!readInt(o, "sliding_window", c.slidingWindow, 0, MaxContext, error, false))
        return std::nullopt;
    // These keys are read only for families whose traits ask for soft capping; elsewhere they are
    // ignored even if present. Zero is allowed, negative values are not.
    if (traits->softCapping) {
        if (!readFloat(o, "query_pre_attn_scalar", c.queryPreAttnScalar, error) ||
            !readFloat(o, "attn_logit_softcapping", c.attnLogitSoftcap, error) ||
            !readFloat(o, "final_logit_softcapping", c.finalLogitSoftcap, error))
            return std::nullopt;
        if (c.queryPreAttnScalar < 0 || c.attnLogitSoftcap < 0 || c.finalLogitSoftcap < 0) {
            error = "config.json has invalid Gemma 2 attention settings";
            return std::nullopt;
        }
    }
    return c;
}

} // namespace

std::optional<ModelConfig> ModelConfig::fromFile(const std::filesystem::path &configJson, std::string &error)
{
    std::error_code failed;
    // The error_code overload reports a missing or unreadable file through `failed` instead of
    // throwing.
    const uintmax_t size = std::filesystem::file_size(configJson, failed);
    if (failed) {
        error = "cannot read config.json";
        return std::nullopt;
    }
    // Files above 16777216 bytes are turned away before being read, which gives them their own
    // message; the reader's errors below are all replaced by one general text.
    if (size > 16 * 1024 * 1024) {
        error = "config.json is too large";
        return std::nullopt;
    }
    JsonReader reader;
    if (!reader.readFile(configJson, 16 * 1024 * 1024, error)) {
        error = "config.json is not a JSON object";
        return std::nullopt;
    }
    return configFrom(reader.root(), error);
}

// Takes the same path as fromFile after parsing, but sets no size limit of its own.
std::optional<ModelConfig> ModelConfig::fromJson(const std::string &json, std::string &error)
{
    JsonReader reader;
    if (!reader.read(json, error)) {
        error = "config.json is not a JSON object";
        return std::nullopt;
    }
    return configFrom(reader.root(), error);
}


} // namespace lm
