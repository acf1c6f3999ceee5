#pragma once

#include <QString>

#include <optional>

// The generation settings every prompt is generated with. Kept in memory with its defaults.
struct AIModelConfig {
    std::optional<QString> modelPath;
    QString modelName = QStringLiteral("gemma-2-2b-it");
    int contextSize = 4096;
    float temperature = 0.7f;
    int maxTokens = 2048;
    float topP = 0.9f;
    int topK = 40;
    float repeatPenalty = 1.1f;
    QString systemPrompt = defaultSystemPrompt();

    // The prompt that opens every new session: it teaches the model the tools and the call form.
    static QString defaultSystemPrompt();
};
