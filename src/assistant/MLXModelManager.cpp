#include "assistant/MLXModelManager.h"

#include "assistant/AIAssistantError.h"
#include "assistant/HubClient.h"
#include "assistant/MLXModelProvider.h"
#include "logging/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/HandBack.h"
#include "platform/RenewableInstance.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>

#include <atomic>

#include <algorithm>

namespace {

// How long quitting waits for downloads to stop: a transfer notices within a fraction of a
// second, a model being read from disk finishes first.
constexpr int QuitWaitMs = 5000;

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
    // The application waits for its workers as it ends: a download must not keep it alive.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &MLXModelManager::stopForQuit);
}

MLXModelManager::~MLXModelManager()
{
    cancelAllDownloads();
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

void MLXModelManager::verifyDownloadedModels()
{
    const QString cache = HubClient::defaultCacheFolder();
    for (const MLXModelInfo &model : std::as_const(m_availableModels)) {
        if (!m_downloadedModels.contains(model.id) || stateOf(model.id).kind != MLXModelDownloadState::Kind::Downloaded)
            continue;
        {
            QMutexLocker lock(&m_busyLock);
            if (m_busy.contains(model.id))
                continue;
        }
        const QString problem = HubClient::snapshotProblem(cache, model.id);
        if (!problem.isEmpty())
            markDamaged(model.id, QStringLiteral("The model's files are incomplete: ") + problem);
    }
}

void MLXModelManager::markDamaged(const QString &modelId, const QString &cause)
{
    {
        QMutexLocker lock(&m_busyLock);
        m_needsRepair.insert(modelId);
    }
    if (m_downloadedModels.remove(modelId)) {
        emit downloadedModelsChanged();
        saveDownloadedModels();
    }
    setState(modelId, MLXModelDownloadState::error(cause));
    logFailure(cause, QStringLiteral("Damaged model: ") + modelId);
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

bool MLXModelManager::claim(const QString &modelId, const AICancellation &cancel)
{
    QMutexLocker lock(&m_busyLock);
    if (m_busy.contains(modelId))
        return false;
    m_busy.insert(modelId, cancel);
    return true;
}

void MLXModelManager::release(const QString &modelId)
{
    QMutexLocker lock(&m_busyLock);
    m_busy.remove(modelId);
}

bool MLXModelManager::isDownloading(const QString &modelId) const
{
    return m_downloading.contains(modelId);
}

void MLXModelManager::cancelDownload(const QString &modelId)
{
    QMutexLocker lock(&m_busyLock);
    const auto found = m_busy.constFind(modelId);
    if (found != m_busy.constEnd())
        found->cancel();
}

void MLXModelManager::stopForQuit()
{
    cancelAllDownloads();
    // Once the application object is gone no event reaches a worker any more, so a transfer
    // would never see its cancellation: the workers end while it still exists.
    QMutexLocker lock(&m_busyLock);
    QDeadlineTimer deadline(QuitWaitMs);
    while (m_workers > 0) {
        if (!m_workersDone.wait(&m_busyLock, deadline))
            break;
    }
}

MLXModelManager::Worker::Worker(MLXModelManager *manager) : m_manager(manager)
{
    QMutexLocker lock(&m_manager->m_busyLock);
    ++m_manager->m_workers;
}

MLXModelManager::Worker::~Worker()
{
    QMutexLocker lock(&m_manager->m_busyLock);
    if (--m_manager->m_workers == 0)
        m_manager->m_workersDone.wakeAll();
}

void MLXModelManager::cancelAllDownloads()
{
    QMutexLocker lock(&m_busyLock);
    for (const AICancellation &cancel : std::as_const(m_busy))
        cancel.cancel();
}

namespace {

// The provider words load failures as "Failed to load model: …"; the state shows the cause.
QString causeOf(const std::exception &error)
{
    const auto *loadError = dynamic_cast<const AIAssistantError *>(&error);
    return loadError && loadError->kind() == AIAssistantError::Kind::ModelLoadFailed ? loadError->detail()
                                                                                      : describeError(error);
}

// Progress of a fetch as the catalogue shows it: the transferred sizes in the locale's units
// stand in for the provider's own percentage, so one fraction is shown.
struct TransferText {
    std::atomic<qint64> done{-1};
    std::atomic<qint64> total{-1};

    QString status(const QString &reported) const
    {
        const qint64 all = total.load();
        if (all <= 0 || !reported.startsWith(QLatin1String("Downloading: ")))
            return reported;
        return QStringLiteral("%1 of %2").arg(HubClient::sizeText(done.load()), HubClient::sizeText(all));
    }
};

} // namespace

void MLXModelManager::recordFailure(const QString &modelId, const std::exception &error, const QString &context,
                                    bool cancelled)
{
    if (cancelled) {
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Download cancelled: ") + modelId);
        setState(modelId, MLXModelDownloadState::notDownloaded());
        return;
    }
    const QString cause = causeOf(error);
    // Files that are all here but do not load are damaged, not missing.
    if (!HubClient::completeSnapshot(HubClient::defaultCacheFolder(), modelId).isEmpty()) {
        markDamaged(modelId, cause);
        return;
    }
    setState(modelId, MLXModelDownloadState::error(cause));
    logFailure(cause, context + modelId);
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
    const AICancellation cancel;
    if (!claim(modelId, cancel)) {
        // The model's state stays that of the running download or load.
        promise->setException(std::make_exception_ptr(AIAssistantError::modelLoadFailed(
            QStringLiteral("%1 is already being downloaded.").arg(modelId))));
        promise->finish();
        return promise->future();
    }
    bool repair = false;
    {
        QMutexLocker lock(&m_busyLock);
        repair = m_needsRepair.contains(modelId);
    }
    m_downloading.insert(modelId);
    setState(modelId, MLXModelDownloadState::downloading(0, QStringLiteral("Starting download...")));
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Starting download of model: ") + modelId);

    const QPointer<QObject> guard(this);
    auto work = [this, guard, modelId, onProgress, cancel, repair] {
        const Worker running(this);
        auto transfer = std::make_shared<TransferText>();
        MLXModelProvider provider(modelId);
        provider.loadModel(
            [this, guard, modelId, onProgress, transfer](const QString &reported, double fraction) {
                const QString status = transfer->status(reported);
                HandBack::post(guard, [this, modelId, onProgress, status, fraction] {
                    // A report that arrives after the download ended changes nothing.
                    if (!m_downloading.contains(modelId))
                        return;
                    setState(modelId, MLXModelDownloadState::downloading(fraction, status));
                    if (onProgress)
                        onProgress(status, fraction);
                });
            },
            cancel, repair ? HubClient::Mode::Repair : HubClient::Mode::UseCache,
            [transfer](qint64 done, qint64 total) {
                transfer->done = done;
                transfer->total = total;
            });
        provider.unloadModel();
    };
    HandBack::run<void>(this, std::move(work), [this, modelId, promise, cancel](QFuture<void> finished) {
        m_downloading.remove(modelId);
        release(modelId);
        try {
            finished.waitForFinished();
            {
                QMutexLocker lock(&m_busyLock);
                m_needsRepair.remove(modelId);
            }
            setState(modelId, MLXModelDownloadState::downloaded());
            insertDownloaded(modelId);
            saveDownloadedModels();
            VLOG_INFO(AppLogger::Category::General, QStringLiteral("Model downloaded successfully: ") + modelId);
        } catch (const std::exception &e) {
            recordFailure(modelId, e, QStringLiteral("Downloading model: "), cancel.isCancelled());
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

std::shared_ptr<AIModelProviderProtocol> MLXModelManager::loadProvider(const QString &modelId, const Progress &progress)
{
    const Worker running(this);
    const AICancellation cancel;
    if (!claim(modelId, cancel))
        throw AIAssistantError::modelLoadFailed(
            QStringLiteral("%1 is still being downloaded; use it once the download has finished.").arg(modelId));
    struct Release {
        MLXModelManager *manager;
        QString id;
        ~Release() { manager->release(id); }
    } releaseOnExit{this, modelId};
    bool repair = false;
    {
        QMutexLocker lock(&m_busyLock);
        repair = m_needsRepair.contains(modelId);
    }

    // A load that has to fetch files is a download like any other: shown with its progress and
    // open to Cancel. The provider in use stays until the new one has loaded.
    const bool fetches = repair || HubClient::completeSnapshot(HubClient::defaultCacheFolder(), modelId).isEmpty();
    auto transfer = std::make_shared<TransferText>();
    auto provider = std::make_shared<MLXModelProvider>(modelId);
    try {
        provider->loadModel(
            [this, modelId, progress, fetches, transfer](const QString &reported, double fraction) {
                if (progress)
                    progress(reported, fraction);
                if (!fetches)
                    return;
                const QString status = transfer->status(reported);
                HandBack::post(m_guard, [this, modelId, status, fraction] {
                    setState(modelId, MLXModelDownloadState::downloading(fraction, status));
                });
            },
            cancel, repair ? HubClient::Mode::Repair : HubClient::Mode::UseCache,
            [transfer](qint64 done, qint64 total) {
                transfer->done = done;
                transfer->total = total;
            });
    } catch (const std::exception &) {
        const std::exception_ptr failure = std::current_exception();
        HandBack::post(m_guard, [this, modelId, failure, cancel] {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                recordFailure(modelId, error, QStringLiteral("Loading model: "), cancel.isCancelled());
            }
        });
        throw;
    }
    HandBack::post(m_guard, [this, modelId, provider, fetches] {
        if (fetches)
            markDownloaded(modelId);
        setCurrentProvider(provider);
    });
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
    {
        QMutexLocker lock(&m_busyLock);
        m_needsRepair.remove(modelId);
    }
    if (m_downloadedModels.contains(modelId) && stateOf(modelId).kind == MLXModelDownloadState::Kind::Downloaded)
        return;
    insertDownloaded(modelId);
    setState(modelId, MLXModelDownloadState::downloaded());
    saveDownloadedModels();
}
