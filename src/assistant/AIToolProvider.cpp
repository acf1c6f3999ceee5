/*
 * Builds the tool lists the assistant calls and answers what their handlers share: which folder
 * and repository to act in, where a path text leads and whether it may be used. Handlers reach
 * this through a Context: the provider's own, which asks the window for its folder at call time,
 * or one with `fixed` set, whose folder stays put. A path goes through resolvePath first, which
 * works on text alone, then through refusalFor, which follows links on disk. Window state belongs
 * to the GUI thread, so a worker blocks while it is read there.
 */
#include "assistant/AIToolProvider.h"

#include "assistant/AIToolProviderContext.h"
#include "assistant/AIToolWindow.h"
#include "assistant/AIWorkflowService.h"
#include "git/DescribedError.h"
#include "git/GitRepository.h"
#include "logging/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/DesktopApplications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QThread>

namespace {

using Parameter = AITool::AIToolParameter;
using Type = Parameter::ParameterType;

QString home()
{
    return QDir::homePath();
}

QString standardFolder(QStandardPaths::StandardLocation location, const char *fallback)
{
    // Both sides of the comparison are cleaned, so a trailing slash does not hide that they are
    // the same folder: with home "/home/u", an answer of "/home/u/" for music still becomes
    // "/home/u/Music".
    const QString folder = QStandardPaths::writableLocation(location);
    // Without a user-dirs entry Qt answers the home folder itself; the usual name is meant then.
    if (folder.isEmpty() || QDir::cleanPath(folder) == QDir::cleanPath(home()))
        return QDir(home()).filePath(QLatin1String(fallback));
    return folder;
}

// The standard-location words and their folders, checked in this order.
QList<std::pair<QString, QString>> standardLocations()
{
    const QString desktop = standardFolder(QStandardPaths::DesktopLocation, "Desktop");
    const QString pictures = standardFolder(QStandardPaths::PicturesLocation, "Pictures");
    const QString videos = standardFolder(QStandardPaths::MoviesLocation, "Videos");
    const QStringList entryFolders = DesktopApplications::applicationFolders();
    const QString applications = entryFolders.isEmpty()
                                     ? AppPaths::dataHome() + QStringLiteral("/applications")
                                     : entryFolders.first();
    // resolvePath also takes each word followed by "/" as a prefix. "the desktop" has an entry of
    // its own, so "the desktop/a.txt" lands on the desktop, while "the music/a.txt" matches no
    // word and is read as a relative path.
    return {
        {QStringLiteral("desktop"), desktop},
        {QStringLiteral("the desktop"), desktop},
        {QStringLiteral("documents"), standardFolder(QStandardPaths::DocumentsLocation, "Documents")},
        {QStringLiteral("downloads"), standardFolder(QStandardPaths::DownloadLocation, "Downloads")},
        {QStringLiteral("pictures"), pictures},
        {QStringLiteral("photos"), pictures},
        {QStringLiteral("movies"), videos},
        {QStringLiteral("videos"), videos},
        {QStringLiteral("music"), standardFolder(QStandardPaths::MusicLocation, "Music")},
        {QStringLiteral("applications"), applications},
        {QStringLiteral("apps"), applications},
        {QStringLiteral("home"), home()},
        {QStringLiteral("~"), home()},
        {QStringLiteral("trash"), AppPaths::dataHome() + QStringLiteral("/Trash/files")},
        {QStringLiteral("library"), QDir(home()).filePath(QStringLiteral("Library"))},
        {QStringLiteral("developer"), QDir(home()).filePath(QStringLiteral("Developer"))},
        {QStringLiteral("public"), standardFolder(QStandardPaths::PublicShareLocation, "Public")},
        {QStringLiteral("sites"), QDir(home()).filePath(QStringLiteral("Sites"))},
        {QStringLiteral("icloud"), QDir(home()).filePath(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs"))},
        {QStringLiteral("icloud drive"), QDir(home()).filePath(QStringLiteral("Library/Mobile Documents/com~apple~CloudDocs"))},
    };
}

// Only spaces and tabs go; a line break at either end stays part of the text.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Joins with exactly one slash between the parts: "/" and "etc" give "/etc", not "//etc". An empty
// `rest` gives the folder back without a slash added.
QString joined(const QString &folder, const QString &rest)
{
    if (rest.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + rest : folder + QLatin1Char('/') + rest;
}

// `path` with its symbolic links and "." and ".." resolved as far as it exists, so a link or a
// "../" cannot carry a tool out of the folders it may use.
QString realLocation(const QString &path)
{
    // Parts are taken off the end until something exists, because only an existing path can have
    // its links resolved; they are put back afterwards. If "/home/u/link" leads to "/srv/data" and
    // "new" is not there yet, "/home/u/link/new/a.txt" becomes "/srv/data/new/a.txt".
    QString existing = QDir::cleanPath(path);
    QStringList missing;
    while (!existing.isEmpty() && !QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        missing.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        real = existing;
    for (const QString &part : missing)
        real = joined(real, part);
    return QDir::cleanPath(real);
}

// A comparison of texts, so both sides must have come through realLocation. The slash added to the
// folder keeps "/home/user2" from counting as inside "/home/user"; an empty folder contains
// nothing.
bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

AIToolProvider::AIToolProvider() : m_context(std::make_shared<Context>()) {}

AIToolProvider::~AIToolProvider() = default;

void AIToolProvider::setWindow(AIToolWindow *window)
{
    // The raw pointer is what gets called, but it does not notice the window's end. The QPointer
    // beside it turns null then, so code that uses `window` has to look at `windowObject` first.
    m_context->window = window;
    m_context->windowObject = window ? window->toolWindowObject() : nullptr;
}

void AIToolProvider::setWorkflowService(AIWorkflowService *service)
{
    // Handlers load this pointer when they are called, so tools from allTools see a service set
    // after they were built. Tools from toolsFor have a copy made when the list was built and do
    // not follow a later change.
    m_context->workflowService.store(service);
}

QList<AITool> AIToolProvider::table(const std::shared_ptr<Context> &context)
{
    return gitTools(context) + fileTools(context) + workflowTools(context);
}

QList<AITool> AIToolProvider::allTools()
{
    return table(m_context);
}

QList<AITool> AIToolProvider::toolsFor(const AIToolContext &context)
{
    // Only the atomic service pointer is taken from the provider's own context, never its window
    // fields, which is what allows this to run away from the GUI thread.
    auto fixed = std::make_shared<Context>();
    fixed->fixed = context;
    fixed->workflowService.store(m_context->workflowService.load());
    return tableKeeping(fixed);
}

QList<AITool> AIToolProvider::tableKeeping(const std::shared_ptr<Context> &context)
{
    QList<AITool> tools = table(context);
    // The handlers hold their context weakly; these tools keep theirs for as long as they live.
    for (AITool &tool : tools)
        tool.handler = [context, inner = std::move(tool.handler)](const AIToolArguments &arguments) { return inner(arguments); };
    return tools;
}

AIToolContext AIToolProvider::context() const
{
    return m_context->windowObject ? AIToolContext::of(m_context->window) : AIToolContext();
}

AIToolContext AIToolContext::of(AIToolWindow *window)
{
    AIToolContext made;
    if (!window)
        return made;
    made.window = window;
    made.windowObject = window->toolWindowObject();
    made.folder = window->activeLocalFolder();
    return made;
}

AIToolWindow *AIToolProvider::Context::revealWindow() const
{
    // Null when the window has been destroyed, also for a fixed context, so callers need another
    // way to show the item.
    if (fixed)
        return fixed->liveWindow();
    return windowObject ? window : nullptr;
}

std::optional<QString> AIToolProvider::getCurrentDirectory() const
{
    return m_context->currentDirectory();
}

std::shared_ptr<GitRepository> AIToolProvider::getCurrentRepository() const
{
    return m_context->currentRepository();
}

std::optional<QString> AIToolProvider::Context::currentDirectory() const
{
    // A fixed context answers from its own value, without logging, a thread change or a look at
    // the window.
    if (fixed)
        return fixed->folder;
    auto read = [this]() -> std::optional<QString> {
        if (!windowObject || !window) {
            VLOG_INFO(AppLogger::Category::General, QStringLiteral("AIToolProvider: windowController is nil"));
            return std::nullopt;
        }
        const std::optional<QString> folder = window->activeLocalFolder();
        if (!folder) {
            VLOG_INFO(AppLogger::Category::General, QStringLiteral("AIToolProvider: currentDirectory is nil"));
            return std::nullopt;
        }
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("AIToolProvider: current directory is ") + *folder);
        return folder;
    };
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return std::nullopt;
    // A blocking queued call from the GUI thread to itself would never return, so there the read
    // is made directly.
    if (QThread::currentThread() == app->thread())
        return read();
    // The window lives on the GUI thread: its state is read there while the worker waits.
    std::optional<QString> folder;
    // `folder` and `read` can be captured by reference because this call returns only after the
    // lambda has run. The GUI thread must not itself be waiting for this worker at that moment, or
    // neither could go on.
    QMetaObject::invokeMethod(app, [&] { folder = read(); }, Qt::BlockingQueuedConnection);
    return folder;
}

std::shared_ptr<GitRepository> AIToolProvider::Context::currentRepository() const
{
    // The repository is opened anew on each call, so it follows the folder of that moment. Callers
    // get null both when there is no folder and when opening it throws; only the log tells the two
    // apart.
    const std::optional<QString> folder = currentDirectory();
    if (!folder) {
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("AIToolProvider: getCurrentDirectory returned nil"));
        return nullptr;
    }
    try {
        std::shared_ptr<GitRepository> repository = GitRepository::open(*folder);
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("AIToolProvider: Opened git repository at ") + *folder);
        return repository;
    } catch (const std::exception &error) {
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("AIToolProvider: No git repository at ") + *folder
                                                    + QStringLiteral(": ") + describeError(error));
        return nullptr;
    }
}

QString AIToolProvider::resolvePath(const QString &path, const std::optional<QString> &base)
{
    // Words are compared in lower case, but the remainder is cut from the text as typed, so its
    // case survives: "Downloads/Report.PDF" drops the 9 letters and the slash and keeps
    // "Report.PDF". A standard word wins over a folder of that name in `base`: "documents/a.txt"
    // goes to the user's documents, "./documents/a.txt" to the one in `base`. A blank text gives
    // `base` itself, or home without one.
    const QString trimmed = trimSpacesAndTabs(path);
    const QString lower = trimmed.toLower();
    const QList<std::pair<QString, QString>> locations = standardLocations();
    for (const auto &[word, location] : locations) {
        if (lower == word) {
            VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("AIToolProvider: Resolved '%1' to standard location: %2")
                                                         .arg(path, location));
            return location;
        }
    }
    for (const auto &[word, location] : locations) {
        if (lower.startsWith(word + QLatin1Char('/'))) {
            const QString result = joined(location, trimmed.mid(word.size() + 1));
            VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("AIToolProvider: Resolved '%1' to: %2").arg(path, result));
            return result;
        }
        if (lower == QStringLiteral("the ") + word + QStringLiteral(" folder") || lower == word + QStringLiteral(" folder"))
            return location;
    }
    // An absolute path is returned as typed, with any ".." still in it; cleaning it is left to the
    // caller.
    if (trimmed.startsWith(QLatin1Char('/')))
        return trimmed;
    if (base) {
        const QString rest = trimmed.startsWith(QLatin1String("./")) ? trimmed.mid(2) : trimmed;
        return joined(*base, rest);
    }
    return joined(home(), trimmed);
}

std::optional<QString> AIToolProvider::refusalFor(const QString &path, const std::optional<QString> &currentFolder)
{
    // Everything compared below goes through realLocation, as a link inside home may lead
    // elsewhere and home itself may be reached through a link.
    const QString real = realLocation(path);
    const QString homeFolder = realLocation(home());
    // Keys, keyrings and Velmora's own settings and records are never the assistant's to touch.
    const QStringList sensitive = {
        realLocation(QDir(home()).filePath(QStringLiteral(".ssh"))),
        realLocation(QDir(home()).filePath(QStringLiteral(".gnupg"))),
        realLocation(AppPaths::dataHome() + QStringLiteral("/keyrings")),
        realLocation(AppPaths::configHome() + QStringLiteral("/Velmora")),
        realLocation(AppPaths::dataHome() + QStringLiteral("/Velmora")),
    };
    for (const QString &folder : sensitive) {
        // Refused in both directions: inside a sensitive folder, and for a folder that contains
        // one, since acting on "~/.local/share" as a whole would take the keyrings along if they
        // lie there. Home and "/" are exempt from the second direction; otherwise home could not
        // even be listed, because it contains ".ssh".
        if (isInside(real, folder) || (!real.isEmpty() && isInside(folder, real) && real != homeFolder && real != QLatin1String("/")))
            return QStringLiteral("Refused: %1 holds private keys or settings that the assistant may not use.").arg(path);
    }
    // This has to come after the sensitive folders, which mostly lie in home and would be let
    // through here. The current folder may be outside home, on a mounted disk for example; without
    // one only home counts.
    if (isInside(real, homeFolder) || (currentFolder && isInside(real, realLocation(*currentFolder))))
        return std::nullopt;
    return QStringLiteral("Refused: %1 is outside your home folder and the current folder.").arg(path);
}

QString AIToolProvider::Context::mediumDateTime(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // The order of month, day and year is fixed by the pattern; the locale supplies the month's
    // name and the form of the time.
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

// ---- The table -----------------------------------------------------------------------------

AITool AIToolProvider::Context::makeTool(const char *id, const char *description, QList<Parameter> parameters,
                                         bool changesState, std::function<AIToolResult(const AIToolArguments &)> handler)
{
    return AITool{QString::fromLatin1(id), QString::fromLatin1(id), QString::fromUtf8(description),
                  std::move(parameters), std::move(handler), changesState};
}

Parameter AIToolProvider::Context::parameter(const char *name, Type type, bool required, const char *description)
{
    return Parameter{QString::fromLatin1(name), type, QString::fromUtf8(description), required, std::nullopt};
}

QList<AITool> AIToolProvider::workflowTools(const std::shared_ptr<Context> &context)
{
    // Held weakly so that a tool outliving its context answers "not available" instead of keeping
    // the context alive; tableKeeping adds the strong hold where one is wanted.
    std::weak_ptr<Context> weak = context;
    auto service = [weak]() -> AIWorkflowService * {
        const std::shared_ptr<Context> context = weak.lock();
        return context ? context->workflowService.load() : nullptr;
    };
    const AIToolResult unavailable = AIToolResult::failure(QStringLiteral("Workflows are not available here."));
    return {
        Context::makeTool("list_workflows", "List all available workflows that can be executed", {}, false,
                          [service, unavailable](const AIToolArguments &) {
                              AIWorkflowService *workflows = service();
                              return workflows ? workflows->listWorkflows() : unavailable;
                          }),
        Context::makeTool("run_workflow", "Execute a saved workflow by name. Provide variable values as needed.",
                          {Context::parameter("name", Type::String, true, "The name of the workflow to run"),
                           Context::parameter("variables", Type::String, false,
                                              "JSON object of variable values, e.g., {\"version\": \"1.0.0\"}")},
                          true,
                          [weak, service, unavailable](const AIToolArguments &arguments) {
                              AIWorkflowService *workflows = service();
                              // The lock is kept for the rest of the call, so the context cannot
                              // go away while its folder and window are copied.
                              const std::shared_ptr<Context> context = weak.lock();
                              if (!workflows || !context)
                                  return unavailable;
                              // The run keeps the folder it starts on, whatever the window shows
                              // later, and has a cancellation of its own that whatever started
                              // this call (a chat's reply, an outer run) also stops. Its tools
                              // are its own list, made from that context alone.
                              AIToolContext started;
                              if (context->fixed) {
                                  // A workflow started from within a run takes over that run's
                                  // folder, window and cancellation, not what the window shows by
                                  // now.
                                  started = *context->fixed;
                              } else {
                                  started.folder = context->currentDirectory();
                                  started.windowObject = context->windowObject;
                                  started.window = context->window;
                              }
                              started.cancel = started.cancel.child();
                              auto own = std::make_shared<Context>();
                              // `fixed` is set before the tools are built and handed out, because
                              // handlers read it on other threads without a lock. The new list
                              // contains run_workflow too, so a nested run makes a child of this
                              // run's cancellation in turn.
                              own->fixed = started;
                              own->workflowService.store(workflows);
                              return workflows->runWorkflow(arguments, tableKeeping(own), started.cancel);
                          }),
    };
}
