#include "assistant/AIAssistantManager.h"

#include "assistant/AIAssistantError.h"
#include "assistant/AIOnDeviceModelSource.h"
#include "assistant/AIToolProvider.h"
#include "assistant/GraphemeText.h"
#include "assistant/MLXModelManager.h"
#include "assistant/MLXModelProvider.h"
#include "assistant/MockAIProvider.h"
#include "logging/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/HandBack.h"
#include "platform/RenewableInstance.h"
#include "platform/SerialQueue.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What names an on-device model in a model's description.
constexpr QLatin1String onDevicePrefix("MLX: ");

// A chat file is written whole to a temporary file beside it and renamed over it. The temporary
// file is named ".<chat file>.partial-" and six random characters, and its writer holds a lock
// on it until the rename is done.
constexpr QLatin1String partialMarker(".partial-");

bool isSessionTemporaryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json\\.partial-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// A temporary file younger than this may belong to a write (of another run of the program) that
// has made it and not yet taken its lock.
constexpr qint64 temporaryFileGraceSeconds = 60;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes `data` to `path` readable by the user only, through a temporary file renamed over it,
// so a write cut short leaves the stored chat as it was. `gate` runs once the data are written,
// before the rename. Returns why it failed, empty on success.
QString writeSessionFile(const QString &path, const QByteArray &data, const std::function<void()> &gate)
{
    const QFileInfo target(path);
    QByteArray temporary =
        QFile::encodeName(target.dir().filePath(QLatin1Char('.') + target.fileName() + partialMarker + QStringLiteral("XXXXXX")));
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC)); // made 0600
    if (!fd.isValid())
        return errnoText(errno);
    // Held until the rename is done: while it is, the file is not stray.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    int error = UniqueFd::writeAll(fd.get(), data.constData(), size_t(data.size())) ? 0 : errno;
    if (gate)
        gate();
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    return error == 0 ? QString() : errnoText(error);
}

// Removes the temporary files that writes cut short (by a crash, a kill, a power cut) left in
// the sessions folder: only regular files of the writer's own naming, that no writer holds and
// that are not fresh. Other files, links and sub-folders stay.
// Removes, from the folder's `names`, the temporary files of writes cut short.
void removeStrayTemporaryFiles(const QDir &folder, const QStringList &names)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &name : names) {
        if (!isSessionTemporaryName(name))
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (!fd.isValid())
            continue;
        struct stat st {};
        const bool stray = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && now - qint64(st.st_mtim.tv_sec) >= temporaryFileGraceSeconds && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        // Removed while locked, so no writer can take it up in between.
        if (stray && ::unlink(path.constData()) == 0)
            VLOG_INFO(AppLogger::Category::General,
                      QStringLiteral("Removed %1, left by a chat session write that never finished").arg(name));
    }
}

} // namespace

void AIAssistantManager::logFailure(const QString &description, const QString &context)
{
    VLOG_FAILURE(PlatformError::generic(QStringLiteral("AIAssistantErrorDomain"), 1, description), context,
                 AppLogger::Category::General);
}

static RenewableInstance<AIAssistantManager> &sharedManager()
{
    static RenewableInstance<AIAssistantManager> instance([] {
        const QString sessions = AppPaths::ensureDataFolder(QStringLiteral("AI/Sessions"));
        AppPaths::ensureDataFolder(QStringLiteral("AI/Models"));
        auto *made = new AIAssistantManager(sessions, std::make_unique<AIToolProvider>());
        // On-device models come from the model catalogue.
        made->setOnDeviceModelSource(&MLXModelManager::shared());
        return made;
    });
    return instance;
}

AIAssistantManager &AIAssistantManager::shared() { return sharedManager().get(); }

void AIAssistantManager::renewSharedForTesting() { sharedManager().renew(); }

AIAssistantManager::AIAssistantManager(const QString &sessionsFolder, std::unique_ptr<AIToolProvider> toolProvider,
                                       QObject *parent)
    : QObject(parent),
      m_toolProvider(std::move(toolProvider)),
      m_sessionsFolder(sessionsFolder),
      m_writes(std::make_unique<SerialQueue>(QStringLiteral("com.velmora.ai.sessions")))
{
    qRegisterMetaType<AIAssistantState>();
    qRegisterMetaType<AIPendingToolCall>();
    if (m_toolProvider)
        m_tools = m_toolProvider->allTools();
    if (!m_sessionsFolder.isEmpty())
        AppPaths::makePrivateFolder(m_sessionsFolder);
    loadSessions();
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AIAssistantManager::stopForQuit);
}

void AIAssistantManager::setState(const AIAssistantState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(m_state);
}

// ---- Sessions ------------------------------------------------------------------------------

void AIAssistantManager::loadSessions()
{
    if (m_sessionsFolder.isEmpty())
        return;
    QDir folder(m_sessionsFolder);
    if (!folder.exists()) {
        logFailure(QStringLiteral("The folder %1 does not exist.").arg(m_sessionsFolder),
                   QStringLiteral("Loading chat sessions"));
        return;
    }
    // Listed once: the leftovers of writes cut short are picked from the same names.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    removeStrayTemporaryFiles(folder, names);
    QList<AIChatSession> loaded;
    for (const QString &name : names) {
        const QFileInfo entry(folder, name);
        if (entry.suffix() != QLatin1String("json") || entry.completeSuffix() != QLatin1String("json"))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::optional<AIChatSession> session = AIChatSession::fromJsonData(file.readAll());
        file.close();
        if (!session) {
            // A damaged file is kept, out of the way, for the user to look at; it is never deleted.
            const QString asideFolder = folder.filePath(QStringLiteral("Damaged"));
            AppPaths::makePrivateFolder(asideFolder);
            QString aside = QDir(asideFolder).filePath(entry.fileName());
            for (int n = 2; QFileInfo::exists(aside); ++n)
                aside = QDir(asideFolder).filePath(entry.completeBaseName() + QStringLiteral(" %1.json").arg(n));
            const bool moved = QFile::rename(entry.filePath(), aside);
            VLOG_WARNING(AppLogger::Category::General,
                         QStringLiteral("Skipped a damaged chat session file %1%2")
                             .arg(entry.fileName(), moved ? QStringLiteral(" (kept in Damaged)") : QString()));
            continue;
        }
        loaded.append(*session);
    }
    std::stable_sort(loaded.begin(), loaded.end(), [](const AIChatSession &a, const AIChatSession &b) {
        return a.lastUpdatedAt > b.lastUpdatedAt;
    });
    m_sessions = loaded;
    if (m_sessions.isEmpty())
        m_currentSession.reset();
    else
        m_currentSession = m_sessions.first();
    emit sessionsChanged();
    emit currentSessionChanged();
}

void AIAssistantManager::saveSession(const AIChatSession &session)
{
    if (m_sessionsFolder.isEmpty())
        return;
    const QString path = QDir(m_sessionsFolder).filePath(session.fileName());
    const QByteArray data = session.toJsonData();
    if (!m_writes) {
        // The writer was left behind, stuck in the file system, at quit.
        VLOG_WARNING(AppLogger::Category::General,
                     QStringLiteral("Chat session %1 not stored: an earlier write never finished").arg(session.fileName()));
        return;
    }
    // Written whole to a temporary file and renamed over the old one, readable by the user only:
    // a write cut short leaves the stored chat as it was.
    m_writes->async([path, data, gate = m_writeGate] {
        const QString failure = writeSessionFile(path, data, gate);
        if (!failure.isEmpty())
            logFailure(failure, QStringLiteral("Saving chat session"));
    });
}

bool AIAssistantManager::waitForPendingWrites(int milliseconds)
{
    return !m_writes || m_writes->waitForIdle(milliseconds);
}

void AIAssistantManager::finishWritesForQuit()
{
    if (!m_writes || m_writes->waitForIdle(m_quitWriteLimitMs))
        return;
    // A write stuck in the file system (a stalled mount) must not keep the program from ending.
    // It is left behind: what it has not renamed into place is not stored, the file there stays
    // whole.
    VLOG_WARNING(AppLogger::Category::General,
                 QStringLiteral("Stopped waiting for chat sessions to be stored after %1 ms: the last changes may be lost")
                     .arg(m_quitWriteLimitMs));
    (void)m_writes.release();
}

void AIAssistantManager::updateSessionInList(const AIChatSession &session)
{
    for (AIChatSession &stored : m_sessions) {
        if (stored.id == session.id) {
            stored = session;
            emit sessionsChanged();
            return;
        }
    }
}

AIChatSession AIAssistantManager::newSession(const std::optional<QString> &repositoryPath)
{
    // A call that waits in the chat being left is answered as refused, so that chat ends its
    // turn (and the engine returns to ready) instead of waiting for an answer nobody can give.
    if (m_currentSession && pendingToolCall(m_currentSession->id))
        answerPendingToolCall(m_currentSession->id, false);
    AIChatSession session = AIChatSession::make(repositoryPath);
    session.addMessage(AIMessage::make(AIMessage::Role::System, m_config.systemPrompt));
    m_sessions.prepend(session);
    m_currentSession = session;
    emit sessionsChanged();
    emit currentSessionChanged();
    saveSession(session);
    return session;
}

bool AIAssistantManager::selectSession(const QUuid &id)
{
    for (const AIChatSession &session : std::as_const(m_sessions)) {
        if (session.id == id) {
            m_currentSession = session;
            emit currentSessionChanged();
            return true;
        }
    }
    return false;
}

// ---- Providers -----------------------------------------------------------------------------

QFuture<void> AIAssistantManager::loadModel(ModelProviderKind kind)
{
    const quint64 generation = ++m_loadGeneration;
    // The model in use keeps answering until the new one is there: a load of several seconds (or
    // a download) must not turn every message away.
    if (!m_modelProvider || (m_state.kind != AIAssistantState::Kind::Ready && m_state.kind != AIAssistantState::Kind::Processing))
        setState(AIAssistantState::loading());
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Loading AI model with provider: ") + displayText(kind));

    std::optional<QString> modelId;
    if (kind == ModelProviderKind::MLX && m_onDeviceSource)
        modelId = m_onDeviceSource->selectedModelId();
    AIOnDeviceModelSource *source = m_onDeviceSource;
    setModelBeingLoaded(modelDescription(kind, modelId));

    auto work = [kind, modelId, source]() -> std::shared_ptr<AIModelProviderProtocol> {
        switch (kind) {
        case ModelProviderKind::Mock:
            return std::make_shared<MockAIProvider>();
        case ModelProviderKind::LlamaCpp:
            throw AIAssistantError::providerNotImplemented(
                QStringLiteral("llama.cpp - Use MLX instead for Apple Silicon"));
        case ModelProviderKind::MLX:
            break;
        }
        if (!modelId || !source)
            throw AIAssistantError::modelLoadFailed(QStringLiteral("No model selected. Please select a model in AI settings."));
        return source->loadProvider(*modelId, [](const QString &status, double fraction) {
            VLOG_DEBUG(AppLogger::Category::General,
                       QStringLiteral("MLX loading: %1% - %2").arg(int(fraction * 100)).arg(status));
        });
    };

    auto done = std::make_shared<QPromise<void>>();
    done->start();
    HandBack::run<std::shared_ptr<AIModelProviderProtocol>>(
        this, std::move(work),
        [this, kind, generation, modelId, done](QFuture<std::shared_ptr<AIModelProviderProtocol>> finished) {
            // A newer load decides the provider; this one only ends its caller's wait.
            if (generation == m_loadGeneration) {
                // Between replies: a reply that runs holds its own provider and ends on it.
                const AIAssistantState answering = m_sends.isEmpty() ? AIAssistantState::ready() : AIAssistantState::processing();
                try {
                    m_modelProvider = finished.result();
                    if (modelId && m_onDeviceSource)
                        m_onDeviceSource->markDownloaded(*modelId);
                    setState(answering);
                    VLOG_INFO(AppLogger::Category::General, QStringLiteral("AI model loaded successfully"));
                } catch (const std::exception &e) {
                    const QString description = describeError(e);
                    // An on-device model that failed leaves the one in use answering; the model
                    // catalogue shows the failed model with its cause.
                    if (kind == ModelProviderKind::MLX && m_modelProvider && m_modelProvider->kind() == ModelProviderKind::MLX)
                        setState(answering);
                    else
                        setState(AIAssistantState::error(description));
                    logFailure(description, QStringLiteral("Loading AI model"));
                }
                setModelBeingLoaded(std::nullopt);
            }
            done->finish();
        });
    return done->future();
}

void AIAssistantManager::setModelBeingLoaded(const std::optional<QString> &description)
{
    if (m_modelBeingLoaded == description)
        return;
    m_modelBeingLoaded = description;
    emit modelLoadChanged();
}

QString AIAssistantManager::shortModelName(const QString &description)
{
    if (!description.startsWith(onDevicePrefix))
        return description;
    return description.mid(onDevicePrefix.size()).section(QLatin1Char('/'), -1);
}

QString AIAssistantManager::currentModelDescription() const
{
    return describe(m_modelProvider.get());
}

QString AIAssistantManager::modelDescription(ModelProviderKind kind, const std::optional<QString> &modelId)
{
    switch (kind) {
    case ModelProviderKind::MLX:
        return onDevicePrefix + modelId.value_or(QStringLiteral("unknown"));
    case ModelProviderKind::Mock:
        return QStringLiteral("Mock");
    case ModelProviderKind::LlamaCpp:
        break;
    }
    return displayText(kind);
}

QString AIAssistantManager::describe(const AIModelProviderProtocol *provider) const
{
    if (!provider)
        return QStringLiteral("None");
    const ModelProviderKind kind = provider->kind();
    // No llama.cpp provider is ever made: one that says it is one is not known here.
    if (kind != ModelProviderKind::MLX && kind != ModelProviderKind::Mock)
        return QStringLiteral("Unknown");
    std::optional<QString> modelId;
    if (kind == ModelProviderKind::MLX) {
        // The model that answers: not the chosen one while a newly chosen model loads or failed.
        if (const auto *onDevice = dynamic_cast<const MLXModelProvider *>(provider))
            modelId = onDevice->modelId();
        else if (m_onDeviceSource)
            modelId = m_onDeviceSource->selectedModelId();
    }
    return modelDescription(kind, modelId);
}
