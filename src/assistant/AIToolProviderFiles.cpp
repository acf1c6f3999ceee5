// The nine file tools. They act inside the current folder's tree and the home folder only,
// never in the folders that hold keys, keyrings or Velmora's settings, and answer every outcome.
#include "assistant/AIToolArgumentRules.h"
#include "assistant/AIToolProvider.h"
#include "assistant/AIToolProviderContext.h"
#include "assistant/AIToolWindow.h"
#include "filesystem/ByteCountFormatter.h"
#include "filesystem/FileOperationsManager.h"
#include "platform/FileCopier.h"
#include "platform/FileReveal.h"
#include "platform/PlatformError.h"
#include "platform/Trash.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace {

using Parameter = AITool::AIToolParameter;
using Type = Parameter::ParameterType;
using Context = AIToolProvider::Context;
using namespace AIToolArgumentRules;

// The most entries list_files names; the others are only counted.
constexpr qsizetype listLimit = 50;
// The most text one read_file reply carries, however long its lines.
constexpr qsizetype replyTextLimit = 1024 * 1024;

// Removes "." and ".." parts, doubled slashes and a trailing slash, so the check by refusalFor and
// the later file operation work on the same text.
QString fullPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.isEmpty() ? QStringLiteral("/") : clean;
}

QString nameOf(const QString &path)
{
    // The path is cleaned first because QFileInfo finds no file name after a trailing slash:
    // "/a/b/" would give an empty name instead of "b". The root has no name at all and is shown as
    // "/".
    const QString name = QFileInfo(fullPath(path)).fileName();
    return name.isEmpty() ? fullPath(path) : name;
}

QString describe(const PlatformError &error)
{
    return error.localizedDescription;
}

// Runs `work` on the GUI thread and waits for it (the desktop's services live there).
template<typename Work>
auto onGuiThread(Work work) -> decltype(work())
{
    // On the GUI thread, or without an application, the work runs directly; a blocking call from
    // that thread to itself would never return. The result is created empty and then assigned, so
    // `work` must return a value of a type that can be default-constructed.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return work();
    decltype(work()) result{};
    QMetaObject::invokeMethod(app, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

// A path argument resolved against the current folder and checked against where tools may act:
// the location, or the reply that refuses it.
struct Resolved {
    // When `reply` is set the path must not be used; it is empty if the context was already gone.
    QString path;
    std::optional<QString> reply;
};

Resolved resolveArgument(const std::weak_ptr<Context> &weak, const QString &argument, const QString &cannotResolve)
{
    const std::shared_ptr<Context> context = weak.lock();
    if (!context)
        return {QString(), cannotResolve + argument};
    // The folder is read once and used for both steps. Read twice, it could change in between when
    // the user switches panes, and the path would be checked against another folder than the one
    // it was resolved in.
    const std::optional<QString> current = context->currentDirectory();
    const QString path = fullPath(AIToolProvider::resolvePath(argument, current));
    if (const std::optional<QString> refusal = AIToolProvider::refusalFor(path, current))
        return {path, refusal};
    return {path, std::nullopt};
}

bool exists(const QString &path)
{
    // A link whose target is gone therefore counts as missing; callers for which the link itself
    // matters also ask isSymLink.
    return QFileInfo::exists(path); // links followed
}

// Whether opening the file would run something: programs, desktop entries and scripts.
bool isRunnable(const QString &path)
{
    const QFileInfo info(path);
    // Folders come first because they normally carry the execute permission, which on a folder
    // means entering it, and would be taken for programs below.
    if (info.isDir())
        return false;
    if (info.isExecutable())
        return true;
    // The permission alone is not enough: a script without it may still be run by the application
    // its type is opened with. inherits() also accepts types derived from the listed ones.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const char *runnable : {"application/x-executable", "application/x-sharedlib", "application/x-desktop",
                                 "application/x-shellscript", "application/x-ms-dos-executable", "application/x-msdownload",
                                 "application/vnd.microsoft.portable-executable", "text/x-script", "application/x-perl",
                                 "text/x-python", "text/x-python3", "application/x-ruby", "application/x-php",
                                 "application/javascript", "application/x-java-archive", "application/x-desktop"}) {
        if (type.inherits(QLatin1String(runnable)))
            return true;
    }
    // Catches what the list leaves out: a ".desktop" name in any case, whatever type was detected,
    // and any type with "script" in its name, which includes "application/postscript".
    return info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0
           || type.name().contains(QLatin1String("script"));
}

AIToolResult listFiles(const std::weak_ptr<Context> &weak, const AIToolArguments &arguments)
{
    const std::shared_ptr<Context> context = weak.lock();
    // Without a context there is no current folder: a call that names no path then lists home,
    // while one that names a path fails below.
    const std::optional<QString> current = context ? context->currentDirectory() : std::nullopt;
    const std::optional<QString> pathArgument = text(arguments, QStringLiteral("path"));
    const bool showHidden = boolean(arguments, QStringLiteral("showHidden")).value_or(false);
    QString folder;
    if (pathArgument) {
        if (!context)
            return AIToolResult::failure(QStringLiteral("Cannot resolve path: ") + *pathArgument);
        folder = fullPath(AIToolProvider::resolvePath(*pathArgument, current));
    } else {
        folder = fullPath(current.value_or(QDir::homePath()));
    }
    // The default folder is checked as well, since the window may be showing one of the folders
    // the assistant must stay out of.
    if (const std::optional<QString> refusal = AIToolProvider::refusalFor(folder, current))
        return AIToolResult::failure(*refusal);
    QDir dir(folder);
    // Both checks are needed before listing, because QDir gives an empty list for a missing or
    // unreadable folder and the reply would look like that of an empty one.
    if (!dir.exists())
        return AIToolResult::failure(QStringLiteral("Error listing files: The folder “%1” doesn’t exist.").arg(nameOf(folder)));
    if (!dir.isReadable())
        return AIToolResult::failure(QStringLiteral("Error listing files: You don’t have permission to view “%1”.").arg(nameOf(folder)));
    // Hidden and system entries are always fetched, the latter so that broken links, sockets and
    // pipes appear too. Whether dot files are shown is then decided by name alone.
    QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (!showHidden)
        entries.removeIf([](const QFileInfo &entry) { return entry.fileName().startsWith(QLatin1Char('.')); });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits are compared one by one, so "file10" comes before "file2". The stable sort keeps
    // names the collator finds equal in the order the folder gave them.
    collator.setNumericMode(false);
    std::stable_sort(entries.begin(), entries.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
    QString reply = QStringLiteral("Files in ") + folder + QStringLiteral(":\n\n");
    for (qsizetype i = 0; i < std::min(listLimit, entries.size()); ++i) {
        const QString mark = entries[i].isDir() ? QString::fromUtf8("\U0001F4C1") : QString::fromUtf8("\U0001F4C4");
        reply += mark + QLatin1Char(' ') + entries[i].fileName() + QLatin1Char('\n');
    }
    // With 73 entries the reply names 50 and ends with "... and 23 more files". Entries dropped as
    // hidden are not part of that count.
    if (entries.size() > listLimit)
        reply += QStringLiteral("\n... and %1 more files").arg(entries.size() - listLimit);
    return AIToolResult::success(reply);
}

AIToolResult fileInfo(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return AIToolResult::failure(QStringLiteral("Error getting file info: The file “%1” couldn’t be read.").arg(nameOf(path)));
    QString reply = QStringLiteral("File Information for: ") + nameOf(path) + QStringLiteral("\n\n");
    reply += QStringLiteral("Type: ") + (info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File")) + QLatin1Char('\n');
    // For a folder this is the size of the directory entry itself, not of what it contains.
    reply += QStringLiteral("Size: ") + ByteCountFormatter::kilobytesAndUp(info.size()) + QLatin1Char('\n');
    // Not every file system records when a file was created; the line is left out then.
    if (info.birthTime().isValid())
        reply += QStringLiteral("Created: ") + Context::mediumDateTime(info.birthTime()) + QLatin1Char('\n');
    if (info.lastModified().isValid())
        reply += QStringLiteral("Modified: ") + Context::mediumDateTime(info.lastModified()) + QLatin1Char('\n');
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.isValid())
        reply += QStringLiteral("Content Type: ") + type.name() + QLatin1Char('\n');
    reply += QStringLiteral("Path: ") + path;
    return AIToolResult::success(reply);
}

// Each of these is a single UTF-16 unit, so a text can be scanned unit by unit without mistaking
// half of a surrogate pair for a break. A form feed or a Unicode line separator starts a new line
// too, so counts can be higher than those of programs that look for line feeds only.
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Where the last whole UTF-8 character of `bytes` ends: before a lead byte whose continuation
// bytes are not all there yet, else the end.
qsizetype utf8CharacterBoundary(const QByteArray &bytes)
{
    // Walks back over at most four bytes, the longest UTF-8 character, to the last lead byte and
    // compares the length it announces with the bytes present. For an end of E2 82, the lead E2 is
    // 2 back and announces 3, so the cut is at size - 2; for E2 82 AC it is 3 back and nothing is
    // cut. Without a lead byte in reach the whole size is returned, and the decoder reports the
    // error.
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

// Reads at most `limit` lines of a text file while counting all of them, in pieces: a file of
// gigabytes costs the time of one pass and the memory of what is shown.
AIToolResult readFile(const QString &path, qint64 limit)
{
    const QFileInfo info(path);
    // Besides folders this rules out pipes and devices, on which a read could wait forever or
    // never come to an end.
    if (!info.isFile())
        return AIToolResult::failure(QStringLiteral("Failed to read file: “%1” is not a regular file.").arg(nameOf(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return AIToolResult::failure(QStringLiteral("Failed to read file: ") + file.errorString());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString kept;           // the text of the first `limit` lines, as read
    qint64 lines = 1;       // a text always has one line; every break starts another
    qint64 keptLines = 0;   // breaks inside `kept`
    bool keeping = limit > 0;
    bool truncated = false;
    bool lastWasCR = false;
    bool empty = true;
    QByteArray carried; // the start of a character the last piece cut in two
    while (!file.atEnd()) {
        // The bytes held back last time go in front, so a piece can be up to three bytes longer
        // than 256 KiB.
        QByteArray chunk = carried + file.read(256 * 1024);
        carried.clear();
        // A read can yield nothing although atEnd() is still false; leaving the loop lets the
        // error check after it answer.
        if (chunk.isEmpty())
            break;
        // Each piece is decoded on its own, so it ends on a whole character: a character that the
        // piece's end cuts goes to the next piece (at the end of the file it stays and is refused).
        if (!file.atEnd()) {
            const qsizetype cut = utf8CharacterBoundary(chunk);
            carried = chunk.mid(cut);
            chunk.truncate(cut);
        }
        // A zero byte is valid UTF-8, so the decoder would let it pass. The whole file is looked
        // at: one such byte far behind the lines to be shown still refuses it.
        if (chunk.contains('\0'))
            return AIToolResult::failure(QStringLiteral("Failed to read file: “%1” is a binary file, not text.").arg(nameOf(path)));
        const QString piece = decoder.decode(chunk);
        if (decoder.hasError())
            return AIToolResult::failure(QStringLiteral("Failed to read file: “%1” is not UTF-8 text.").arg(nameOf(path)));
        empty = empty && piece.isEmpty();
        // How much of this piece is kept: all of it while lines are still wanted, none once the
        // limit is reached. The scan below shortens it to the position of the break that ends the
        // last wanted line.
        qsizetype keepUntil = keeping ? piece.size() : 0;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const char16_t c = piece.at(i).unicode();
            if (!isLineBreak(c)) {
                lastWasCR = false;
                continue;
            }
            // A carriage return followed by a line feed is one break.
            if (c == u'\n' && lastWasCR) {
                lastWasCR = false;
                continue;
            }
            lastWasCR = c == u'\r';
            ++lines;
            // With a limit of 2 and "a\nb\nc", the second break, at index 3, stops the keeping:
            // `kept` is "a\nb" without that break, and `lines` goes on to 3. A file that ends in a
            // break counts an empty last line, so "a\nb\n" has 3 lines as well.
            if (keeping && ++keptLines >= limit) {
                keeping = false;
                keepUntil = i;
            }
        }
        if (keepUntil > 0) {
            // The room is measured in UTF-16 units, not bytes. Once it is used up nothing more is
            // kept, but the loop goes on, since the reply still needs the full number of lines and
            // the rest still has to prove to be text.
            const qsizetype room = replyTextLimit - kept.size();
            if (keepUntil > room) {
                keepUntil = std::max<qsizetype>(room, 0);
                truncated = true;
            }
            kept += piece.left(keepUntil);
        }
    }
    if (file.error() != QFileDevice::NoError)
        return AIToolResult::failure(QStringLiteral("Failed to read file: ") + file.errorString());
    if (empty)
        lines = 1;
    const QString name = nameOf(path);
    const QString note = truncated ? QStringLiteral("\n\n... (the rest of the line is longer than this reply can show)") : QString();
    // A file within the limit is returned with its own line breaks. Only a shortened one is split
    // and joined again, which turns carriage returns and the other breaks into line feeds.
    if (lines > limit) {
        // Lines re-joined with single line feeds.
        QStringList shown;
        QString line;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const char16_t c = kept.at(i).unicode();
            if (isLineBreak(c)) {
                // The line feed of a pair: its carriage return has already ended the line, and a
                // second append would add an empty one.
                if (c == u'\n' && i > 0 && kept.at(i - 1) == QLatin1Char('\r'))
                    continue;
                shown.append(line);
                line.clear();
            } else {
                line += kept.at(i);
            }
        }
        // The last kept line has no break after it, so the loop has not added it yet. With a limit
        // of 0 nothing is added, and the reply says "first 0 of" the total.
        if (shown.size() < limit)
            shown.append(line);
        return AIToolResult::success(QStringLiteral("Contents of %1 (first %2 of %3 lines):\n\n").arg(name).arg(limit).arg(lines)
                                     + shown.join(QLatin1Char('\n')) + note
                                     + QStringLiteral("\n\n... (%1 more lines)").arg(lines - limit));
    }
    return AIToolResult::success(QStringLiteral("Contents of ") + name + QStringLiteral(":\n\n") + kept + note);
}

// Passes the work's stop request on to a copy under way: the copy engine and the file
// operations each look at a flag of their own between entries, and a request may come from the
// work's parent (a workflow run started from a chat), so it is relayed as it is made.
class StopRelay
{
public:
    // The callback holds references to this object and to `operations`, so the relay must be
    // destroyed before the operations it stops: declare it after them.
    StopRelay(const AICancellation &cancel, FileOperationsManager &operations)
        : m_watch(cancel.whenCancelled([this, &operations] {
              m_stopped.store(true);
              operations.cancelForGood();
          }))
    {
    }
    const std::atomic<bool> *flag() const { return &m_stopped; }
    bool stopped() const { return m_stopped.load(); }

private:
    // Declared before the watch so that it is already initialised if the callback runs while the
    // watch is being set up.
    std::atomic<bool> m_stopped{false};
    AICancellation::Watch m_watch; // last: ended first, before the flag it sets goes
};

// Copies or moves `source` to `target`, which is free: into a folder under its own name through
// the file operations, under another name through the same copy engine they use. Stops between
// entries when `cancel` asks, leaving nothing half copied.
void transfer(const QString &source, const QString &target, bool moving, const AICancellation &cancel)
{
    // The order matters: locals are destroyed in reverse, so the relay stops listening before the
    // manager it calls is gone.
    FileOperationsManager manager;
    const StopRelay relay(cancel, manager);
    const auto stoppedError = [&] {
        return PlatformError::file(PlatformError::UnknownFileError,
                                   QStringLiteral("The %1 was stopped.").arg(moving ? QStringLiteral("move") : QStringLiteral("copy")));
    };
    // A stop made before the start ends the work before anything is looked at; one made as the
    // file operations start their run reaches them all the same (it is a Cancel for good).
    if (relay.stopped())
        throw stoppedError();
    const QString folder = QFileInfo(target).path();
    // An unchanged name means the item only changes folders, which the file operations can do;
    // they take a target folder and no new name. Any other case goes on to the engine calls below.
    if (QFileInfo(target).fileName() == QFileInfo(source).fileName()) {
        if (moving)
            manager.moveItems({QUrl::fromLocalFile(source)}, QUrl::fromLocalFile(folder));
        else
            manager.copyItems({QUrl::fromLocalFile(source)}, QUrl::fromLocalFile(folder));
        // Asked before the check for the target, because a stopped run may leave no target either
        // and would otherwise be reported as an ordinary failure.
        if (relay.stopped())
            throw stoppedError();
        // The outcome is judged by whether the target is there now. The link test is needed
        // because exists() follows links: a broken link that was moved correctly would look
        // missing.
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            throw PlatformError::file(PlatformError::UnknownFileError,
                                      QStringLiteral("“%1” could not be %2.").arg(nameOf(source), moving ? QStringLiteral("moved") : QStringLiteral("copied")));
        return;
    }
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (!moving) {
        if (FileCopier::copy(from, to, FileCopier::Options(relay.flag(), true)) == FileCopier::Outcome::Cancelled)
            throw stoppedError();
        return;
    }
    // Gives 0 or an errno value. EXDEV means that source and target are on different file systems,
    // where a rename cannot work; only then is the item moved across, and any other error ends the
    // move.
    const int renamed = FileCopier::renameNoReplace(from, to);
    if (renamed == 0)
        return;
    if (renamed != EXDEV)
        throw PlatformError::fromErrno(renamed, target, true);
    QList<FileCopier::Leftover> leftovers;
    if (FileCopier::moveAcross(from, to, FileCopier::Options(relay.flag(), true), &leftovers) == FileCopier::Outcome::Cancelled)
        throw stoppedError();
}

AIToolResult transferTool(const std::weak_ptr<Context> &weak, const AIToolArguments &arguments, bool moving)
{
    const std::optional<QString> source = text(arguments, QStringLiteral("source"));
    const std::optional<QString> destination = text(arguments, QStringLiteral("destination"));
    if (!source || !destination)
        return AIToolResult::failure(QStringLiteral("Please specify both source and destination paths."));
    const Resolved from = resolveArgument(weak, *source, QStringLiteral("Cannot resolve source path: "));
    if (from.reply)
        return AIToolResult::failure(*from.reply);
    const Resolved to = resolveArgument(weak, *destination, QStringLiteral("Cannot resolve destination path: "));
    if (to.reply)
        return AIToolResult::failure(*to.reply);
    // A broken link does not "exist" but is still an item that can be moved or copied, hence the
    // second test.
    if (!exists(from.path) && !QFileInfo(from.path).isSymLink())
        return AIToolResult::failure(QStringLiteral("Source file not found: ") + from.path);
    const QString verb = moving ? QStringLiteral("Failed to move: ") : QStringLiteral("Failed to copy: ");
    QString target = to.path;
    // An existing folder as destination means "into it": "a.txt" to "Desktop" becomes "a.txt" on
    // the desktop. Any other destination is the new path itself, which makes "a.txt" to "b.txt" a
    // rename.
    if (QFileInfo(to.path).isDir())
        target = QDir(to.path).filePath(nameOf(from.path));
    // Real paths are compared, so a link cannot hide that a folder would go into itself. Moving
    // "/home/u/a" to "/home/u/a/b", an existing folder, gives the parent "/home/u/a/b", which
    // starts with "/home/u/a/" and is refused; the slash keeps "/home/u/ab" allowed. Either path
    // is empty when it does not resolve, and the check is then left out.
    const QString sourceReal = QFileInfo(from.path).canonicalFilePath();
    const QString targetParent = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    if (!sourceReal.isEmpty() && !targetParent.isEmpty()
        && (targetParent == sourceReal || targetParent.startsWith(sourceReal + QLatin1Char('/'))))
        return AIToolResult::failure(verb + QStringLiteral("“%1” cannot be put inside itself.").arg(nameOf(from.path)));
    // transfer expects a free target, so nothing is ever replaced on purpose. A broken link
    // occupies the name as well, although exists() does not see it.
    if (exists(target) || QFileInfo(target).isSymLink())
        return AIToolResult::failure(verb + QStringLiteral("An item named “%1” already exists in “%2”.")
                                                .arg(nameOf(target), QFileInfo(target).path()));
    // Missing parent folders are not created here, unlike in create_folder.
    if (!QFileInfo(QFileInfo(target).path()).isDir())
        return AIToolResult::failure(verb + QStringLiteral("The folder “%1” doesn’t exist.").arg(QFileInfo(target).path()));
    const std::shared_ptr<Context> context = weak.lock();
    // Only tools made for a fixed context have a stop request to pass on; for the others a new
    // cancellation stands in, so transfer can be written without a special case.
    const AICancellation cancel = context && context->fixed ? context->fixed->cancel : AICancellation();
    try {
        transfer(from.path, target, moving, cancel);
    } catch (const PlatformError &error) {
        return AIToolResult::failure(verb + describe(error));
    }
    return AIToolResult::success((moving ? QStringLiteral("Moved ") : QStringLiteral("Copied ")) + nameOf(from.path)
                                 + QStringLiteral(" to ") + target);
}

// The common steps of a tool on one existing item: the argument, its resolution and the check
// that something is there; `act` does the rest.
AITool::AIToolParameter pathParameter(const char *description)
{
    return Context::parameter("path", Type::String, true, description);
}

std::function<AIToolResult(const AIToolArguments &)> onExistingItem(
    std::weak_ptr<Context> weak, const QString &request, std::function<AIToolResult(const QString &, const AIToolArguments &)> act)
{
    // `act` runs only for a path that was resolved, passed the refusal check and exists, so the
    // actions below repeat none of that. A broken link ends as "File not found". The captures are
    // copies because the handler outlives this call.
    return [weak, request, act](const AIToolArguments &arguments) {
        const std::optional<QString> path = text(arguments, QStringLiteral("path"));
        if (!path)
            return AIToolResult::failure(request);
        const Resolved resolved = resolveArgument(weak, *path, QStringLiteral("Cannot resolve path: "));
        if (resolved.reply)
            return AIToolResult::failure(*resolved.reply);
        if (!exists(resolved.path))
            return AIToolResult::failure(QStringLiteral("File not found: ") + resolved.path);
        return act(resolved.path, arguments);
    };
}

} // namespace

QList<AITool> AIToolProvider::fileTools(const std::shared_ptr<Context> &context)
{
    // The handlers get only this weak pointer, so a listed tool does not keep its context alive by
    // itself.
    std::weak_ptr<Context> weak = context;
    const QString specifyFile = QStringLiteral("Please specify a file path.");
    QList<AITool> tools;

    tools << Context::makeTool(
        "list_files", "List files in a directory",
        {Context::parameter("path", Type::String, false, "Path to list (can use Desktop, Documents, Downloads, etc. - default: current directory)"),
         Context::parameter("showHidden", Type::Boolean, false, "Show hidden files (default: false)")},
        false, [weak](const AIToolArguments &arguments) { return listFiles(weak, arguments); });

    tools << Context::makeTool(
        "file_info", "Get information about a file or folder",
        {pathParameter("Path to the file or folder (can use Desktop, Documents, Downloads, etc.)")}, false,
        onExistingItem(weak, specifyFile, [](const QString &path, const AIToolArguments &) { return fileInfo(path); }));

    tools << Context::makeTool(
        "create_folder", "Create a new folder",
        {pathParameter("Path for the new folder (can use locations like Desktop, Documents, Downloads)")}, true,
        [weak](const AIToolArguments &arguments) {
            const std::optional<QString> path = text(arguments, QStringLiteral("path"));
            if (!path)
                return AIToolResult::failure(QStringLiteral("Please specify a path for the new folder."));
            const Resolved resolved = resolveArgument(weak, *path, QStringLiteral("Cannot resolve path: "));
            if (resolved.reply)
                return AIToolResult::failure(*resolved.reply);
            // A folder that is already there counts as success, so asking twice does no harm.
            if (QFileInfo(resolved.path).isDir())
                return AIToolResult::success(QStringLiteral("Created folder: ") + resolved.path);
            if (exists(resolved.path))
                return AIToolResult::failure(QStringLiteral("Failed to create folder: A file named “%1” already exists.").arg(nameOf(resolved.path)));
            // mkpath creates missing parents too: for "a/b/c" with only "a" present, both "b" and
            // "c" are made.
            if (!QDir().mkpath(resolved.path))
                return AIToolResult::failure(QStringLiteral("Failed to create folder: You don’t have permission to create “%1”.").arg(nameOf(resolved.path)));
            return AIToolResult::success(QStringLiteral("Created folder: ") + resolved.path);
        });

    tools << Context::makeTool(
        "delete_file", "Delete a file or folder (moves to Trash)",
        {Context::parameter("path", Type::String, true, "Path to the file or folder to delete")}, true,
        onExistingItem(weak, QStringLiteral("Please specify a path to delete."), [](const QString &path, const AIToolArguments &) {
            try {
                Trash::moveToTrash(QFile::encodeName(path));
            } catch (const PlatformError &error) {
                return AIToolResult::failure(QStringLiteral("Failed to delete: ") + describe(error));
            }
            return AIToolResult::success(QStringLiteral("Moved to Trash: ") + nameOf(path));
        }));

    tools << Context::makeTool(
        "move_file", "Move or rename a file or folder",
        {Context::parameter("source", Type::String, true, "Source path"),
         Context::parameter("destination", Type::String, true, "Destination path or location (e.g., Desktop, Documents, Downloads)")},
        true, [weak](const AIToolArguments &arguments) { return transferTool(weak, arguments, true); });

    tools << Context::makeTool(
        "copy_file", "Copy a file or folder",
        {Context::parameter("source", Type::String, true, "Source path"),
         Context::parameter("destination", Type::String, true, "Destination path")},
        true, [weak](const AIToolArguments &arguments) { return transferTool(weak, arguments, false); });

    tools << Context::makeTool(
        "read_file", "Read the contents of a text file",
        {pathParameter("Path to the file (can use locations like Desktop, Documents)"),
         Context::parameter("max_lines", Type::Integer, false, "Maximum number of lines to read (default: 100)")},
        false, onExistingItem(weak, specifyFile, [](const QString &path, const AIToolArguments &arguments) {
            // An absent or unreadable number gives 100, while a negative one is raised to 0: "abc"
            // shows up to 100 lines, "-5" shows none and only reports the total.
            return readFile(path, std::max<qint64>(0, integer(arguments, QStringLiteral("max_lines")).value_or(100)));
        }));

    tools << Context::makeTool(
        "open_file", "Open a file with its default application",
        {pathParameter("Path to the file (can use locations like Desktop, Documents)")}, true,
        onExistingItem(weak, specifyFile, [](const QString &path, const AIToolArguments &) {
            // A model must never get a program run: programs, desktop entries and scripts are refused.
            if (isRunnable(path))
                return AIToolResult::failure(QStringLiteral("Refused: “%1” is a program or script; the assistant does not run programs.").arg(nameOf(path)));
            // True means that the desktop accepted the request, not that the application managed
            // to show the file.
            const bool opened = onGuiThread([&] { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
            if (!opened)
                return AIToolResult::failure(QStringLiteral("Failed to open: no application could open “%1”.").arg(nameOf(path)));
            return AIToolResult::success(QStringLiteral("Opened: ") + nameOf(path));
        }));

    tools << Context::makeTool(
        "reveal_in_finder", "Reveal a file or folder in the file manager",
        {pathParameter("Path to the file or folder (can use locations like Desktop, Documents)")}, false,
        onExistingItem(weak, specifyFile, [weak](const QString &path, const AIToolArguments &) {
            const bool shown = onGuiThread([&] {
                // The context is locked and asked for its window inside the GUI thread call, as
                // the window may only be looked at there. If the window or the context is gone,
                // the desktop's file manager is asked instead, and that path always counts as
                // shown.
                const std::shared_ptr<Context> context = weak.lock();
                if (AIToolWindow *window = context ? context->revealWindow() : nullptr)
                    return window->revealInActivePane(path);
                FileReveal::revealItems({QUrl::fromLocalFile(path)});
                return true;
            });
            if (!shown)
                return AIToolResult::failure(QStringLiteral("Could not show “%1” in the file manager.").arg(nameOf(path)));
            return AIToolResult::success(QStringLiteral("Revealed in file manager: ") + nameOf(path));
        }));

    return tools;
}
