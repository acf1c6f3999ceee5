#include "lm/ModelConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace lm {

namespace {

// Upper bounds well beyond any published model, so sizes computed from them cannot overflow.
constexpr int MaxDimension = 1 << 18;
constexpr int MaxLayers = 1024;
constexpr int MaxVocab = 1 << 22;
constexpr int MaxContext = 1 << 22;

bool readInt(const QJsonObject &o, const char *key, int &out, int low, int high, std::string &error, bool required)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            error = std::string("config.json has no ") + key;
        return !required;
    }
    const double d = v.toDouble(-1e300);
    if (!v.isDouble() || std::floor(d) != d || d < low || d > high) {
        error = std::string("config.json has an invalid ") + key;
        return false;
    }
    out = int(d);
    return true;
}

bool readFloat(const QJsonObject &o, const char *key, float &out, std::string &error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        error = std::string("config.json has an invalid ") + key;
        return false;
    }
    out = float(v.toDouble());
    return true;
}

bool readFactors(const QJsonObject &o, const char *key, std::vector<float> &out, std::string &error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) {
        error = std::string("rope_scaling has no ") + key;
        return false;
    }
    for (const QJsonValue &f : v.toArray()) {
        if (!f.isDouble() || !(f.toDouble() > 0)) {
            error = std::string("rope_scaling has an invalid ") + key;
            return false;
        }
        out.push_back(float(f.toDouble()));
    }
    return true;
}

} // namespace

std::optional<ModelConfig> ModelConfig::fromFile(const std::filesystem::path &configJson, std::string &error)
{
    QFile file(QString::fromStdString(configJson.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read config.json";
        return std::nullopt;
    }
    if (file.size() > 16 * 1024 * 1024) {
        error = "config.json is too large";
        return std::nullopt;
    }
    return fromJson(file.readAll().toStdString(), error);
}

std::optional<ModelConfig> ModelConfig::fromJson(const std::string &json, std::string &error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "config.json is not a JSON object";
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    ModelConfig c;
    c.modelType = o.value(QLatin1String("model_type")).toString().toStdString();
    const ModelFamilyTraits *traits = ModelFamilyTraits::find(c.modelType);
    if (!traits) {
        error = "model type " + c.modelType + " is not supported";
        return std::nullopt;
    }
    c.family = traits->family;
    // The family's own key first: Gemma's configs carry both, hidden_activation being the one read.
    c.activation = traits->defaultActivation;
    for (const char *key : {traits->activationKey, "hidden_activation", "hidden_act"}) {
        const QJsonValue name = o.value(QLatin1String(key));
        if (name.isUndefined() || name.isNull())
            continue;
        const std::optional<Activation> activation = activationNamed(name.toString().toStdString());
        if (!activation) {
            error = "activation " + name.toString().toStdString() + " is not supported";
            return std::nullopt;
        }
        c.activation = *activation;
        break;
    }

    if (!readInt(o, "hidden_size", c.hiddenSize, 1, MaxDimension, error, true) ||
        !readInt(o, "intermediate_size", c.intermediateSize, 1, MaxDimension, error, true) ||
        !readInt(o, "num_hidden_layers", c.numLayers, 1, MaxLayers, error, true) ||
        !readInt(o, "num_attention_heads", c.numHeads, 1, MaxDimension, error, true) ||
        !readInt(o, "vocab_size", c.vocabSize, 1, MaxVocab, error, true))
        return std::nullopt;
    c.numKvHeads = c.numHeads;
    c.headDim = c.hiddenSize / c.numHeads;
    c.maxPositionEmbeddings = 4096;
    if (!readInt(o, "num_key_value_heads", c.numKvHeads, 1, MaxDimension, error, false) ||
        !readInt(o, "head_dim", c.headDim, 1, MaxDimension, error, false) ||
        !readInt(o, "max_position_embeddings", c.maxPositionEmbeddings, 1, MaxContext, error, false) ||
        !readInt(o, "bos_token_id", c.bosTokenId, 0, MaxVocab, error, false) ||
        !readFloat(o, "rms_norm_eps", c.rmsNormEps, error) || !readFloat(o, "rope_theta", c.ropeTheta, error))
        return std::nullopt;
    if (c.headDim % 2 != 0 || c.headDim < 2 || c.numHeads % c.numKvHeads != 0 ||
        int64_t(c.numHeads) * c.headDim > MaxDimension) {
        error = "config.json has an invalid attention layout (heads, key-value heads and head_dim disagree)";
        return std::nullopt;
    }
    if (!(c.rmsNormEps > 0) || !(c.ropeTheta > 1)) {
        error = "config.json has an invalid rms_norm_eps or rope_theta";
        return std::nullopt;
    }
    // Gemma ties its embeddings without saying so.
    c.tieWordEmbeddings = o.value(QLatin1String("tie_word_embeddings")).toBool(traits->tiedByDefault);

    const QJsonValue eos = o.value(QLatin1String("eos_token_id"));
    const QJsonArray eosList = eos.isArray() ? eos.toArray() : QJsonArray{eos};
    for (const QJsonValue &id : eosList) {
        if (id.isNull() || id.isUndefined())
            continue;
        const double d = id.toDouble(-1);
        if (!id.isDouble() || d < 0 || d > MaxVocab || std::floor(d) != d) {
            error = "config.json has an invalid eos_token_id";
            return std::nullopt;
        }
        c.eosTokenIds.push_back(int(d));
    }

    const QJsonValue quantization = o.value(QLatin1String("quantization"));
    if (quantization.isObject()) {
        const QJsonObject q = quantization.toObject();
        c.quantized = true;
        if (!readInt(q, "group_size", c.groupSize, 1, MaxDimension, error, true) ||
            !readInt(q, "bits", c.bits, 1, 32, error, true))
            return std::nullopt;
        if (c.bits != 4) {
            error = std::to_string(c.bits) + "-bit quantisation is not supported (only 4-bit)";
            return std::nullopt;
        }
        if (c.groupSize % 8 != 0) {
            error = "quantisation group size " + std::to_string(c.groupSize) + " is not supported";
            return std::nullopt;
        }
    }

    const QJsonValue scaling = o.value(QLatin1String("rope_scaling"));
    c.originalMaxPositionEmbeddings = c.maxPositionEmbeddings;
    if (!readInt(o, "original_max_position_embeddings", c.originalMaxPositionEmbeddings, 1, MaxContext, error, false))
        return std::nullopt;
    if (scaling.isObject()) {
        const QJsonObject s = scaling.toObject();
        QString type = s.value(QLatin1String("rope_type")).toString();
        if (type.isEmpty())
            type = s.value(QLatin1String("type")).toString();
        if (type == QLatin1String("llama3")) {
            c.ropeScaling = RopeScalingType::Llama3;
            if (!readFloat(s, "factor", c.ropeFactor, error) ||
                !readFloat(s, "low_freq_factor", c.lowFreqFactor, error) ||
                !readFloat(s, "high_freq_factor", c.highFreqFactor, error) ||
                !readInt(s, "original_max_position_embeddings", c.originalMaxPositionEmbeddings, 1, MaxContext,
                         error, true))
                return std::nullopt;
            if (!(c.ropeFactor > 0) || !(c.highFreqFactor > c.lowFreqFactor) || !(c.lowFreqFactor > 0)) {
                error = "rope_scaling has invalid llama3 factors";
                return std::nullopt;
            }
        } else if (type == QLatin1String("longrope") || type == QLatin1String("su")) {
            c.ropeScaling = RopeScalingType::LongRope;
            if (!readFactors(s, "short_factor", c.shortFactor, error) ||
                !readFactors(s, "long_factor", c.longFactor, error))
                return std::nullopt;
            if (int(c.shortFactor.size()) != c.headDim / 2 || int(c.longFactor.size()) != c.headDim / 2) {
                error = "rope_scaling factors do not match head_dim";
                return std::nullopt;
            }
        } else if (type != QLatin1String("default") && !type.isEmpty()) {
            error = "rope scaling type " + type.toStdString() + " is not supported";
            return std::nullopt;
        }
    }

    if (!readInt(o, "sliding_window", c.slidingWindow, 0, MaxContext, error, false))
        return std::nullopt;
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

} // namespace lm
