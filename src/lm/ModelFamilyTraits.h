#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lm {

enum class ModelFamily { Llama, Qwen2, Mistral, Phi3, Gemma2 };

enum class Activation { Silu, GeluTanh };

// Which layers attend within the config's sliding_window, when it sets one.
enum class SlidingPattern { None, EveryLayer, EvenLayers };

// Tensor names of the published weights. Layer tensors follow layerPrefix, the layer's number and a dot.
struct TensorNames
{
    const char *embedding = "model.embed_tokens";
    const char *outputHead = "lm_head";
    const char *finalNorm = "model.norm.weight";
    const char *layerPrefix = "model.layers.";
    const char *inputNorm = "input_layernorm.weight";
    const char *postAttentionNorm = "post_attention_layernorm.weight";
    const char *preFeedForwardNorm = "pre_feedforward_layernorm.weight";
    const char *postFeedForwardNorm = "post_feedforward_layernorm.weight";
    const char *query = "self_attn.q_proj";
    const char *key = "self_attn.k_proj";
    const char *value = "self_attn.v_proj";
    const char *fusedQkv = "self_attn.qkv_proj";
    const char *output = "self_attn.o_proj";
    const char *gate = "mlp.gate_proj";
    const char *up = "mlp.up_proj";
    const char *fusedGateUp = "mlp.gate_up_proj";
    const char *down = "mlp.down_proj";
};

// What tells one supported architecture from another, as one row per family: the decoder, the
// config reader and the generated-model writer read these facts and never test the family
// itself. A new family of this kind of decoder is a row here and its tokenizer kind.
struct ModelFamilyTraits
{
    // The defaults are a plain Llama-style decoder; a row names what its family does otherwise.
    ModelFamily family = ModelFamily::Llama;
    const char *modelType = "";        // config.json's model_type
    float normOffset = 0;              // a norm multiplies by weight + offset (Gemma stores weight - 1)
    bool scaleEmbedding = false;       // embeddings times sqrt(hidden_size)
    const char *activationKey = "hidden_act"; // the config key the family's configs name the activation with
    Activation defaultActivation = Activation::Silu; // when the config names none
    // Gemma 2's four norms a layer: the attention's and the feed-forward's outputs normed before
    // they join the residual stream, and a norm before the feed-forward of its own.
    bool sandwichNorms = false;
    bool fusedQkv = false;    // one qkv_proj matrix: the query rows, then the key rows, then the value rows
    bool fusedGateUp = false; // one gate_up_proj matrix: the gate rows, then the up rows
    bool qkvBias = false;     // the query, key and value projections add a bias
    SlidingPattern slidingWindow = SlidingPattern::None;
    bool tiedByDefault = false;  // tie_word_embeddings when the config does not say
    bool smallModelsTie = false; // the family's published small models tie their embeddings
    bool softCapping = false;    // the config may set query_pre_attn_scalar and attention/final soft caps
    TensorNames names;

    static const ModelFamilyTraits *find(std::string_view modelType);
    static const ModelFamilyTraits &of(ModelFamily family);

    bool slides(int layer) const
    {
        return slidingWindow == SlidingPattern::EveryLayer ||
               (slidingWindow == SlidingPattern::EvenLayers && layer % 2 == 0);
    }
};

// The activation a config names ("silu", "gelu_pytorch_tanh", ...), nullopt when unsupported.
std::optional<Activation> activationNamed(std::string_view name);
const char *activationName(Activation activation);

} // namespace lm
