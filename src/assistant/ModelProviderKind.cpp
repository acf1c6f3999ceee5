/*
 * Turns a provider kind into its display text by looking it up in one table of pairs.
 */
#include "assistant/ModelProviderKind.h"

#include "platform/EnumText.h"

namespace {

constexpr EnumText<ModelProviderKind> displayTexts[] = {
    {ModelProviderKind::MLX, "MLX"},
    {ModelProviderKind::LlamaCpp, "llama.cpp"},
    {ModelProviderKind::Mock, "Mock (Testing)"},
};

} // namespace

QString displayText(ModelProviderKind kind)
{
    return textOf(displayTexts, kind);
}
