/*
 * Reduces the Git state of a file or folder to one badge kind and looks up what that badge shows.
 * A path goes from forFile, which makes it relative to the root, to forRelativePath, which runs
 * forEntry on the entries at or below it and keeps the kind of highest priority. fromFileStatus
 * serves callers that hold a single status, and folderStatus turns a kind back into a
 * GitFileStatus. Names, colours and priorities come from one constant table.
 */
#include "git/GitOverlayStatus.h"

namespace {

struct KindInfo {
    const char *key;
    const char *symbol;
    const char *tooltip;
    QRgb color;
    // Only the order of these numbers counts, and they all differ, so two different kinds never
    // tie.
    int priority;
};

// In the order of GitOverlayStatus::Kind.
constexpr KindInfo kinds[] = {
    {"normal", "checkmark.circle.fill", "Up to date", qRgb(52, 199, 89), 10},
    {"modified", "pencil.circle.fill", "Modified", qRgb(255, 149, 0), 80},
    {"added", "plus.circle.fill", "Added", qRgb(50, 173, 230), 70},
    {"deleted", "minus.circle.fill", "Deleted", qRgb(255, 59, 48), 90},
    {"conflicted", "exclamationmark.triangle.fill", "Has conflicts", qRgb(255, 204, 0), 100},
    {"ignored", "slash.circle.fill", "Ignored", qRgb(142, 142, 147), 20},
    {"untracked", "questionmark.circle.fill", "Untracked", qRgb(0, 122, 255), 40},
    {"staged", "largecircle.fill.circle", "Staged", qRgb(175, 82, 222), 60},
    {"renamed", "arrow.right.circle.fill", "Renamed", qRgb(48, 176, 199), 50},
    {"submodule", "folder.badge.gearshape", "Submodule", qRgb(88, 86, 214), 0},
};

} // namespace

// The kind's number is the row index and is not checked, so a new Kind needs its row at the same
// position before this and the other lookups can use it.
QString GitOverlayStatus::keyName() const
{
    return QString::fromLatin1(kinds[m_kind].key);
}

QString GitOverlayStatus::symbolName() const
{
    return QString::fromLatin1(kinds[m_kind].symbol);
}

QString GitOverlayStatus::tooltip() const
{
    return QString::fromLatin1(kinds[m_kind].tooltip);
}

QColor GitOverlayStatus::color() const
{
    return QColor::fromRgb(kinds[m_kind].color);
}

int GitOverlayStatus::priority() const
{
    return kinds[m_kind].priority;
}

// One status does not say whether it is the index or the working side, so staged and submodule
// never come out of here.
GitOverlayStatus GitOverlayStatus::fromFileStatus(const GitFileStatus &status)
{
    using K = GitFileStatus::Kind;
    switch (status.kind()) {
    case K::Unmodified: return normal;
    case K::Modified:
    case K::TypeChanged: return modified;
    case K::Added:
    case K::Copied: return added;
    case K::Deleted: return deleted;
    case K::Untracked: return untracked;
    case K::Ignored: return ignored;
    case K::Conflicted: return conflicted;
    case K::Renamed: return renamed;
    }
    return normal;
}

GitOverlayStatus GitOverlayStatus::forEntry(const GitFileStatusEntry &entry)
{
    using K = GitFileStatus::Kind;
    const K index = entry.indexStatus.kind();
    const K working = entry.workingStatus.kind();
    if (index == K::Conflicted || working == K::Conflicted)
        return conflicted;
    if (index == K::Renamed)
        return renamed;
    // A change in the index hides a later one in the working tree: modified on both sides gives
    // staged, not modified.
    if (index == K::Modified)
        return staged;
    if (index == K::Added)
        return added;
    if (index == K::Deleted)
        return deleted;
    switch (working) {
    case K::Renamed: return renamed;
    case K::Modified: return modified;
    case K::Deleted: return deleted;
    case K::Untracked: return untracked;
    case K::Ignored: return ignored;
    default: return normal;
    }
}

GitOverlayStatus GitOverlayStatus::forFile(const QString &path, const QList<GitFileStatusEntry> &entries,
                                           const QString &root)
{
    if (!path.startsWith(root))
        return normal;
    // With root "/repo", "/repo/src/a.cpp" leaves "/src/a.cpp" and then "src/a.cpp"; a root that
    // ends in a slash leaves no slash to remove.
    QString relative = path.mid(root.size());
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    else if (!relative.isEmpty() && !root.endsWith(QLatin1Char('/')))
        return normal; // "/repo2" is not inside "/repo"
    return forRelativePath(relative, entries);
}

GitOverlayStatus GitOverlayStatus::forRelativePath(const QString &relativePath, const QList<GitFileStatusEntry> &entries)
{
    QString exact = relativePath;
    while (exact.startsWith(QLatin1Char('/')))
        exact.remove(0, 1);
    while (exact.endsWith(QLatin1Char('/')))
        exact.chop(1);
    // The closing slash keeps siblings out: for "src", the entry "src/a.cpp" matches and
    // "src2/a.cpp" does not.
    const QString below = relativePath.endsWith(QLatin1Char('/')) ? relativePath : relativePath + QLatin1Char('/');
    std::optional<GitOverlayStatus> best;
    for (const GitFileStatusEntry &entry : entries) {
        if (!entry.path.startsWith(below) && entry.path != exact)
            continue;
        const GitOverlayStatus kind = forEntry(entry);
        // A folder with one untracked file (40) and one modified file (80) ends up modified,
        // whichever entry comes first.
        if (!best || kind.priority() > best->priority())
            best = kind;
    }
    return best.value_or(normal);
}

GitFileStatus GitOverlayStatus::folderStatus(GitOverlayStatus kind)
{
    switch (kind.kind()) {
    case modified:
    case staged:
    case renamed: return GitFileStatus::modified();
    case added: return GitFileStatus::added();
    case deleted: return GitFileStatus::deleted();
    case conflicted: return GitFileStatus::conflicted();
    case ignored: return GitFileStatus::ignored();
    case untracked: return GitFileStatus::untracked();
    case normal:
    case submodule: return GitFileStatus::unmodified();
    }
    return GitFileStatus::unmodified();
}
