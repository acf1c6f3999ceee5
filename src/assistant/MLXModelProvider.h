#pragma once

#include "assistant/AIModelProviderProtocol.h"
#include "assistant/HubClient.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lm {
class LanguageModel;
}

// The provider that answers with a language model on this machine. One provider serves one
// model, named by its model-hub id; loading fetches missing files through the hub client and
// loads the model folder. Every call blocks: run them on a worker thread.
//
// Generations hold their own reference to the loaded model, so unloading never frees a model a
// generation still uses: unloading stops running generations, and the memory goes when the last
// of them has returned.
class MLXModelProvider : public AIModelProviderProtocol
{
public:
    using Progress = std::function<void(const QString &status, double fraction)>;

    // `hubOptions` empty: the hub's settings and environment, read at each load.
    explicit MLXModelProvider(QString modelId, std::optional<HubClient::Options> hubOptions = std::nullopt);
    ~MLXModelProvider() override;

    const QString &modelId() const { return m_modelId; }
    bool isLoaded() const;

    // Downloads what is missing and loads the model. `onProgress` and `onTransfer` (the bytes of
    // the download) may be called on any thread. Fails with AIAssistantError modelLoadFailed, also
    // once `cancel` is set; a failure changes nothing and keeps nothing of the attempt.
    void loadModel(const Progress &onProgress = {}, const AICancellation &cancel = {},
                   HubClient::Mode mode = HubClient::Mode::UseCache, const HubClient::Progress &onTransfer = {});
    void unloadModel();

    QString generate(const QString &prompt, const AIModelConfig &config, const AICancellation &cancel) override;
    void generateStream(const QString &prompt, const AIModelConfig &config,
                        const std::function<void(const QString &piece)> &onPiece,
                        const AICancellation &cancel) override;
    ModelProviderKind kind() const override { return ModelProviderKind::MLX; }

private:
    struct Container;
    std::shared_ptr<Container> container() const;

    const QString m_modelId;
    const std::optional<HubClient::Options> m_hubOptions;
    mutable QMutex m_lock; // guards m_container
    std::shared_ptr<Container> m_container;
};
