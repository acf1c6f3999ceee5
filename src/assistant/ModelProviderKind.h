#pragma once

#include <QString>

// The provider kinds a model can be loaded with.
enum class ModelProviderKind { MLX, LlamaCpp, Mock };

// "MLX", "llama.cpp" or "Mock (Testing)".
QString displayText(ModelProviderKind kind);
