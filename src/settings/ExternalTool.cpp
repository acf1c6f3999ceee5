/*
 * Fixed tables for the kinds of external work: the stored key, the label, and the known
 * applications with the ids and programs that identify them. Reading a key back searches allCases
 * for the kind whose rawValue is equal, so a kind must be present in both. The order inside each
 * application list matters, because the first one found installed becomes the default.
 */
#include "settings/ExternalTool.h"

namespace ExternalTools {

const QList<ExternalTool> &allCases()
{
    static const QList<ExternalTool> cases = {ExternalTool::textEditor, ExternalTool::diffTool,
                                              ExternalTool::terminal, ExternalTool::compressionTool};
    return cases;
}

QString rawValue(ExternalTool tool)
{
    // These texts are the keys under which choices are stored, kept apart from the labels in
    // displayName. A label can change freely; a changed key makes the stored choices for that kind
    // unreadable.
    switch (tool) {
    case ExternalTool::textEditor: return QStringLiteral("textEditor");
    case ExternalTool::diffTool: return QStringLiteral("diffTool");
    case ExternalTool::terminal: return QStringLiteral("terminal");
    case ExternalTool::compressionTool: return QStringLiteral("compressionTool");
    }
    return {};
}

std::optional<ExternalTool> fromRawValue(const QString &raw)
{
    // The comparison is case-sensitive: "diffTool" is found, "difftool" is not.
    for (ExternalTool tool : allCases()) {
        if (rawValue(tool) == raw)
            return tool;
    }
    return std::nullopt;
}

QString displayName(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::textEditor: return QStringLiteral("Text Editor");
    case ExternalTool::diffTool: return QStringLiteral("Diff Tool");
    case ExternalTool::terminal: return QStringLiteral("Terminal");
    case ExternalTool::compressionTool: return QStringLiteral("Compression Tool");
    }
    return {};
}

// The lists are built on the first call and handed out by reference. Each entry needs at least one
// desktop-entry id, since detection takes the first one when it finds only the program.
const QList<KnownApp> &knownApps(ExternalTool tool)
{
    // Desktop-entry ids as Debian and the vendors' packages install them; Flatpak ids after.
    static const QList<KnownApp> textEditors = {
        {"Visual Studio Code", {"code", "com.visualstudio.code"}, "code"},
        {"Sublime Text", {"sublime_text", "com.sublimetext.three"}, "subl"},
        {"Kate", {"org.kde.kate"}, "kate"},
        {"Geany", {"geany", "org.geany.Geany"}, "geany"},
        {"Atom", {"atom"}, "atom"},
        {"GNU Emacs", {"emacs", "org.gnu.emacs"}, "emacs"},
        {"GNOME Builder", {"org.gnome.Builder"}, "gnome-builder"},
        {"Text Editor", {"org.gnome.TextEditor", "org.gnome.gedit"}, "gnome-text-editor"},
    };
    // The order of ids counts too: for Meld, org.gnome.Meld is tried before meld.
    static const QList<KnownApp> diffTools = {
        {"Meld", {"org.gnome.Meld", "meld"}, "meld"},
        {"Beyond Compare", {"bcompare"}, "bcompare"},
        {"DiffMerge", {"diffmerge", "sourcegear-diffmerge"}, "diffmerge"},
        {"KDiff3", {"org.kde.kdiff3", "kdiff3"}, "kdiff3"},
        {"Kompare", {"org.kde.kompare"}, "kompare"},
        {"P4Merge", {"p4merge"}, "p4merge"},
    };
    // A terminal listed here also needs a branch in ExternalToolsManager::terminalArguments to be
    // told its folder; Warp and Hyper have none and get no arguments.
    static const QList<KnownApp> terminals = {
        {"Konsole", {"org.kde.konsole"}, "konsole"},
        {"GNOME Terminal", {"org.gnome.Terminal"}, "gnome-terminal"},
        {"Alacritty", {"Alacritty", "org.alacritty.Alacritty"}, "alacritty"},
        {"Kitty", {"kitty"}, "kitty"},
        {"Warp", {"dev.warp.Warp"}, "warp-terminal"},
        {"Hyper", {"hyper"}, "hyper"},
    };
    static const QList<KnownApp> compressionTools = {
        {"PeaZip", {"peazip", "io.github.peazip.PeaZip"}, "peazip"},
        {"Ark", {"org.kde.ark"}, "ark"},
        {"Xarchiver", {"xarchiver"}, "xarchiver"},
        {"Archive Manager", {"org.gnome.FileRoller", "org.gnome.ArchiveManager"}, "file-roller"},
        {"Engrampa", {"engrampa"}, "engrampa"},
    };
    switch (tool) {
    case ExternalTool::textEditor: return textEditors;
    case ExternalTool::diffTool: return diffTools;
    case ExternalTool::terminal: return terminals;
    case ExternalTool::compressionTool: return compressionTools;
    }
    // Reached only by a value outside the enum; a reference must name some list, so this one is
    // used.
    return textEditors;
}

} // namespace ExternalTools
