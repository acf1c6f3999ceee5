#pragma once

#include "assistant/AIOnDeviceModelSource.h"
#include "assistant/MLXModelDownloadState.h"
#include "assistant/MLXModelInfo.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MLXModelProvider;

using MLXModelDownloadStates = QHash<QString, MLXModelDownloadState>;

// The catalogue of on-device models: which are on disk, the download state of each, the user's
// choice, and the loaded provider the assistant runs. The choice and the downloaded ids are kept
// in the settings ("Velmora.AI.SelectedModelId", "Velmora.AI.DownloadedModelIds").
//
// Published values change on the GUI thread only, each with its signal. Downloads and loads run
// on workers; a model is downloaded by one download or load at a time, while other models may
// download beside it. Every download and every load that fetches files shows as `downloading`
// and can be cancelled; quitting the application cancels them all, so no worker outlives it.
// A model whose files are incomplete or fail to load is shown in the `error` state with the
// cause; its next download checks the files already here and fetches the broken ones again.
class MLXModelManager : public QObject, public AIOnDeviceModelSource
{
    Q_OBJECT
    Q_PROPERTY(QList<MLXModelInfo> availableModels READ availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(QSet<QString> downloadedModels READ downloadedModels NOTIFY downloadedModelsChanged)
    Q_PROPERTY(MLXModelDownloadStates downloadStates READ downloadStates NOTIFY downloadStatesChanged)
    Q_PROPERTY(QString selectedModelId READ selectedModelIdText NOTIFY selectedModelIdChanged)

public:
    using Progress = std::function<void(const QString &status, double fraction)>;

    static inline const QString userDefaultsKey = QStringLiteral("Velmora.AI.SelectedModelId");
    static inline const QString downloadedModelsKey = QStringLiteral("Velmora.AI.DownloadedModelIds");

    // The program's one catalogue, made on first use (GUI thread).
    static MLXModelManager &shared();
    // Tests: the next `shared()` makes a new instance in the HOME of that moment.
    static void renewSharedForTesting();

    // A catalogue read from the settings and the hub cache now.
    explicit MLXModelManager(QObject *parent = nullptr);
    ~MLXModelManager() override;

    const QList<MLXModelInfo> &availableModels() const { return m_availableModels; }
    const QSet<QString> &downloadedModels() const { return m_downloadedModels; }
    const MLXModelDownloadStates &downloadStates() const { return m_downloadStates; }
    // The state shown for `modelId`: no entry reads as not downloaded.
    MLXModelDownloadState stateOf(const QString &modelId) const;
    std::optional<QString> selectedModelId() const override { return m_selectedModelId; }
    QString selectedModelIdText() const { return m_selectedModelId.value_or(QString()); }
    std::shared_ptr<MLXModelProvider> currentProvider() const { return m_currentProvider; }

    void loadSelectedModelId();
    void loadDownloadedModels();
    // Models whose whole snapshot is in the hub cache count as downloaded.
    void checkDownloadedModels();
    // Models counted as downloaded whose files are not whole in the hub cache are shown as
    // damaged, with what is missing.
    void verifyDownloadedModels();
    void saveDownloadedModels();
    // Chooses `modelId` and stores the choice; loads nothing.
    void selectModel(const QString &modelId);

    // Downloads `modelId` (by loading it once); `onProgress` runs on the GUI thread after each
    // state change. The future fails with the error shown in the model's state (AIAssistantError
    // Cancelled after cancelDownload); a second download of a model already downloading is
    // refused without changing its state.
    QFuture<void> downloadModel(const QString &modelId, Progress onProgress = {});
    bool isDownloading(const QString &modelId) const;
    // Stops a running download, or the fetch of a load, of `modelId`; what arrived is kept for the
    // next try. The state returns to not downloaded when the worker has stopped.
    void cancelDownload(const QString &modelId);
    // Every running download and fetch; the application's quit does this.
    void cancelAllDownloads();

    // AIOnDeviceModelSource: runs on a worker.
    std::shared_ptr<AIModelProviderProtocol> loadProvider(const QString &modelId, const Progress &progress) override;
    void markDownloaded(const QString &modelId) override;

signals:
    void availableModelsChanged();
    void downloadedModelsChanged();
    void downloadStatesChanged();
    void selectedModelIdChanged();
    void currentProviderChanged();

private:
    // Counts a running download or load for the quit to wait for.
    class Worker
    {
    public:
        explicit Worker(MLXModelManager *manager);
        ~Worker();
        Worker(const Worker &) = delete;
        Worker &operator=(const Worker &) = delete;

    private:
        MLXModelManager *m_manager;
    };

    // At quit: cancels everything and waits, a few seconds at most, for the workers to end.
    void stopForQuit();
    void setState(const QString &modelId, const MLXModelDownloadState &state);
    void insertDownloaded(const QString &modelId);
    void setCurrentProvider(std::shared_ptr<MLXModelProvider> provider);
    // Claims `modelId` for one download or load with its cancellation; false when one runs.
    bool claim(const QString &modelId, const AICancellation &cancel);
    void release(const QString &modelId);
    // The model's files are there but broken: shown with `cause`, no longer counted as
    // downloaded, and repaired by its next download.
    void markDamaged(const QString &modelId, const QString &cause);
    // The state after a failed download or fetch of `modelId`.
    void recordFailure(const QString &modelId, const std::exception &error, const QString &context, bool cancelled);

    QList<MLXModelInfo> m_availableModels;
    QSet<QString> m_downloadedModels;
    MLXModelDownloadStates m_downloadStates;
    std::optional<QString> m_selectedModelId;
    std::shared_ptr<MLXModelProvider> m_currentProvider;
    QSet<QString> m_downloading;     // GUI thread: models with a running downloadModel
    const QPointer<QObject> m_guard; // made on the GUI thread, copied by workers

    mutable QMutex m_busyLock;             // guards m_busy, m_needsRepair and m_workers
    QWaitCondition m_workersDone;
    int m_workers = 0;
    QHash<QString, AICancellation> m_busy; // models being downloaded or loaded
    QSet<QString> m_needsRepair;           // damaged models: their files are checked when fetched
};
