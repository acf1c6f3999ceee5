#include "SortBench.h"

#include "filesystem/FileSystemModel.h"
#include "filesystem/FilterSortManager.h"
#include "settings/PreferencesManager.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>

int runSortBench(const QStringList &args)
{
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: velmora-bench sort DIR [GROUP]\n");
        return 2;
    }
    const QUrl folder = QUrl::fromLocalFile(args.at(0));
    std::optional<GroupBy> grouping = GroupBy::none;
    if (args.size() > 1) {
        grouping = groupByFromRawValue(args.at(1));
        if (!grouping) {
            std::fprintf(stderr, "unknown grouping: %s\n", qPrintable(args.at(1)));
            return 2;
        }
    }

    FileSystemModel model;
    const DirectoryListingResult result = model.loadDirectory(folder);
    if (!result) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error().errorMessage()));
        return 1;
    }

    // The pane's manager, set up as on entering the folder.
    PreferencesManager &preferences = PreferencesManager::shared();
    const QString path = folder.toLocalFile();
    FilterSortManager manager(SortDescriptor{SortCriterion::name, SortOrder::ascending, true, std::nullopt},
                              preferences.defaultShowHiddenFiles());
    manager.groupBy = args.size() > 1 ? *grouping : preferences.groupBy(path);
    manager.activeFilters.removeIf(
        [](const FileFilter &filter) { return filter.filterCase() == FileFilter::Case::showHidden; });
    manager.setFilter(FileFilter::showHidden(preferences.showHiddenFiles(path)));

    QElapsedTimer timer;
    timer.start();
    const QList<FileItem> listing = manager.applyFiltersAndSort(result.items());
    const qint64 elapsed = timer.nsecsElapsed();

    std::printf("%lld\n", static_cast<long long>(listing.size()));
    std::fflush(stdout);
    std::fprintf(stderr, "elapsed: %.3f ms\n", elapsed / 1e6);
    return 0;
}
