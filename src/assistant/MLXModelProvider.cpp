#include "assistant/MLXModelProvider.h"

#include "assistant/AIAssistantError.h"
#include "assistant/GraphemeText.h"
#include "assistant/LanguageModelError.h"
#include "logging/AppLogger.h"
#include "lm/LanguageModel.h"
#include "lm/StreamingDetokenizer.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>

struct MLXModelProvider::Container {
    std::shared_ptr<const lm::LanguageModel> model;
    // Set by unloadModel: generations still running on this model stop.
    std::atomic<bool> unloaded{false};
    // The cache of the last generation: a chat's next prompt repeats the system text and the
    // earlier turns, which then need not run again. A generation takes it and leaves its own;
    // it goes with the model.
    QMutex keptLock;
    lm::PromptCache kept;

    lm::PromptCache takeKept()
    {
        QMutexLocker lock(&keptLock);
        return std::move(kept);
    }
    void leave(lm::PromptCache cache)
    {
        QMutexLocker lock(&keptLock);
        kept = std::move(cache);
    }
};

namespace {

void logFailure(const QString &description, const QString &context)
{
    VLOG_FAILURE(PlatformError::generic(QStringLiteral("MLXModelProviderErrorDomain"), 1, description), context,
                 AppLogger::Category::General);
}

lm::GenerationParameters parametersFrom(const AIModelConfig &config)
{
    lm::GenerationParameters parameters;
    parameters.maxTokens = config.maxTokens;
    parameters.temperature = config.temperature;
    parameters.topP = config.topP;
    parameters.seed = QRandomGenerator::global()->generate64();
    return parameters;
}

std::vector<lm::ChatTemplate::Message> userInput(const QString &prompt)
{
    return {lm::ChatTemplate::Message{"user", prompt.toStdString()}};
}

QString lastCharacters(const QString &text, qsizetype count)
{
    const qsizetype length = GraphemeText::length(text);
    if (length <= count)
        return text;
    return text.mid(GraphemeText::prefix(text, length - count).size());
}

} // namespace

MLXModelProvider::MLXModelProvider(QString modelId, std::optional<HubClient::Options> hubOptions)
    : m_modelId(std::move(modelId)), m_hubOptions(std::move(hubOptions))
{
}

MLXModelProvider::~MLXModelProvider() = default;

std::shared_ptr<MLXModelProvider::Container> MLXModelProvider::container() const
{
    QMutexLocker lock(&m_lock);
    return m_container;
}

bool MLXModelProvider::isLoaded() const
{
    return container() != nullptr;
}

void MLXModelProvider::loadModel(const Progress &onProgress, const AICancellation &cancel, HubClient::Mode mode,
                                 const HubClient::Progress &onTransfer)
{
    auto report = [&](const QString &text, double fraction) {
        if (onProgress)
            onProgress(text, fraction);
    };
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Loading MLX model: ") + m_modelId);
    report(QStringLiteral("Preparing to load model..."), 0.0);
    const HubClient hub(m_hubOptions.value_or(HubClient::Options::fromEnvironment()));
    report(QStringLiteral("Downloading model files..."), 0.1);

    auto loaded = std::make_shared<Container>();
    try {
        const QString folder = hub.ensureModel(
            m_modelId,
            [&](qint64 done, qint64 total) {
                const double f = total > 0 ? double(done) / double(total) : 1.0;
                if (onTransfer)
                    onTransfer(done, total);
                report(QStringLiteral("Downloading: %1%").arg(int(f * 100)), 0.1 + 0.8 * f);
            },
            cancel, mode);
        std::string error;
        std::unique_ptr<lm::LanguageModel> model = lm::LanguageModel::load(QFile::encodeName(folder).toStdString(), error);
        if (!model)
            throw LanguageModelError(QStringLiteral("The model's files could not be loaded: %1").arg(QString::fromStdString(error)));
        loaded->model = std::move(model);
    } catch (const std::exception &e) {
        const QString description = describeError(e);
        logFailure(description, QStringLiteral("Loading MLX model: ") + m_modelId);
        throw AIAssistantError::modelLoadFailed(description);
    }

    report(QStringLiteral("Finalizing..."), 0.95);
    {
        QMutexLocker lock(&m_lock);
        m_container = std::move(loaded);
    }
    report(QStringLiteral("Model loaded successfully"), 1.0);
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("MLX model loaded successfully: ") + m_modelId);
}

void MLXModelProvider::unloadModel()
{
    std::shared_ptr<Container> old;
    {
        QMutexLocker lock(&m_lock);
        old = std::move(m_container);
    }
    if (old)
        old->unloaded = true;
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("MLX model unloaded: ") + m_modelId);
}

QString MLXModelProvider::generate(const QString &prompt, const AIModelConfig &config, const AICancellation &cancel)
{
    const std::shared_ptr<Container> loaded = container();
    if (!loaded)
        throw AIAssistantError::modelNotLoaded();
    VLOG_DEBUG(AppLogger::Category::General,
               QStringLiteral("Generating response for prompt length: %1").arg(GraphemeText::length(prompt)));

    const int maxTokens = config.maxTokens;
    lm::LanguageModel::Output output;
    std::string error;
    const auto stopped = [&] { return cancel.isCancelled() || loaded->unloaded; };
    lm::PromptCache kept = loaded->takeKept();
    const bool ok = loaded->model->generate(
        userInput(prompt), parametersFrom(config),
        [&](const std::vector<int32_t> &tokens) {
            if (stopped())
                return false;
            return int(tokens.size()) < maxTokens;
        },
        output, error, stopped, &kept);
    loaded->leave(std::move(kept));
    if (cancel.isCancelled() || loaded->unloaded)
        throw AIAssistantError(AIAssistantError::Kind::Cancelled);
    if (!ok) {
        const QString description = QString::fromStdString(error);
        logFailure(description, QStringLiteral("MLX generation failed"));
        throw AIAssistantError::generationFailed(description);
    }
    return QString::fromStdString(output.text);
}

void MLXModelProvider::generateStream(const QString &prompt, const AIModelConfig &config,
                                      const std::function<void(const QString &piece)> &onPiece,
                                      const AICancellation &cancel)
{
    const std::shared_ptr<Container> loaded = container();
    if (!loaded)
        throw AIAssistantError::modelNotLoaded();
    VLOG_INFO(AppLogger::Category::General,
              QStringLiteral("Starting streaming generation for prompt length: %1").arg(GraphemeText::length(prompt)));
    VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("Prompt preview: ") + lastCharacters(prompt, 500));

    const int maxTokens = config.maxTokens;
    try {
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Entering container.perform"));
        const lm::LanguageModel &model = *loaded->model;
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Inside container.perform, preparing input"));
        std::vector<int32_t> input;
        std::string error;
        if (!model.prepare(userInput(prompt), input, error))
            throw LanguageModelError(QString::fromStdString(error));
        VLOG_INFO(AppLogger::Category::General,
                  QStringLiteral("Input prepared, starting generation with maxTokens: %1").arg(maxTokens));
        const lm::GenerationParameters parameters = parametersFrom(config);
        lm::StreamingDetokenizer detokenizer(model.tokenizer());
        int tokenCount = 0;

        lm::LanguageModel::Output output;
        lm::PromptCache kept = loaded->takeKept();
        const bool ok = model.generate(
            input, parameters,
            [&](const std::vector<int32_t> &tokens) {
                const int n = int(tokens.size());
                tokenCount = n;
                if (n == 1)
                    VLOG_INFO(AppLogger::Category::General, QStringLiteral("First token generated"));
                else if (n % 50 == 0)
                    VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("Generated %1 tokens").arg(n));
                detokenizer.add(tokens.back());
                if (const std::optional<std::string> piece = detokenizer.nextPiece())
                    onPiece(QString::fromStdString(*piece));
                if (cancel.isCancelled() || loaded->unloaded)
                    return false;
                if (n >= maxTokens) {
                    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Reached max tokens: %1").arg(maxTokens));
                    return false;
                }
                return true;
            },
            output, error, [&] { return cancel.isCancelled() || loaded->unloaded; }, &kept);
        loaded->leave(std::move(kept));
        if (cancel.isCancelled() || loaded->unloaded)
            throw AIAssistantError(AIAssistantError::Kind::Cancelled);
        if (!ok)
            throw LanguageModelError(QString::fromStdString(error));
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Generation complete, total tokens: %1").arg(tokenCount));

        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Flushing remaining tokens..."));
        int flushed = 0;
        for (int i = 0; i < 100; ++i) {
            const std::optional<std::string> piece = detokenizer.nextPiece();
            if (!piece || piece->empty())
                break;
            onPiece(QString::fromStdString(*piece));
            ++flushed;
        }
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Flushed %1 remaining tokens").arg(flushed));
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Exited container.perform, finishing stream"));
    } catch (const AIAssistantError &) {
        throw;
    } catch (const std::exception &e) {
        logFailure(describeError(e), QStringLiteral("MLX streaming generation failed"));
        throw;
    }
}
