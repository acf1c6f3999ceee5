#include "lm/ModelFamilyTraits.h"

#include <iterator>

namespace lm {

namespace {

// Each row names what its family does otherwise than a plain Llama-style decoder (the defaults);
// all five publish their weights under the same tensor names.
const ModelFamilyTraits Families[] = {
    {.family = ModelFamily::Llama, .modelType = "llama", .smallModelsTie = true, .names = {}},
    {.family = ModelFamily::Qwen2, .modelType = "qwen2", .qkvBias = true, .smallModelsTie = true, .names = {}},
    {.family = ModelFamily::Mistral, .modelType = "mistral", .slidingWindow = SlidingPattern::EveryLayer, .names = {}},
    {.family = ModelFamily::Phi3,
     .modelType = "phi3",
     .fusedQkv = true,
     .fusedGateUp = true,
     .slidingWindow = SlidingPattern::EveryLayer,
     .names = {}},
    {.family = ModelFamily::Gemma2,
     .modelType = "gemma2",
     .normOffset = 1,
     .scaleEmbedding = true,
     .activationKey = "hidden_activation",
     .defaultActivation = Activation::GeluTanh,
     .sandwichNorms = true,
     .slidingWindow = SlidingPattern::EvenLayers,
     .tiedByDefault = true,
     .smallModelsTie = true,
     .softCapping = true,
     .names = {}},
};

} // namespace

const ModelFamilyTraits *ModelFamilyTraits::find(std::string_view modelType)
{
    for (const ModelFamilyTraits &row : Families) {
        if (modelType == row.modelType)
            return &row;
    }
    return nullptr;
}

const ModelFamilyTraits &ModelFamilyTraits::of(ModelFamily family)
{
    for (const ModelFamilyTraits &row : Families) {
        if (row.family == family)
            return row;
    }
    return Families[0];
}

std::optional<Activation> activationNamed(std::string_view name)
{
    if (name == "silu" || name == "swish")
        return Activation::Silu;
    // The tanh form of GELU under its published names ("gelu" alone is the exact form).
    if (name == "gelu_pytorch_tanh" || name == "gelu_new" || name == "gelu_fast" || name == "gelu_tanh")
        return Activation::GeluTanh;
    return std::nullopt;
}

const char *activationName(Activation activation)
{
    return activation == Activation::Silu ? "silu" : "gelu_pytorch_tanh";
}

} // namespace lm
