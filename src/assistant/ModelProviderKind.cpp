#include "assistant/ModelProviderKind.h"

QString displayText(ModelProviderKind kind)
{
    switch (kind) {
    case ModelProviderKind::MLX:
        return QStringLiteral("MLX");
    case ModelProviderKind::LlamaCpp:
        return QStringLiteral("llama.cpp");
    case ModelProviderKind::Mock:
        return QStringLiteral("Mock (Testing)");
    }
    return QString();
}
