/*
 * Downloads a tiny model from a local test hub into a temporary cache and checks what is on disk
 * and what was requested. The download helper turns each run into an error kind or nothing, and
 * keeps the snapshot path for later checks. Partial files are named after the hash of the finished
 * content, so tests can find or create them before a download ends. The tests build on that to
 * cover resuming, repair, cancelling, stalls, locking and token handling.
 */
#include "assistant/HubClient.h"
#include "assistant/HubError.h"

#include "ModelHubFixture.h"

#include "platform/HandBack.h"
#include "support/EventLoop.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// On disk the slash becomes two dashes, giving the folder models--test-org--tiny-llama.
const QString Repo = QStringLiteral("test-org/tiny-llama");

class HubClientTest : public ModelHubTest
{
protected:
    void SetUp() override
    {
        files = tinyModelFiles();
        hub.addModel(Repo, files);
    }

    // Runs a download; the kind of the error it ended with, or nothing.
    std::optional<HubError::Kind> download(QList<double> *progress = nullptr, QString *message = nullptr,
                                           const AICancellation &cancel = {},
                                           HubClient::Mode mode = HubClient::Mode::UseCache)
    {
        // The environment is read on every call, so an override made by a test applies to its next
        // download.
        const HubClient client(HubClient::Options::fromEnvironment());
        try {
            // The snapshot is assigned only on success; after a failure it still holds the earlier
            // path.
            snapshot = client.ensureModel(Repo, [&](qint64 done, qint64 total) {
                if (progress)
                    progress->append(total > 0 ? double(done) / double(total) : 1.0);
            }, cancel, mode);
            return std::nullopt;
        } catch (const HubError &e) {
            if (message)
                *message = e.localizedDescription();
            return e.kind();
        }
    }

    // Where unfinished weights are kept: blobs/, the SHA-256 of the complete content in hex, then
    // .incomplete. It is computed from the test's own bytes, so it holds before anything was
    // downloaded.
    QString partialWeights() const
    {
        return repoFolder(Repo) + QStringLiteral("/blobs/") +
               QString::fromLatin1(QCryptographicHash::hash(files.value(QStringLiteral("model.safetensors")),
                                                            QCryptographicHash::Sha256)
                                       .toHex()) +
               QStringLiteral(".incomplete");
    }

    QMap<QString, QByteArray> files;
    QString snapshot;
};

TEST_F(HubClientTest, DownloadsIntoTheHubCacheLayoutWithRisingProgress)
{
    QList<double> progress;
    ASSERT_EQ(download(&progress), std::nullopt);

    const QString commit = TestModelHub::commitOf(Repo);
    EXPECT_EQ(snapshot, repoFolder(Repo) + QStringLiteral("/snapshots/") + commit);
    // Compares names and contents together, so a missing or an extra file fails as well.
    EXPECT_EQ(readFolder(snapshot), files);
    QFile ref(repoFolder(Repo) + QStringLiteral("/refs/main"));
    ASSERT_TRUE(ref.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(ref.readAll()), commit);
    // The snapshot links into blobs/ by the announced hashes, as other tools expect.
    const QFileInfo weights(snapshot + QStringLiteral("/model.safetensors"));
    EXPECT_TRUE(weights.isSymLink());
    // Dropping the 11 characters of ".incomplete" leaves the path of the finished blob.
    EXPECT_EQ(weights.symLinkTarget(), QFileInfo(partialWeights().chopped(11)).absoluteFilePath());
    EXPECT_TRUE(QDir(repoFolder(Repo) + QStringLiteral("/blobs")).entryList({QStringLiteral("*.incomplete")}).isEmpty());

    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The same snapshot must be found by looking at the cache alone.
    EXPECT_EQ(HubClient::completeSnapshot(cacheFolder(), Repo), snapshot);
}

TEST_F(HubClientTest, ACompleteModelIsUsedWithoutTheNetwork)
{
    ASSERT_EQ(download(), std::nullopt);
    // Taken after the first download. Two more downloads follow, and the count must not move.
    const int requests = hub.requestCount();
    {
        // Offline mode, and a hub that would refuse everything: neither is asked.
        EnvironmentOverride offline("HF_HUB_OFFLINE", QStringLiteral("1"));
        hub.setStatus(Repo, 500);
        // Cleared so that a path found afterwards can only come from the second download.
        snapshot.clear();
        ASSERT_EQ(download(), std::nullopt);
        EXPECT_FALSE(snapshot.isEmpty());
    }
    // The offline setting has ended but the hub still answers 500, so this succeeds only if the
    // cache is enough when online too.
    ASSERT_EQ(download(), std::nullopt);
    EXPECT_EQ(hub.requestCount(), requests);
}

TEST_F(HubClientTest, OfflineModeNeverTouchesTheNetwork)
{
    EnvironmentOverride offline("HF_HUB_OFFLINE", QStringLiteral("1"));
    QString message;
    EXPECT_EQ(download(nullptr, &message), HubError::Kind::Offline);
    EXPECT_TRUE(message.contains(QLatin1String("offline"))) << message.toStdString();
    EXPECT_EQ(hub.requestCount(), 0);
    // Nothing was cached, so the refusal must come before any folder is created.
    EXPECT_FALSE(QFileInfo::exists(repoFolder(Repo)));
}

// The first download breaks off a third of the way through the weights. Its partial file must
// stay, must not count as a model, and must be continued by the second download.
TEST_F(HubClientTest, AnInterruptedDownloadResumesWhereItStopped)
{
    const qint64 cutAt = files.value(QStringLiteral("model.safetensors")).size() / 3;
    hub.cutFileOnce(Repo + QStringLiteral("/model.safetensors"), cutAt);

    QString message;
    EXPECT_EQ(download(nullptr, &message), HubError::Kind::Truncated);
    EXPECT_TRUE(message.contains(QLatin1String("model.safetensors"))) << message.toStdString();
    EXPECT_EQ(QFileInfo(partialWeights()).size(), cutAt);
    EXPECT_TRUE(HubClient::completeSnapshot(cacheFolder(), Repo).isEmpty());

    QList<double> progress;
    ASSERT_EQ(download(&progress), std::nullopt);
    // The second request asks for the bytes from the cut onwards, not for the whole file.
    EXPECT_TRUE(hub.fileRanges().contains(QStringLiteral("bytes=%1-").arg(cutAt))) << hub.fileRanges().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(readFolder(snapshot), files);
    // What was already here counts from the start.
    EXPECT_GT(progress.first(), 0.0);
}

TEST_F(HubClientTest, RepairFetchesOnlyTheFilesThatDoNotMatch)
{
    ASSERT_EQ(download(), std::nullopt);
    // Changed on disk after the download: the size stays, the content does not.
    const QString config = QFileInfo(snapshot + QStringLiteral("/config.json")).symLinkTarget();
    // Opens the blob behind the snapshot's link, so the change is made to the cached content
    // itself.
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // ReadWrite does not truncate, so this replaces the first byte and leaves the rest and the
    // size as they were.
    file.write("}");
    file.close();
    // A whole-looking snapshot is used as it is, unless a repair is asked for.
    ASSERT_EQ(download(), std::nullopt);
    // Ordinary use did not compare contents, so the changed file is still there.
    EXPECT_NE(readFolder(snapshot), files);

    // The list grows with each file request, so the difference counts the files the repair
    // fetched.
    const qsizetype before = hub.fileRanges().size();
    ASSERT_EQ(download(nullptr, nullptr, {}, HubClient::Mode::Repair), std::nullopt);
    EXPECT_EQ(readFolder(snapshot), files);
    EXPECT_EQ(hub.fileRanges().size() - before, 1); // config.json alone
}

// One way for a hub to fail: the fault is applied to a fresh hub, and the download must end with
// this kind and a message containing this fragment.
struct FailureCase {
    const char *name;
    std::function<void(TestModelHub &)> fault;
    HubError::Kind kind;
    const char *sentence;
};

TEST_F(HubClientTest, FailuresEndWithASentenceAndNothingCounts)
{
    // 401 and 403 share a kind but are told apart by their sentences. The last two cases corrupt a
    // large and a small file, since both have to be checked against their hashes.
    const FailureCase cases[] = {
        {"not found", [](TestModelHub &h) { h.setStatus(Repo, 404); }, HubError::Kind::NotFound, "404"},
        {"unauthorized", [](TestModelHub &h) { h.setStatus(Repo, 401); }, HubError::Kind::Unauthorized, "token"},
        {"forbidden", [](TestModelHub &h) { h.setStatus(Repo, 403); }, HubError::Kind::Unauthorized, "403"},
        {"truncated", [](TestModelHub &h) { h.cutFileOnce(Repo + QStringLiteral("/model.safetensors"), 100); },
         HubError::Kind::Truncated, "ended after 100"},
        {"hash mismatch", [](TestModelHub &h) { h.corruptFile(Repo + QStringLiteral("/model.safetensors")); },
         HubError::Kind::HashMismatch, "does not match"},
        {"small file mismatch", [](TestModelHub &h) { h.corruptFile(Repo + QStringLiteral("/config.json")); },
         HubError::Kind::HashMismatch, "config.json"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home; // a fresh cache for each case
        TestModelHub faulty;
        faulty.addModel(Repo, files);
        c.fault(faulty);
        // Made after the new home, and read by download() when it builds its options, so the
        // client talks to this case's hub and not to the fixture's.
        EnvironmentOverride endpoint("HF_ENDPOINT", faulty.endpoint());
        QString message;
        EXPECT_EQ(download(nullptr, &message), c.kind);
        EXPECT_TRUE(message.contains(QLatin1String(c.sentence))) << message.toStdString();
        // Spelled out from the inner home, because this case's download went into that cache.
        const QString cache = home.cacheHome() + QStringLiteral("/huggingface/hub");
        EXPECT_TRUE(HubClient::completeSnapshot(cache, Repo).isEmpty());
        // refs/main must not name a commit whose files did not all arrive.
        EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/models--test-org--tiny-llama/refs/main")));
        // A truncated file may be continued, but adding to bytes that already failed their hash
        // could not produce a match.
        if (c.kind == HubError::Kind::HashMismatch) {
            // A file that failed its hash is not kept for resuming.
            const QStringList parts = QDir(cache + QStringLiteral("/models--test-org--tiny-llama/blobs"))
                                          .entryList({QStringLiteral("*.incomplete")});
            EXPECT_TRUE(parts.isEmpty()) << parts.join(' ').toStdString();
        }
    }
}

TEST_F(HubClientTest, CancelStopsAtOnceAndKeepsThePartialFile)
{
    hub.holdFile(Repo + QStringLiteral("/model.safetensors"), 1000);
    AICancellation cancel;
    // download() blocks, so it runs on another thread while this one waits and cancels. The copied
    // cancellation still shares its state with the one cancelled below.
    QFuture<std::optional<HubError::Kind>> running =
        HandBack::start<std::optional<HubError::Kind>>([this, cancel](auto &) { return download(nullptr, nullptr, cancel); });
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
    // Waits until the sent bytes are on disk; otherwise the size check after the cancel would
    // depend on timing.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(partialWeights()).size() == 1000; }));
    cancel.cancel();
    // The hub is still holding the file, so it is the cancel that ends the download here.
    running.waitForFinished();
    EXPECT_EQ(running.result(), HubError::Kind::Cancelled);
    EXPECT_EQ(QFileInfo(partialWeights()).size(), 1000);
    hub.releaseHeld();
}

TEST_F(HubClientTest, AStalledServerEndsTheDownloadAndItResumesLater)
{
    hub.holdFile(Repo + QStringLiteral("/model.safetensors"), 700);
    // Built here instead of through download(), which takes its options from the environment and
    // would not get the short time limit.
    HubClient::Options options = HubClient::Options::fromEnvironment();
    options.stallTimeoutMs = 300;
    try {
        HubClient(options).ensureModel(Repo, {}, {});
        FAIL() << "the download finished";
    } catch (const HubError &e) {
        // A server that goes quiet is reported like one that closed early: the file is incomplete
        // and can be resumed.
        EXPECT_EQ(e.kind(), HubError::Kind::Truncated) << e.localizedDescription().toStdString();
    }
    EXPECT_EQ(QFileInfo(partialWeights()).size(), 700);
    // The hub must stop holding the file before the next download asks for the rest.
    hub.releaseHeld();
    ASSERT_EQ(download(), std::nullopt);
    EXPECT_EQ(readFolder(snapshot), files);
}

TEST_F(HubClientTest, AFileAnotherProgramIsWritingIsLeftAlone)
{
    QDir().mkpath(QFileInfo(partialWeights()).absolutePath());
    // Creates the partial file under the name the client will use, before the client has made one.
    const int fd = ::open(QFile::encodeName(partialWeights()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The other program has written the first bytes; they are ours to resume from afterwards.
    ASSERT_EQ(::write(fd, files.value(QStringLiteral("model.safetensors")).constData(), 3), 3);
    // flock belongs to the open file, not to the process, so the client's own open of the same
    // path conflicts with this lock even within one program.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    QString message;
    EXPECT_EQ(download(nullptr, &message), HubError::Kind::Busy);
    EXPECT_TRUE(message.contains(QLatin1String("another program"))) << message.toStdString();
    // Still three bytes: the busy file was neither extended nor emptied.
    EXPECT_EQ(QFileInfo(partialWeights()).size(), 3);
    ::close(fd);
    // Closing the descriptor released the lock, so the download now continues after those three
    // bytes.
    EXPECT_EQ(download(), std::nullopt);
    EXPECT_EQ(readFolder(snapshot), files);
    EXPECT_TRUE(hub.fileRanges().contains(QStringLiteral("bytes=3-")));
}

TEST_F(HubClientTest, TheTokenIsSentWhenPresent)
{
    const QString tokenFile = tempHome.cacheHome() + QStringLiteral("/huggingface/token");
    QDir().mkpath(QFileInfo(tokenFile).absolutePath());
    QFile file(tokenFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line break must not reach the header, which is compared below without it.
    file.write("hf_fromfile\n");
    file.close();
    {
        EnvironmentOverride token("HF_TOKEN", QStringLiteral("hf_fromenv"));
        // The environment variable wins over the file while it is set. Once the override ends, the
        // download below uses the file.
        EXPECT_EQ(HubClient::Options::fromEnvironment().token, QStringLiteral("hf_fromenv"));
    }
    ASSERT_EQ(download(), std::nullopt);
    const QStringList sent = hub.authorizations();
    ASSERT_FALSE(sent.isEmpty());
    for (const QString &header : sent)
        EXPECT_EQ(header, QStringLiteral("Bearer hf_fromfile"));
}

TEST_F(HubClientTest, TheTokenNeverFollowsARedirectToAnotherServer)
{
    // A second hub plays the storage server that the first one redirects the weights to, so what
    // each server was sent can be checked separately.
    TestModelHub storage;
    storage.addModel(Repo, files);
    const QString commit = TestModelHub::commitOf(Repo);
    hub.redirectFile(Repo + QStringLiteral("/model.safetensors"),
                     storage.endpoint() + QLatin1Char('/') + Repo + QStringLiteral("/resolve/") + commit +
                         QStringLiteral("/model.safetensors"));
    EnvironmentOverride token("HF_TOKEN", QStringLiteral("hf_secret"));
    ASSERT_EQ(download(), std::nullopt);
    EXPECT_EQ(readFolder(snapshot), files);
    // Exactly one request is expected here, the redirected one for the weights.
    EXPECT_EQ(storage.authorizations(), QStringList{QString()});
    EXPECT_TRUE(hub.authorizations().contains(QStringLiteral("Bearer hf_secret")));
}

TEST_F(HubClientTest, AFileNameLeadingOutOfTheModelFolderIsRefused)
{
    QMap<QString, QByteArray> hostile = files;
    hostile.insert(QStringLiteral("../../evil.json"), "{}");
    // Replaces the listing from SetUp with one that also names a file above the model's folder.
    hub.addModel(Repo, hostile);
    QString message;
    EXPECT_EQ(download(nullptr, &message), HubError::Kind::BadReply);
    EXPECT_FALSE(QFileInfo::exists(cacheFolder() + QStringLiteral("/evil.json")));
    // The whole model is refused, not just that file, and before its folder is created.
    EXPECT_FALSE(QFileInfo::exists(repoFolder(Repo)));
}

} // namespace
