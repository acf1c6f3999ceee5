#include "assistant/AIToolProvider.h"

QList<AITool> AIToolProvider::allTools()
{
    return {};
}
