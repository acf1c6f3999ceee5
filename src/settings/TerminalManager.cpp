/*
 * Finds which of a fixed set of terminals are installed and starts one of them in a folder.
 * availableTerminals pairs the public table with a private lookup table and fills in each path;
 * openTerminal settles on the given or the preferred terminal and picks a launch method by its id.
 * The launch methods end in a detached process, mostly through start(), which handles both desktop
 * entries and plain programs. The class keeps no list of its own between calls. The quoting
 * helpers at the end only build shell text and take no part in launching.
 */
#include "settings/TerminalManager.h"

#include "platform/AlertPresenter.h"
#include "platform/DesktopApplications.h"
#include "platform/DetachedProcess.h"
#include "platform/MainThread.h"
#include "platform/SettingsStore.h"
#include "settings/ExternalApp.h"
#include "settings/ExternalToolsManager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Where each terminal of the table is looked for: desktop-entry ids, then a program on PATH.
struct TerminalLookup {
    // Tried in order, and the first id with an entry wins; Alacritty has two.
    QStringList desktopIds;
    QString executable;
};

// Rows are matched to supportedTerminals() by index alone. A terminal added, removed or moved in
// one table needs the same change in the other, or a name is paired with another terminal's
// program.
const QList<TerminalLookup> &lookups()
{
    // In the order of supportedTerminals().
    static const QList<TerminalLookup> table = {
        {{QStringLiteral("org.kde.konsole")}, QStringLiteral("konsole")},
        {{QStringLiteral("dev.warp.Warp")}, QStringLiteral("warp-terminal")},
        {{QStringLiteral("kitty")}, QStringLiteral("kitty")},
        {{QStringLiteral("Alacritty"), QStringLiteral("org.alacritty.Alacritty")}, QStringLiteral("alacritty")},
        {{QStringLiteral("hyper")}, QStringLiteral("hyper")},
        {{QStringLiteral("org.gnome.Terminal")}, QStringLiteral("gnome-terminal")},
    };
    return table;
}

bool isDesktopEntry(const QString &path)
{
    return path.endsWith(QLatin1String(".desktop"));
}

// Starts the terminal found at `terminal.path` with `arguments` after its own, in `folder`.
// A desktop entry's Exec gets `documents` through its field codes (or appended without one).
void start(const TerminalApp &terminal, const QStringList &arguments, const QList<QUrl> &documents,
           const QString &folder)
{
    QString program;
    QStringList command;
    if (isDesktopEntry(terminal.path)) {
        const auto entry = DesktopEntry::parseFile(terminal.path);
        // An entry that cannot be parsed, or that yields no command, ends the launch without a
        // message.
        if (!entry)
            return;
        const auto commands = entry->commandLines(documents);
        if (!commands || commands->isEmpty())
            return;
        // Only the first command line is run, which is enough because callers pass at most one
        // document. Its first element is the program and the rest are its arguments.
        command = commands->first();
        program = command.takeFirst();
    } else {
        program = terminal.path;
        // A plain program gets file paths, not URLs.
        for (const QUrl &document : documents)
            command << document.toLocalFile();
    }
    command << arguments;
    DetachedProcess::start(program, command, folder);
}

} // namespace

TerminalManager &TerminalManager::shared()
{
    static TerminalManager instance;
    return instance;
}

// The order matters beyond display: preferredTerminal falls back to the first installed row. The
// ids are stored in the settings and openTerminal branches on them, so changing one loses the
// user's choice and may alter how the terminal is launched.
const QList<TerminalApp> &TerminalManager::supportedTerminals()
{
    static const QList<TerminalApp> table = {
        {QStringLiteral("konsole"), QStringLiteral("Konsole"), QStringLiteral("org.kde.konsole"), {}},
        {QStringLiteral("warp"), QStringLiteral("Warp"), QStringLiteral("dev.warp.Warp"), {}},
        {QStringLiteral("kitty"), QStringLiteral("kitty"), QStringLiteral("kitty"), {}},
        {QStringLiteral("alacritty"), QStringLiteral("Alacritty"), QStringLiteral("Alacritty"), {}},
        {QStringLiteral("hyper"), QStringLiteral("Hyper"), QStringLiteral("hyper"), {}},
        {QStringLiteral("gnome-terminal"), QStringLiteral("GNOME Terminal"), QStringLiteral("org.gnome.Terminal"), {}},
    };
    return table;
}

QList<TerminalApp> TerminalManager::availableTerminals() const
{
    QList<TerminalApp> available;
    const QList<TerminalApp> &table = supportedTerminals();
    for (qsizetype i = 0; i < table.size(); ++i) {
        const TerminalLookup &lookup = lookups().at(i);
        // A copy, so the shared table keeps its empty paths, which openTerminal takes as "not
        // looked up yet".
        TerminalApp terminal = table.at(i);
        for (const QString &id : lookup.desktopIds) {
            if (const auto entry = DesktopApplications::findById(id)) {
                terminal.path = entry->filePath;
                break;
            }
        }
        // PATH is searched only when no desktop entry was found; a terminal with neither is left
        // out.
        if (terminal.path.isEmpty())
            terminal.path = DesktopApplications::findExecutable(lookup.executable);
        if (!terminal.path.isEmpty())
            available << terminal;
    }
    return available;
}

// A stored id counts only while that terminal is installed. With "kitty" stored but only Konsole
// and Alacritty found, the result is Konsole, and the stored choice stays for when kitty returns.
std::optional<TerminalApp> TerminalManager::preferredTerminal() const
{
    const QList<TerminalApp> available = availableTerminals();
    if (available.isEmpty())
        return std::nullopt;
    const QVariant stored = SettingsStore::value(preferredTerminalKey);
    if (stored.typeId() == QMetaType::QString) {
        const QString id = stored.toString();
        for (const TerminalApp &terminal : available) {
            if (terminal.id == id)
                return terminal;
        }
    }
    return available.first();
}

// A given terminal with a path is used as it is, one without a path is looked up by id, and with
// none given the preferred one is taken.
void TerminalManager::openTerminal(const QUrl &folderUrl, const std::optional<TerminalApp> &given)
{
    std::optional<TerminalApp> terminal = given;
    if (terminal && terminal->path.isEmpty()) {
        // A row of the fixed table: use it where it is installed.
        terminal.reset();
        for (const TerminalApp &installed : availableTerminals()) {
            if (installed.id == given->id)
                terminal = installed;
        }
        // A terminal asked for by name but not installed raises the alert; it is not replaced by
        // the preferred one.
        if (!terminal) {
            showNoTerminalAlert();
            return;
        }
    }
    if (!terminal)
        terminal = preferredTerminal();
    if (!terminal) {
        showNoTerminalAlert();
        return;
    }
    // Checked after the terminal, so a folder that is not local does nothing here, yet the alert
    // still appears when no terminal is found.
    if (!folderUrl.isLocalFile())
        return;
    // Absolute, so a folder name starting with "-" is never read as an option.
    const QString folder = QDir::cleanPath(QFileInfo(folderUrl.toLocalFile()).absoluteFilePath());

    // Konsole, Alacritty and GNOME Terminal take the last branch, as would a new table row without
    // a case of its own.
    const QString &id = terminal->id;
    if (id == QLatin1String("kitty"))
        openKitty(*terminal, folder);
    else if (id == QLatin1String("warp") || id == QLatin1String("hyper"))
        openWithApplicationName(*terminal, folder);
    else
        openWithWorkingDirectoryOption(*terminal, folder);
}

// The option that names the folder comes from ExternalToolsManager, so its form is decided there.
// The folder is also the working directory of the new process.
void TerminalManager::openWithWorkingDirectoryOption(const TerminalApp &terminal, const QString &folder)
{
    const ExternalApp app{terminal.name, terminal.path, terminal.bundleIdentifier};
    start(terminal, ExternalToolsManager::terminalArguments(app, folder), {}, folder);
}

void TerminalManager::openKitty(const TerminalApp &terminal, const QString &folder)
{
    // kitty's own program joins a running instance; its desktop entry may wrap it.
    const QStringList arguments{QStringLiteral("--single-instance"), QStringLiteral("--directory"), folder};
    // Only NotFound leads to the fallback; any other outcome ends here, so kitty is not started
    // twice.
    if (DetachedProcess::start(QStringLiteral("kitty"), arguments, folder) != DetachedProcess::Outcome::NotFound)
        return;
    start(terminal, {QStringLiteral("--directory"), folder}, {}, folder);
}

// Hyper found on PATH runs as its program with the folder as the only argument; found as a desktop
// entry, the folder goes through the entry's Exec line.
void TerminalManager::openWithApplicationName(const TerminalApp &terminal, const QString &folder)
{
    // No working-directory option: the folder is handed over as the document to open.
    start(terminal, {}, {QUrl::fromLocalFile(folder)}, folder);
}

void TerminalManager::showNoTerminalAlert()
{
    // Posted, not shown in place, so openTerminal does not wait for the user to answer.
    MainThread::post([] {
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("No Terminal Found");
        alert.message = QStringLiteral("No supported terminal application was found on your system. "
                                       "Please install Konsole, Warp, or another terminal app.");
        alert.buttons = {QStringLiteral("OK")};
        AlertPresenter::shared().present(alert, {});
    });
}

QString TerminalManager::shellQuoted(const QString &path)
{
    QString quoted = path;
    // Inside single quotes a POSIX shell gives no character but the quote a meaning, so each one
    // closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
    // path still yields a pair of quotes, one empty argument.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// For "/a b" this gives cd '/a b', with no newline at the end.
QString TerminalManager::changeDirectoryCommand(const QString &path)
{
    return QStringLiteral("cd ") + shellQuoted(path);
}
