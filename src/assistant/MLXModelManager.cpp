#include "assistant/MLXModelManager.h"

#include "assistant/AIAssistantError.h"
#include "assistant/HubClient.h"
#include "assistant/MLXModelProvider.h"
#include "logging/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/HandBack.h"
#include "platform/RenewableInstance.h"
#include "platform/SettingsStore.h"

#include <QPromise>

#include <algorithm>

namespace {

void logFailure(const QString &description, const QString &context)
{
    VLOG_FAILURE(PlatformError::generic(QStringLiteral("MLXModelManagerErrorDomain"), 1, description), context,
                 AppLogger::Category::General);
}

} // namespace

static RenewableInstance<MLXModelManager> &sharedManager()
{
    static RenewableInstance<MLXModelManager> instance([] { return new MLXModelManager; });
    return instance;
}

MLXModelManager &MLXModelManager::shared() { return sharedManager().get(); }

void MLXModelManager::renewSharedForTesting() { sharedManager().renew(); }

MLXModelManager::MLXModelManager(QObject *parent)
    : QObject(parent), m_availableModels(MLXModelInfo::catalogue()), m_guard(this)
{
    AppPaths::ensureDataFolder(QStringLiteral("AI/Models"));
    loadSelectedModelId();
    loadDownloadedModels();
    checkDownloadedModels();
}

MLXModelManager::~MLXModelManager()
{
    for (const AICancellation &cancel : std::as_const(m_downloadCancels))
        cancel.cancel();
}

MLXModelDownloadState MLXModelManager::stateOf(const QString &modelId) const
{
    return m_downloadStates.value(modelId, MLXModelDownloadState::notDownloaded());
}

void MLXModelManager::setState(const QString &modelId, const MLXModelDownloadState &state)
{
    const auto found = m_downloadStates.constFind(modelId);
    if (found != m_downloadStates.constEnd() && *found == state)
        return;
    m_downloadStates.insert(modelId, state);
    emit downloadStatesChanged();
}

void MLXModelManager::insertDownloaded(const QString &modelId)
{
    if (m_downloadedModels.contains(modelId))
        return;
    m_downloadedModels.insert(modelId);
    emit downloadedModelsChanged();
}

void MLXModelManager::loadSelectedModelId()
{
    const QString stored = SettingsStore::value(userDefaultsKey).toString();
    std::optional<QString> selected = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
    if (selected == m_selectedModelId)
        return;
    m_selectedModelId = selected;
    emit selectedModelIdChanged();
}

void MLXModelManager::loadDownloadedModels()
{
    if (!SettingsStore::contains(downloadedModelsKey))
        return;
    QStringList ids = SettingsStore::value(downloadedModelsKey).toStringList();
    ids.removeAll(QString());
    const QSet<QString> set(ids.begin(), ids.end());
    if (set != m_downloadedModels) {
        m_downloadedModels = set;
        emit downloadedModelsChanged();
    }
    for (const QString &id : std::as_const(ids))
        setState(id, MLXModelDownloadState::downloaded());
}

void MLXModelManager::checkDownloadedModels()
{
    // Only a whole model counts: a folder left by an interrupted download does not.
    const QString cache = HubClient::defaultCacheFolder();
    for (const MLXModelInfo &model : std::as_const(m_availableModels)) {
        if (m_downloadedModels.contains(model.id))
            continue;
        if (!HubClient::completeSnapshot(cache, model.id).isEmpty()) {
            insertDownloaded(model.id);
            setState(model.id, MLXModelDownloadState::downloaded());
        } else if (!m_downloadStates.contains(model.id)) {
            setState(model.id, MLXModelDownloadState::notDownloaded());
        }
    }
}

void MLXModelManager::saveDownloadedModels()
{
    QStringList ids(m_downloadedModels.begin(), m_downloadedModels.end());
    std::sort(ids.begin(), ids.end());
    SettingsStore::setValue(downloadedModelsKey, ids);
}

void MLXModelManager::selectModel(const QString &modelId)
{
    SettingsStore::setValue(userDefaultsKey, modelId);
    if (m_selectedModelId == modelId)
        return;
    m_selectedModelId = modelId;
    emit selectedModelIdChanged();
}

bool MLXModelManager::claim(const QString &modelId)
{
    QMutexLocker lock(&m_busyLock);
    if (m_busy.contains(modelId))
        return false;
    m_busy.insert(modelId);
    return true;
}

void MLXModelManager::release(const QString &modelId)
{
    QMutexLocker lock(&m_busyLock);
    m_busy.remove(modelId);
}

bool MLXModelManager::isDownloading(const QString &modelId) const
{
    return m_downloadCancels.contains(modelId);
}

void MLXModelManager::cancelDownload(const QString &modelId)
{
    const auto found = m_downloadCancels.constFind(modelId);
    if (found != m_downloadCancels.constEnd())
        found->cancel();
}

QFuture<void> MLXModelManager::downloadModel(const QString &modelId, Progress onProgress)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (m_downloadedModels.contains(modelId)) {
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Model already downloaded: ") + modelId);
        promise->finish();
        return promise->future();
    }
    if (!claim(modelId)) {
        // The model's state stays that of the running download or load.
        promise->setException(std::make_exception_ptr(AIAssistantError::modelLoadFailed(
            QStringLiteral("%1 is already being downloaded.").arg(modelId))));
        promise->finish();
        return promise->future();
    }
    const AICancellation cancel;
    m_downloadCancels.insert(modelId, cancel);
    setState(modelId, MLXModelDownloadState::downloading(0, QStringLiteral("Starting download...")));
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Starting download of model: ") + modelId);

    const QPointer<QObject> guard(this);
    auto work = [this, guard, modelId, onProgress, cancel] {
        MLXModelProvider provider(modelId);
        provider.loadModel(
            [this, guard, modelId, onProgress](const QString &status, double fraction) {
                HandBack::post(guard, [this, modelId, onProgress, status, fraction] {
                    // A report that arrives after the download ended changes nothing.
                    if (!m_downloadCancels.contains(modelId))
                        return;
                    setState(modelId, MLXModelDownloadState::downloading(fraction, status));
                    if (onProgress)
                        onProgress(status, fraction);
                });
            },
            cancel);
        provider.unloadModel();
    };
    HandBack::run<void>(this, std::move(work), [this, modelId, promise](QFuture<void> finished) {
        m_downloadCancels.remove(modelId);
        release(modelId);
        try {
            finished.waitForFinished();
            setState(modelId, MLXModelDownloadState::downloaded());
            insertDownloaded(modelId);
            saveDownloadedModels();
            VLOG_INFO(AppLogger::Category::General, QStringLiteral("Model downloaded successfully: ") + modelId);
        } catch (const std::exception &e) {
            // The provider words load failures as "Failed to load model: …"; the state shows the cause.
            const auto *loadError = dynamic_cast<const AIAssistantError *>(&e);
            const QString description = loadError && loadError->kind() == AIAssistantError::Kind::ModelLoadFailed
                                            ? loadError->detail()
                                            : describeError(e);
            setState(modelId, MLXModelDownloadState::error(description));
            logFailure(description, QStringLiteral("Downloading model: ") + modelId);
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

std::shared_ptr<AIModelProviderProtocol> MLXModelManager::loadProvider(const QString &modelId, const Progress &progress)
{
    if (!claim(modelId))
        throw AIAssistantError::modelLoadFailed(
            QStringLiteral("%1 is still being downloaded; use it once the download has finished.").arg(modelId));
    struct Release {
        MLXModelManager *manager;
        QString id;
        ~Release() { manager->release(id); }
    } releaseOnExit{this, modelId};

    HandBack::post(m_guard, [this] { setCurrentProvider(nullptr); });
    auto provider = std::make_shared<MLXModelProvider>(modelId);
    provider->loadModel(progress);
    HandBack::post(m_guard, [this, provider] { setCurrentProvider(provider); });
    return provider;
}

void MLXModelManager::setCurrentProvider(std::shared_ptr<MLXModelProvider> provider)
{
    if (provider == m_currentProvider)
        return;
    m_currentProvider = std::move(provider);
    emit currentProviderChanged();
}

void MLXModelManager::markDownloaded(const QString &modelId)
{
    if (m_downloadedModels.contains(modelId))
        return;
    insertDownloaded(modelId);
    setState(modelId, MLXModelDownloadState::downloaded());
    saveDownloadedModels();
}
