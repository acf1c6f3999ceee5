#pragma once

#include "assistant/AICancellation.h"

#include <QString>

#include <functional>

// Our client of the public model hub. It fetches a model's files of revision "main" into the
// hub's standard cache layout (models--ORG--NAME/{blobs,snapshots/COMMIT,refs/main}), so models
// other tools downloaded are used as they are and what we download serves them too.
//
// Every file is fetched under a temporary name in blobs/, resumed with a Range request after an
// interruption, checked against the size and hash the hub announced and only then renamed into
// place and linked into the snapshot; refs/main is written last. A model whose snapshot is
// complete is used without any network access.
//
// ensureModel blocks: call it on a worker thread only. The access token is sent to the hub's own
// host only and never written anywhere.
class HubClient
{
public:
    struct Options {
        QString endpoint;    // "https://huggingface.co" unless configured
        QString token;       // empty: no token
        QString cacheFolder; // the hub cache ("…/huggingface/hub")
        bool offline = false;
        // A transfer that receives nothing for this long ends as stalled.
        int stallTimeoutMs = 60000;

        // From the settings and the environment: the endpoint setting
        // "Velmora.AI.ModelHubEndpoint", else HF_ENDPOINT; HF_TOKEN, else the hub's token file;
        // HF_HUB_CACHE, else HF_HOME/hub, else the user's cache folder; HF_HUB_OFFLINE.
        static Options fromEnvironment();
    };

    // Overall progress of a download: bytes of all files together, those already in the cache
    // included, out of the total the hub announced.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Repair: files already in the cache are checked against the hub's sizes and hashes first
    // and removed when they do not match, so a damaged model is fetched again.
    enum class Mode { UseCache, Repair };

    explicit HubClient(Options options);

    const Options &options() const { return m_options; }

    // The snapshot folder of `repoId`, downloading what is missing first. Throws HubError.
    // Before a file is fetched the free space of the cache is checked against what is still to
    // come; a file that ran out of space is removed, so a full disk is left as it was found.
    QString ensureModel(const QString &repoId, const Progress &progress, const AICancellation &cancel,
                        Mode mode = Mode::UseCache) const;

    // The hub cache: HF_HUB_CACHE, else HF_HOME/hub, else $XDG_CACHE_HOME (or ~/.cache)/huggingface/hub.
    static QString defaultCacheFolder();
    // "models--ORG--NAME".
    static QString repoFolderName(const QString &repoId);
    // The snapshot folder named by refs/main when it holds a whole model (configuration,
    // tokenizer and every weight file), else empty. Reads only the disk.
    static QString completeSnapshot(const QString &cacheFolder, const QString &repoId);
    // Why `repoId` is not whole in the cache, in words ("tokenizer.json is missing."); empty when
    // completeSnapshot finds it whole.
    static QString snapshotProblem(const QString &cacheFolder, const QString &repoId);
    // A byte count in the locale's units, decimal as the catalogue's sizes are ("94.5 kB").
    static QString sizeText(qint64 bytes);
    // Whether `repoId` is a plausible "organisation/name" (no path tricks).
    static bool isValidRepoId(const QString &repoId);

private:
    Options m_options;
};
