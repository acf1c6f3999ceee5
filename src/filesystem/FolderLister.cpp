#include "filesystem/FolderLister.h"

#include "filesystem/FileSystemModel.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

const QString ListingQueueLabel = QStringLiteral("com.velmora.panelisting");
const QString SearchQueueLabel = QStringLiteral("com.velmora.panesearch");
// A listing that has run this long when the next is asked for is taken as stuck: a folder of a
// hundred thousand entries on a local disk is listed in well under it.
constexpr qint64 StuckAfterMilliseconds = 1000;

} // namespace

FolderLister::FolderLister()
    : m_listingQueue(std::make_shared<SerialQueue>(ListingQueueLabel)),
      m_searchQueue(std::make_shared<SerialQueue>(SearchQueueLabel, QThread::LowPriority))
{
}

FolderLister::~FolderLister()
{
    m_alive->store(false);
    m_latestListing->store(0);
    if (m_searchCancelled)
        m_searchCancelled->store(true);
    // Queued work is dropped; what runs ends on its own and hands back nothing.
    SerialQueue::letGo(std::move(m_listingQueue));
    SerialQueue::letGo(std::move(m_searchQueue));
}

quint64 FolderLister::list(Request request, std::function<void(Outcome)> done)
{
    const quint64 tag = ++m_listingTag;
    m_latestListing->store(tag);
    std::shared_ptr<std::atomic<quint64>> latest = m_latestListing;
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    SerialQueue::replaceIfStuck(m_listingQueue, StuckAfterMilliseconds);
    m_listingQueue->async([latest, alive, tag, gate = m_handBackGate, request = std::move(request),
                          done = std::move(done)]() mutable {
        if (latest->load() != tag)
            return;
        Outcome outcome;
        outcome.tag = tag;
        // The listing to filter, in parts; a fresh one comes whole, in the folder's own order.
        QList<FileItem> listed;
        QList<FileItem> more;
        if (request.kind == Kind::refilter) {
            listed = request.previousListing;
            more = request.previousLeftOut;
        } else {
            const DirectoryListingResult result = FileSystemModel::listDirectory(request.folder);
            if (result) {
                listed = result.items();
                if (request.findGitRepository)
                    outcome.repository = FileSystemModel::findGitRepository(request.folder);
                // The folder again: its rows keep their marks until the next status read says
                // otherwise, also while they are shown anew.
                if (request.kind == Kind::refresh && outcome.repository)
                    FileSystemModel::carryGitStatus({&request.previousListing, &request.previousLeftOut}, {&listed});
            } else {
                outcome.error = result.error();
            }
        }
        if (!outcome.error && latest->load() == tag) {
            // The shown order with the few items left out serves as the listing: a large folder
            // is held once, not in both orders (no reader of the listing depends on its order).
            outcome.displayed = request.settings.applyFiltersAndSort(listed, more, &outcome.leftOut);
            listed = {};
            more = {};
            if (request.kind == Kind::refresh || request.kind == Kind::refilter)
                outcome.diff = PaneListDiff::compute(request.previousDisplayed, outcome.displayed);
            if (request.kind == Kind::refresh)
                outcome.changedFolders = changedFolders({request.previousListing, request.previousLeftOut},
                                                        {outcome.displayed, outcome.leftOut}, request.folder);
            outcome.selection = carrySelection(request.selection, outcome.displayed);
            outcome.selection->generation = request.selectionGeneration;
        }
        if (gate)
            gate(request.kind);
        MainThread::post([alive, done = std::move(done), outcome = std::move(outcome)]() mutable {
            if (alive->load())
                done(std::move(outcome));
        });
    });
    return tag;
}

quint64 FolderLister::search(const QString &query, const QUrl &folder, const FilterSortManager &settings,
                             const SelectionManager &selection, quint64 selectionGeneration,
                             std::function<void(SearchOutcome)> done)
{
    cancelSearch();
    const quint64 tag = m_searchTag;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_searchCancelled = cancelled;
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    SerialQueue::replaceIfStuck(m_searchQueue, StuckAfterMilliseconds);
    m_searchQueue->async([alive, tag, cancelled, settings, folder, query, selection, selectionGeneration,
                         done = std::move(done)]() mutable {
        if (cancelled->load())
            return;
        const QList<FileItem> found = FileSystemModel::searchItems(query, folder, cancelled.get());
        if (cancelled->load())
            return;
        SearchOutcome outcome;
        outcome.tag = tag;
        outcome.displayed = settings.applyFiltersAndSort(found);
        if (cancelled->load())
            return;
        outcome.selection = carrySelection(selection, outcome.displayed);
        outcome.selection.generation = selectionGeneration;
        MainThread::post([alive, done = std::move(done), outcome = std::move(outcome)]() mutable {
            if (alive->load())
                done(std::move(outcome));
        });
    });
    return tag;
}

void FolderLister::cancelSearch()
{
    ++m_searchTag;
    if (m_searchCancelled)
        m_searchCancelled->store(true);
    m_searchCancelled.reset();
}

FolderLister::CarriedSelection FolderLister::carrySelection(const SelectionManager &before,
                                                           const QList<FileItem> &displayed)
{
    CarriedSelection carried;
    if (before.selectedCount() == 0)
        return carried;
    // By the path's bytes, which name an item as its URL does, without making a URL per row.
    QSet<QByteArray> paths;
    paths.reserve(before.selectedCount());
    for (const FileItem &item : before.selectedItems())
        paths.insert(item.nativePath());
    QList<FileItem> survivors;
    for (int row = 0; row < displayed.size(); ++row) {
        if (paths.contains(displayed[row].nativePath())) {
            survivors.append(displayed[row]);
            carried.rows.append(row);
        }
    }
    carried.changed = survivors.size() != paths.size();
    carried.selection.setSelectedItems(survivors);
    return carried;
}

QList<QUrl> FolderLister::changedFolders(const QList<QList<FileItem>> &before, const QList<QList<FileItem>> &after,
                                         const QUrl &folder)
{
    QList<QUrl> folders;
    QString path = QDir::cleanPath(folder.toLocalFile());
    while (!path.isEmpty()) {
        folders.append(QUrl::fromLocalFile(path));
        if (path == QLatin1String("/"))
            break;
        path = QFileInfo(path).absolutePath();
    }
    QHash<QUrl, QDateTime> dates;
    for (const QList<FileItem> &part : after) {
        for (const FileItem &item : part) {
            if (item.isDirectory)
                dates.insert(item.url(), item.dateModified);
        }
    }
    for (const QList<FileItem> &part : before) {
        for (const FileItem &item : part) {
            if (!item.isDirectory)
                continue;
            const auto found = dates.constFind(item.url());
            if (found == dates.constEnd() || *found != item.dateModified)
                folders.append(item.url());
        }
    }
    return folders;
}
