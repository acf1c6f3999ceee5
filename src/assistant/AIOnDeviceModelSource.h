#pragma once

#include "assistant/AIModelProviderProtocol.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Where the assistant gets an on-device model from: the model catalogue implements it.
class AIOnDeviceModelSource
{
public:
    using Progress = std::function<void(const QString &status, double fraction)>;

    virtual ~AIOnDeviceModelSource() = default;

    // The catalogue's chosen model (GUI thread).
    virtual std::optional<QString> selectedModelId() const = 0;
    // Downloads what is missing and loads the model; runs on a worker and throws on failure.
    virtual std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &modelId, const Progress &progress) = 0;
    // After a successful load, on the GUI thread: the model counts as downloaded.
    virtual void markDownloaded(const QString &modelId) = 0;
};
