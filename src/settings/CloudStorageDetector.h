#pragma once

#include "settings/CloudStorageLocation.h"

#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class DirectoryWatcher;

// Finds the folders of cloud sync clients, names and orders them, keeps the last result and
// posts "CloudStorageDetector.locationsChanged" when a folder comes or goes.
//
// Two places are looked at: the provider folder (one folder per account, named like
// "OneDrive-Personal" or "GoogleDrive-Work"; "~/CloudStorage" unless $VELMORA_CLOUD_STORAGE_ROOT
// or the setting "Velmora.CloudStorageRoot" names another), and the folders that Linux sync
// clients keep in the home folder (~/Dropbox, ~/OneDrive, ~/pCloudDrive, ~/Nextcloud, ...).
// Both are watched with a latency of 2 seconds (tests choose a shorter one). Logs on
// "com.velmora.app"/"CloudStorage".
class CloudStorageDetector
{
public:
    static inline const QString locationsChangedNotification = QStringLiteral("CloudStorageDetector.locationsChanged");
    static constexpr QLatin1String rootKey{"Velmora.CloudStorageRoot"};
    static constexpr const char *rootEnvironmentVariable = "VELMORA_CLOUD_STORAGE_ROOT";
    static constexpr double latencySeconds = 2.0;

    // Created on first use (on the main thread in the program), which starts the watch.
    static CloudStorageDetector &shared();

    explicit CloudStorageDetector(double watchLatencySeconds = latencySeconds);
    ~CloudStorageDetector();
    CloudStorageDetector(const CloudStorageDetector &) = delete;
    CloudStorageDetector &operator=(const CloudStorageDetector &) = delete;

    // The cached list unless `forceRefresh` is set or none is cached; otherwise a new scan.
    QList<CloudStorageLocation> detectLocations(bool forceRefresh = false);
    const std::optional<QList<CloudStorageLocation>> &cachedLocations() const { return m_cachedLocations; }

    // The provider folder this detector looks at.
    QString providerRoot() const { return m_root; }
    // The service and display name of a provider folder's name; none when it names no service.
    static std::optional<std::pair<CloudStorageType, QString>> providerFolderName(const QString &name);

private:
    static QString configuredRoot();
    QList<CloudStorageLocation> scan() const;
    void startWatching();
    void watchRoot();
    void handleDirectoryChange();

    QString m_root;
    double m_latencySeconds;
    std::optional<QList<CloudStorageLocation>> m_cachedLocations;
    std::unique_ptr<DirectoryWatcher> m_rootWatcher;
    std::unique_ptr<DirectoryWatcher> m_homeWatcher;
    // Queued change handling is dropped with it when the detector goes.
    std::unique_ptr<QObject> m_guard;
};
