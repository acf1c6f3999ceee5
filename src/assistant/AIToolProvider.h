#pragma once

#include "assistant/AITool.h"

#include <QList>

// The assistant's tool set and the context the tools act in. Each owner (the assistant engine,
// the workflow executor, the workflow builder) makes its own.
class AIToolProvider
{
public:
    AIToolProvider() = default;
    virtual ~AIToolProvider() = default;

    // The assistant's tools in their fixed order.
    virtual QList<AITool> allTools();
};
