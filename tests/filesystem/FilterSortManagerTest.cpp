/*
 * Checks how file listings are filtered, grouped and sorted, and how two names compare. Helpers
 * build items in memory, a test sets the descriptor, filters and grouping of a FilterSortManager,
 * and applyFiltersAndSort turns the items into a list that is compared with literal names. Long
 * listings are compared with one plain stable sort that uses the manager's own isOrderedBefore, so
 * both ways of ordering must agree. Some tests also compare buffer pointers, to prove that an
 * unchanged list is handed back and not copied. The state shared between tests is the process-wide
 * default QLocale, which a scope guard changes and puts back.
 */
#include "filesystem/FilterSortManager.h"
#include "filesystem/NaturalSortKey.h"

#include "platform/SettingsStore.h"
#include "settings/PreferencesManager.h"
#include "support/TempHome.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// For tests in which the sort is not the subject. With no secondary criterion, names that compare
// equal stay in listing order.
const SortDescriptor paneDescriptor{SortCriterion::name, SortOrder::ascending, true, std::nullopt};
// A fixed instant, so that dates written as offsets from it are the same on each run. The tests
// that group by date use the current time instead, because their bands depend on today.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// Creates nothing on disk. The kind is derived from the name, and a leading dot marks the item
// hidden, so ".a" is dropped by showHidden(false) without further setup.
FileItem file(const QString &name, qint64 size = 0, const QDateTime &modified = t0, const QDateTime &created = t0)
{
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/data/") + name));
    item.name = name;
    item.size = size;
    item.dateModified = modified;
    item.dateCreated = created;
    item.kind = FileKind::forName(name, false);
    item.isHidden = name.startsWith(QLatin1Char('.'));
    return item;
}

// Starts as a file, so a folder has size 0 and both dates at t0. Folders therefore tie with each
// other on size and date, which the tie cases below rely on. The kind has to be replaced because
// file() took it from the name.
FileItem folder(const QString &name)
{
    FileItem item = file(name);
    item.isDirectory = true;
    item.kind = FileKind::folder();
    return item;
}

// Takes the item by value, so the change stays in the returned copy. It lets a test pick a kind
// that the name would not give.
FileItem withKind(FileItem item, const FileKind &kind)
{
    item.kind = kind;
    return item;
}

QStringList names(const QList<FileItem> &items)
{
    QStringList result;
    for (const FileItem &item : items)
        result << item.name;
    return result;
}

FilterSortManager manager(SortCriterion criterion, SortOrder order = SortOrder::ascending, bool foldersFirst = true,
                          std::optional<SortCriterion> secondary = std::nullopt)
{
    FilterSortManager result(SortDescriptor{criterion, order, foldersFirst, secondary}, true);
    result.activeFilters = {FileFilter::showHidden(true)};
    return result;
}

// What one sequential stable sort by `isOrderedBefore` gives.
QList<FileItem> referenceSort(const FilterSortManager &m, QList<FileItem> items)
{
    // The list is the function's own copy, so the caller's order survives and can serve as input
    // again. The sort must be stable: items that isOrderedBefore ranks neither way have to stay in
    // listing order, since that is what the manager is held to.
    std::stable_sort(items.begin(), items.end(),
                     [&](const FileItem &a, const FileItem &b) { return m.isOrderedBefore(a, b); });
    return items;
}

// Sets the default locale for one scope. Without the restore in the destructor, a later test would
// collate names and count weeks by whatever locale ran last. Nested guards unwind correctly
// because they are destroyed in reverse order.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    // A default-constructed QLocale takes the default in force at that moment. Members are
    // initialised before the constructor body runs, so this holds the old locale and not the new
    // one.
    QLocale m_saved;
};

} // namespace

TEST(NaturalSortKey, OrdersNamesNaturallyWithoutCase)
{
    // The expected value is exact: compare must return -1, 0 or 1, not just a sign. Equal values
    // with different zeros need care: "file01" comes before "file1", yet "0" comes before "00". In
    // the long cases 253 nines is one less than 1 followed by 253 zeros, which has 254 digits. The
    // two zeros in "n00" must not count towards that limit. With 301 digits on both sides the
    // letter after the number still decides.
    const struct {
        QString a;
        QString b;
        int expected;
    } cases[] = {
        {"file2", "file10", -1},
        {"apple", "Banana", -1},
        {"Apple", "banana", -1},
        {"README", "readme", 0},
        {"x9.txt", "x10.txt", -1},
        {"a1b2", "a1b10", -1},
        {"v1.9", "v1.10", -1},
        {"file", "file0", -1},
        {"file0", "file1", -1},
        {"file", "file.txt", -1},
        {"file.txt", "file1.txt", -1},
        {"1", "a", -1},
        {"Ä", "b", -1},
        // Leading zeros do not change the value; they only settle an otherwise equal pair.
        {"file007", "file8", -1},
        {"file01", "file1", -1},
        {"file01", "file2", -1},
        {"0", "00", -1},
        // Numbers far beyond 64 bits, up to the collator's 254 significant digits.
        {"n" + QString(40, '9'), "n1" + QString(40, '0'), -1},
        {"n" + QString(253, '9'), "n1" + QString(253, '0'), -1},
        {"n00" + QString(253, '9'), "n1" + QString(253, '0'), -1},
        {"n1" + QString(300, '0') + "a", "n1" + QString(300, '0') + "b", -1},
        // Accents count after the base letters.
        {"eclair", "éclair", -1},
        {"éclair", "fig", -1},
        {"Ärger", "Arzt", -1},
        {"STRASSE", "straße", -1},
        {"straße", "strasset", -1},
        // Digits of other scripts count by value.
        {QString::fromUtf8("file\u0663"), "file10", -1},
        {QString::fromUtf8("ｆｉｌｅ２"), "file10", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NaturalSortKey::compare(c.a, c.b), c.expected) << c.a.toStdString() << " vs " << c.b.toStdString();
        // Swapping the arguments must negate the result. A comparison that fails this gives the
        // sort no consistent order.
        EXPECT_EQ(NaturalSortKey::compare(c.b, c.a), -c.expected) << c.b.toStdString() << " vs " << c.a.toStdString();
    }
}

// Names collate by the user's locale: Swedish puts å, ä and ö after z, German sorts ä with a.
TEST(NaturalSortKey, FollowsTheCurrentLocale)
{
    // Both locales run in one process, so a collation kept from the first pass would give wrong
    // results in the second.
    const struct {
        QLocale locale;
        QStringList sorted;
    } cases[] = {
        {QLocale(QLocale::Swedish, QLocale::Sweden), {"Apple", "file2", "file10", "zebra", "äpple", "Öl"}},
        {QLocale(QLocale::German, QLocale::Germany), {"Apple", "äpple", "file2", "file10", "Öl", "zebra"}},
    };
    QList<FileItem> items;
    for (const char *name : {"zebra", "äpple", "file10", "Öl", "Apple", "file2"})
        items << file(QString::fromUtf8(name));
    // Long enough for the listing to be keyed on several threads.
    QList<FileItem> many;
    // Even numbers get "zebra" and odd ones "äpple". The lowest and highest names are therefore
    // zebra0 and zebra19998, äpple1 and äpple19999.
    for (int i = 0; i < 20000; ++i)
        many << file((i % 2 ? QStringLiteral("äpple") : QStringLiteral("zebra")) + QString::number(i));
    for (const auto &c : cases) {
        // Has to be in place before any name is compared, and lives until the end of this pass.
        const DefaultLocale locale(c.locale);
        FilterSortManager m(paneDescriptor, true);
        EXPECT_EQ(names(m.applyFiltersAndSort(items)), c.sorted) << c.locale.name().toStdString();
        // The expected sign is read from the sorted list. In Swedish "äpple" is at index 4 and
        // "zebra" at 3, giving 1; in German they are at 1 and 5, giving -1.
        EXPECT_EQ(NaturalSortKey::compare(QStringLiteral("äpple"), QStringLiteral("zebra")),
                  c.sorted.indexOf("äpple") < c.sorted.indexOf("zebra") ? -1 : 1);
        const QList<FileItem> sorted = m.applyFiltersAndSort(many);
        const bool swedish = c.locale.language() == QLocale::Swedish;
        // The ends of the list show which word sorts first. A thread that collated by another
        // locale would put its items at the wrong end.
        EXPECT_EQ(sorted.first().name, swedish ? "zebra0" : "äpple1") << c.locale.name().toStdString();
        EXPECT_EQ(sorted.last().name, swedish ? "äpple19999" : "zebra19998") << c.locale.name().toStdString();
    }
}

// Adds nothing to the base fixture and gives the TEST_F cases their suite name. The tests declared
// with TEST run without it.
class FilterSortManagerTest : public TempHomeTest
{
};

TEST_F(FilterSortManagerTest, StartsWithTheGivenShowHiddenFilterAndNoGrouping)
{
    // Each field differs from paneDescriptor, so a constructor that dropped an argument for a
    // usual default would be noticed.
    const SortDescriptor descriptor{SortCriterion::size, SortOrder::descending, false, SortCriterion::name};
    for (const bool showHidden : {true, false}) {
        const FilterSortManager m(descriptor, showHidden);
        EXPECT_EQ(m.activeFilters, QList<FileFilter>{FileFilter::showHidden(showHidden)});
        EXPECT_EQ(m.sortDescriptor.criterion, SortCriterion::size);
        EXPECT_EQ(m.sortDescriptor.order, SortOrder::descending);
        EXPECT_FALSE(m.sortDescriptor.foldersFirst);
        EXPECT_EQ(m.sortDescriptor.secondaryCriterion, SortCriterion::name);
        EXPECT_EQ(m.groupBy, GroupBy::none);
        EXPECT_FALSE(m.hasActiveFilters());
    }
}

TEST_F(FilterSortManagerTest, SetFilterKeepsOneFilterPerCaseAndOneTypeFilterPerKind)
{
    const FileFilter image = FileFilter::fileType(FileKind::image());
    const FileFilter video = FileFilter::fileType(FileKind::video());
    const FileFilter md = FileFilter::fileType(FileKind::other("md"));
    const FileFilter txt = FileFilter::fileType(FileKind::other("txt"));
    const FileFilter small = FileFilter::sizeRange(0, 10);
    const FileFilter large = FileFilter::sizeRange(100, 1000);
    // The names are easy to misread: `hidden` keeps hidden items in the listing, while `shown`
    // drops them.
    const FileFilter hidden = FileFilter::showHidden(true);
    const FileFilter shown = FileFilter::showHidden(false);
    const FileFilter dates = FileFilter::dateRange(t0, t0.addDays(1));
    const FileFilter search = FileFilter::searchText("a");

    // Type filters and the others follow different rules. Adding `large` to {small, image} removes
    // the old size range and appends the new one, giving {image, large}. Adding `image` where it
    // already stands leaves the list and its order alone. An equal filter of another case still
    // moves to the end, so {small, dates, search} plus `small` becomes {dates, search, small}.
    const struct {
        const char *what;
        QList<FileFilter> start;
        QList<FileFilter> added;
        QList<FileFilter> expected;
    } cases[] = {
        {"types for different kinds coexist", {shown}, {image, video}, {shown, image, video}},
        {"a second type filter of a kind changes nothing", {shown, image, video}, {image}, {shown, image, video}},
        {"other kinds compare by their text", {}, {md, txt, md}, {md, txt}},
        {"a later size range replaces the earlier one, at the end", {small, image}, {large}, {image, large}},
        {"the show-hidden filter is replaced, whatever its value", {shown, small}, {hidden}, {small, hidden}},
        {"an equal filter moves to the end", {small, dates, search}, {small}, {dates, search, small}},
        {"type filters leave other cases alone", {small, hidden}, {image}, {small, hidden, image}},
    };
    for (const auto &c : cases) {
        FilterSortManager m(paneDescriptor, false);
        // Assigned directly, not through setFilter, so that the starting order is exactly the one
        // written in the case.
        m.activeFilters = c.start;
        for (const FileFilter &filter : c.added)
            m.setFilter(filter);
        EXPECT_EQ(m.activeFilters, c.expected) << c.what;
    }
}

TEST_F(FilterSortManagerTest, ActiveFiltersAreAnyButShowHidden)
{
    // What counts is the case of a filter, not its effect. An empty search text makes the result
    // true although it lets every item pass.
    const struct {
        QList<FileFilter> filters;
        bool expected;
    } cases[] = {
        {{}, false},
        {{FileFilter::showHidden(true)}, false},
        {{FileFilter::showHidden(false)}, false},
        {{FileFilter::showHidden(false), FileFilter::searchText("")}, true},
        {{FileFilter::sizeRange(0, std::numeric_limits<qint64>::max())}, true},
        {{FileFilter::fileType(FileKind::image())}, true},
        {{FileFilter::dateRange(t0, t0)}, true},
    };
    for (const auto &c : cases) {
        FilterSortManager m(paneDescriptor, false);
        m.activeFilters = c.filters;
        EXPECT_EQ(m.hasActiveFilters(), c.expected) << c.filters.size();
    }
}

TEST_F(FilterSortManagerTest, FiltersCombineTypesByOrAndTheRestByAnd)
{
    const QDateTime start = t0;
    const QDateTime end = t0.addDays(10);
    // Created within the range but modified one second after its end. It must fall out of the date
    // case, which proves that the filter reads the modification date.
    FileItem insideCreatedOnly = file("c.txt", 5, end.addSecs(1), start.addDays(1));
    // Lies in a folder called "readme" while its own name does not contain the word. The search
    // must miss it, so matching against the path would fail the test.
    FileItem readmeFolderChild = file("notes.txt", 5);
    readmeFolderChild.setUrl(QUrl::fromLocalFile("/data/readme/notes.txt"));
    // Sizes and dates sit on and just beside the bounds. For 10 to 20, README.md (10) and
    // old-readme.txt (20) pass, while d.png (9) and e.png (21) do not. By date f.png lies on the
    // start and old-readme.txt on the end, and g.png is one second too early.
    const QList<FileItem> items{
        file("a.png", 5),          file("b.mov", 50),         file("c.mp3", 5),
        file(".hidden.png", 5),    file("README.md", 10),     file("old-readme.txt", 20, end),
        readmeFolderChild,         file("d.png", 9),          file("e.png", 21),
        file("f.png", 10, start),  file("g.png", 15, start.addSecs(-1)), insideCreatedOnly,
        folder("readme"),
    };

    // With no show-hidden filter at all, hidden items stay in, just as with showHidden(true).
    // Folders get no exemption: "readme" has size 0 and falls to the size range, and its kind
    // falls to the type filters.
    const struct {
        const char *what;
        QList<FileFilter> filters;
        QStringList expected; // sorted by name, folders first
    } cases[] = {
        {"nothing set", {}, {"readme", ".hidden.png", "a.png", "b.mov", "c.mp3", "c.txt", "d.png", "e.png", "f.png", "g.png", "notes.txt", "old-readme.txt", "README.md"}},
        {"hidden items dropped", {FileFilter::showHidden(false)}, {"readme", "a.png", "b.mov", "c.mp3", "c.txt", "d.png", "e.png", "f.png", "g.png", "notes.txt", "old-readme.txt", "README.md"}},
        {"types by OR", {FileFilter::fileType(FileKind::image()), FileFilter::fileType(FileKind::video()), FileFilter::showHidden(false)}, {"a.png", "b.mov", "d.png", "e.png", "f.png", "g.png"}},
        {"types and size by AND, bounds inclusive", {FileFilter::fileType(FileKind::image()), FileFilter::sizeRange(10, 20), FileFilter::showHidden(true)}, {"f.png", "g.png"}},
        {"size bounds inclusive", {FileFilter::sizeRange(10, 20)}, {"f.png", "g.png", "old-readme.txt", "README.md"}},
        {"modification dates, bounds inclusive", {FileFilter::dateRange(start, end), FileFilter::showHidden(false)}, {"readme", "a.png", "b.mov", "c.mp3", "d.png", "e.png", "f.png", "notes.txt", "old-readme.txt", "README.md"}},
        {"names only, without case", {FileFilter::searchText("ReadMe")}, {"readme", "old-readme.txt", "README.md"}},
        {"an empty search keeps everything", {FileFilter::searchText(""), FileFilter::showHidden(false)}, {"readme", "a.png", "b.mov", "c.mp3", "c.txt", "d.png", "e.png", "f.png", "g.png", "notes.txt", "old-readme.txt", "README.md"}},
        {"inverted bounds keep nothing", {FileFilter::sizeRange(20, 10)}, {}},
    };
    for (const auto &c : cases) {
        FilterSortManager m(paneDescriptor, false);
        m.activeFilters = c.filters;
        EXPECT_EQ(names(m.applyFiltersAndSort(items)), c.expected) << c.what;
    }
    // One filter at a time keeps the items' order.
    EXPECT_EQ(names(FilterSortManager::applyFilter(FileFilter::searchText("README"), items)),
              (QStringList{"README.md", "old-readme.txt", "readme"}));
}

TEST_F(FilterSortManagerTest, SortsByEachCriterionWithFoldersFirstAndSecondaryKeys)
{
    // Files of equal size are listed against their name order: File2.txt before Banana.mp3 at 100,
    // file10.txt before apple.png at 300. A sort that quietly fell back to names on a tie would
    // swap them. The dates also disagree: cherry.zip is the last file modified but the first
    // created.
    const QList<FileItem> items{
        file("file10.txt", 300, t0.addSecs(3), t0.addSecs(30)),
        folder("Beta"),
        file("File2.txt", 100, t0.addSecs(1), t0.addSecs(10)),
        file("apple.png", 300, t0.addSecs(2), t0.addSecs(20)),
        folder("alpha10"),
        file("Banana.mp3", 100, t0.addSecs(2), t0.addSecs(20)),
        folder("alpha9"),
        file("cherry.zip", 200, t0.addSecs(5), t0.addSecs(5)),
    };
    using C = SortCriterion;
    using O = SortOrder;
    // Descending is not the ascending list reversed. By size without a secondary key, File2.txt
    // stays before Banana.mp3 in both directions, because ties keep the listing order. A secondary
    // key does turn with the order, so under descending size alpha10 comes before alpha9. Folders
    // stay on top in both directions when foldersFirst is set.
    const struct {
        const char *what;
        SortDescriptor descriptor;
        QStringList expected;
    } cases[] = {
        {"name ascending", {C::name, O::ascending, true, {}},
         {"alpha9", "alpha10", "Beta", "apple.png", "Banana.mp3", "cherry.zip", "File2.txt", "file10.txt"}},
        {"name descending keeps folders first", {C::name, O::descending, true, {}},
         {"Beta", "alpha10", "alpha9", "file10.txt", "File2.txt", "cherry.zip", "Banana.mp3", "apple.png"}},
        {"folders mixed in", {C::name, O::ascending, false, {}},
         {"alpha9", "alpha10", "apple.png", "Banana.mp3", "Beta", "cherry.zip", "File2.txt", "file10.txt"}},
        {"equal sizes keep the listing order", {C::size, O::ascending, false, {}},
         {"Beta", "alpha10", "alpha9", "File2.txt", "Banana.mp3", "cherry.zip", "file10.txt", "apple.png"}},
        {"equal sizes keep the listing order, descending", {C::size, O::descending, false, {}},
         {"file10.txt", "apple.png", "cherry.zip", "File2.txt", "Banana.mp3", "Beta", "alpha10", "alpha9"}},
        {"secondary name on ties", {C::size, O::ascending, true, C::name},
         {"alpha9", "alpha10", "Beta", "Banana.mp3", "File2.txt", "cherry.zip", "apple.png", "file10.txt"}},
        {"secondary name follows the order", {C::size, O::descending, true, C::name},
         {"Beta", "alpha10", "alpha9", "file10.txt", "apple.png", "cherry.zip", "File2.txt", "Banana.mp3"}},
        {"modification date", {C::dateModified, O::ascending, true, C::name},
         {"alpha9", "alpha10", "Beta", "File2.txt", "apple.png", "Banana.mp3", "file10.txt", "cherry.zip"}},
        {"creation date", {C::dateCreated, O::descending, true, {}},
         {"Beta", "alpha10", "alpha9", "file10.txt", "apple.png", "Banana.mp3", "File2.txt", "cherry.zip"}},
        {"date added is the creation date", {C::dateAdded, O::descending, true, {}},
         {"Beta", "alpha10", "alpha9", "file10.txt", "apple.png", "Banana.mp3", "File2.txt", "cherry.zip"}},
        {"kind", {C::kind, O::ascending, false, C::name},
         {"cherry.zip", "Banana.mp3", "File2.txt", "file10.txt", "alpha9", "alpha10", "Beta", "apple.png"}},
    };
    for (const auto &c : cases) {
        // This manager drops hidden items, but none of the items here are hidden, so the
        // unfiltered reference sort below can expect the same names.
        FilterSortManager m(c.descriptor, false);
        const QList<FileItem> sorted = m.applyFiltersAndSort(items);
        EXPECT_EQ(names(sorted), c.expected) << c.what;
        // Ties isOrderedBefore to the listing sort. If a rule changes in one and not the other,
        // one of these two checks fails.
        EXPECT_EQ(names(referenceSort(m, items)), c.expected) << c.what;
    }
}

TEST_F(FilterSortManagerTest, NamesEqualButForCaseKeepTheListingOrderInBothOrders)
{
    // The three spellings compare as equal, and "a" and "b" between them force real moves. Getting
    // descending by reversing the ascending result would give "report", "REPORT", "Report" and
    // fail.
    const QList<FileItem> items{file("b"), file("Report"), file("a"), file("REPORT"), file("report")};
    for (const SortOrder order : {SortOrder::ascending, SortOrder::descending}) {
        const QStringList sorted = names(manager(SortCriterion::name, order).applyFiltersAndSort(items));
        // Matching without case keeps the three spellings and drops "a" and "b", whose places do
        // depend on the order.
        const QStringList reports = sorted.filter("report", Qt::CaseInsensitive);
        EXPECT_EQ(reports, (QStringList{"Report", "REPORT", "report"}));
    }
}

TEST_F(FilterSortManagerTest, KindNamesSortAlphabeticallyWithOtherKindsByTheirText)
{
    // Each name abbreviates its kind, so the expected list reads as the order of the kinds. The
    // item "f" has the folder kind without being marked as a directory, so it is placed by its
    // kind. "Spreadsheet" is sorted by its own text, between image and video.
    const QList<FileItem> items{
        withKind(file("v"), FileKind::video()),       withKind(file("s"), FileKind::other("Spreadsheet")),
        withKind(file("i"), FileKind::image()),       withKind(file("f"), FileKind::folder()),
        withKind(file("d"), FileKind::document()),    withKind(file("au"), FileKind::audio()),
        withKind(file("ar"), FileKind::archive()),    withKind(file("ap"), FileKind::application()),
    };
    const QStringList expected{"ap", "ar", "au", "d", "f", "i", "s", "v"};
    EXPECT_EQ(names(manager(SortCriterion::kind, SortOrder::ascending, false).applyFiltersAndSort(items)), expected);

    // Names run in descending order, which alone would put "v" first. Each group holds one item,
    // so getting the same ascending list shows that the groups ignore the sort order.
    FilterSortManager grouped = manager(SortCriterion::name, SortOrder::descending, false);
    grouped.groupBy = GroupBy::kind;
    EXPECT_EQ(names(grouped.applyFiltersAndSort(items)), expected);
    EXPECT_EQ(FilterSortManager::kindName(FileKind::other("md")), "md");
    EXPECT_EQ(FilterSortManager::kindName(FileKind::application()), "Application");
}

// Has its own suite name because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(FilterSortManagerBands, SizeBandsStartAtTheirLowerBounds)
{
    // Each bound is tested from both sides: the bands start at 1024, 1024², 100 × 1024² and 1024³.
    // A negative size lands in the last band, not in the first.
    const struct {
        qint64 size;
        int index;
    } cases[] = {
        {0, 0},           {1023, 0},           {1024, 1},          {1048575, 1},
        {1048576, 2},     {104857599, 2},      {104857600, 3},     {1073741823, 3},
        {1073741824, 4},  {std::numeric_limits<qint64>::max(), 4}, {-1, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FilterSortManager::sizeGroupIndex(c.size), c.index) << c.size;
}

TEST(FilterSortManagerBands, DateBandsFollowTheLocalCalendarAndTheFirstDayOfTheWeek)
{
    // Gives local times in 2024, at noon unless told otherwise, because the bands are cut at local
    // midnights.
    const auto at = [](int month, int day, int hour = 12, int minute = 0) {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute));
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates); // weeks start on Sunday
    const QLocale de(QLocale::German, QLocale::Germany); // weeks start on Monday
    // The bands are 0 for today, 1 for yesterday, 2 for this week, 3 for this month and 4 for the
    // rest, and the first that fits wins. So 11 May seen from Sunday 12 May is yesterday although
    // its week is over, and 28 April seen from 3 May is this week although its month is over.
    // Dates after today go to band 2 however far off, and a missing date goes to band 4.
    const struct {
        const char *what;
        QLocale locale;
        QDateTime now;
        QDateTime date;
        int index;
    } cases[] = {
        // Wednesday 15 May 2024.
        {"now", us, at(5, 15), at(5, 15), 0},
        {"start of today", us, at(5, 15), at(5, 15, 0, 0), 0},
        {"end of today", us, at(5, 15), QDateTime(QDate(2024, 5, 15), QTime(23, 59, 59, 999)), 0},
        {"later than today", us, at(5, 15), at(5, 16, 0, 0), 2},
        {"much later", us, at(5, 15), at(9, 1), 2},
        {"end of yesterday", us, at(5, 15), QDateTime(QDate(2024, 5, 14), QTime(23, 59, 59, 999)), 1},
        {"start of yesterday", us, at(5, 15), at(5, 14, 0, 0), 1},
        {"day before yesterday", us, at(5, 15), at(5, 13, 23, 0), 2},
        {"start of a Sunday week", us, at(5, 15), at(5, 12, 0, 0), 2},
        {"before a Sunday week", us, at(5, 15), at(5, 11, 23, 59), 3},
        {"Sunday before a Monday week", de, at(5, 15), at(5, 12, 12), 3},
        {"start of a Monday week", de, at(5, 15), at(5, 13, 0, 0), 2},
        {"start of the month", us, at(5, 15), at(5, 1, 0, 0), 3},
        {"before the month", us, at(5, 15), at(4, 30, 23, 59), 4},
        {"last year", us, at(5, 15), at(1, 1).addYears(-1), 4},
        {"no date", us, at(5, 15), QDateTime(), 4},
        // Sunday 12 May: yesterday lies in the previous week.
        {"yesterday in the previous week", us, at(5, 12), at(5, 11, 1), 1},
        {"the week's start is today", us, at(5, 12), at(5, 10), 3},
        // Friday 3 May: the week began in April.
        {"this week but last month", us, at(5, 3), at(4, 28, 12), 2},
        {"last month before this week", us, at(5, 3), at(4, 27, 12), 4},
    };
    for (const auto &c : cases) {
        // dateGroupIndex takes no locale argument, so the first day of the week comes from the
        // default set here. Seen from 15 May, the 12th is in band 2 with a Sunday start and in
        // band 3 with a Monday start.
        const DefaultLocale locale(c.locale);
        EXPECT_EQ(FilterSortManager::dateGroupIndex(c.date, c.now), c.index) << c.what;
    }
}

TEST_F(FilterSortManagerTest, GroupingOrdersGroupsFirstWhateverTheSortOrder)
{
    // By band: b, d and h (size 0) in 0, a and f in 1, c in 2, g in 3 and e in 4.
    const QList<FileItem> sized{
        file("a", 2048), file("b", 10), file("c", 1048576), file("d", 1000), file("e", 1073741824),
        file("f", 500000), file("g", 1073741823), folder("h"),
    };
    // Descending applies within a band only. Band 0 gives d (1000), b (10), h (0) and band 1 gives
    // f, a, yet the smallest band still comes first and the largest file last.
    FilterSortManager bySize = manager(SortCriterion::size, SortOrder::descending, false);
    bySize.groupBy = GroupBy::size;
    EXPECT_EQ(names(bySize.applyFiltersAndSort(sized)), (QStringList{"d", "b", "h", "f", "a", "c", "g", "e"}));
    // Folders first outranks grouping: h moves ahead of everything, not just to the top of its
    // band.
    bySize.sortDescriptor.foldersFirst = true;
    EXPECT_EQ(names(bySize.applyFiltersAndSort(sized)), (QStringList{"h", "d", "b", "f", "a", "c", "g", "e"}));

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime old = now.addDays(-400);
    // The creation dates are the reverse of the modification dates: the "old" files were created
    // now and the "today" files 400 days ago. Grouping by the wrong date therefore swaps the two
    // halves.
    const QList<FileItem> dated{
        file("old2", 0, old.addSecs(2), now), file("today2", 0, now, old), file("old1", 0, old.addSecs(1), now),
        file("today1", 0, now.addMSecs(-1), old),
    };
    FilterSortManager byDate = manager(SortCriterion::dateModified);
    byDate.groupBy = GroupBy::modified;
    EXPECT_EQ(names(byDate.applyFiltersAndSort(dated)), (QStringList{"today1", "today2", "old1", "old2"}));
    // Swaps the files inside each group, while the group of today stays ahead of the older one.
    byDate.sortDescriptor.order = SortOrder::descending;
    EXPECT_EQ(names(byDate.applyFiltersAndSort(dated)), (QStringList{"today2", "today1", "old2", "old1"}));

    // Creation and addition group alike, by the creation date.
    for (const GroupBy groupBy : {GroupBy::created, GroupBy::added}) {
        byDate.groupBy = groupBy;
        // The group comes from the creation date but the order within it from the modification
        // date, still descending. That is why old2 leads old1 and today2 leads today1.
        EXPECT_EQ(names(byDate.applyFiltersAndSort(dated)), (QStringList{"old2", "old1", "today2", "today1"}));
        EXPECT_EQ(byDate.compareGroups(dated[0], dated[1]), -1);
        EXPECT_EQ(byDate.compareGroups(dated[1], dated[0]), 1);
        EXPECT_EQ(byDate.compareGroups(dated[0], dated[2]), 0);
    }
    // Without grouping any two items count as one group, so the sort keys alone decide.
    byDate.groupBy = GroupBy::none;
    EXPECT_EQ(byDate.compareGroups(dated[0], dated[1]), 0);
}

// Long listings take the multi-threaded path; it must give exactly the order of one
// sequential stable sort, ties and all.
// A long listing with many ties: names that collate alike, equal sizes, dates and kinds.
QList<FileItem> longListing()
{
    const QStringList stems{"Report", "report", "IMG_", "file", "Ärger", "notes ", "a", "b.c", "x-"};
    const QStringList extensions{"txt", "png", "md", "", "zip", "mov"};
    QList<FileItem> items;
    // Each name is built from remainders of i, so the listing is jumbled but the same on each run.
    // For i = 5 the stem is "notes ", the number 39595 % 97 = 19, the suffix "02" and the
    // extension "png", which gives "notes 1902.png" with size 155 and a date of t0 plus 5 seconds.
    for (int i = 0; i < 24000; ++i) {
        QString name = stems[i % stems.size()] + QString::number((i * 7919) % 97);
        if (i % 5 == 0)
            name += QStringLiteral("0") + QString::number(i % 3);
        const QString extension = extensions[(i / 3) % extensions.size()];
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
        // Sizes repeat every 4000 items and dates every 13, and the folders all share size 0 and
        // t0. That leaves many ties for stability to settle.
        FileItem item = i % 11 == 0 ? folder(name) : file(name, (i * 31) % 4000, t0.addSecs(i % 13));
        // The index in the path gives items with the same name different URLs.
        item.setUrl(QUrl::fromLocalFile(QStringLiteral("/data/%1/").arg(i) + name));
        // Replaces what file() took from the name, so that hidden items, folders among them, are
        // spread through the whole listing.
        item.isHidden = i % 17 == 0;
        items << item;
    }
    return items;
}

TEST_F(FilterSortManagerTest, LongListingsSortLikeOneStableSort)
{
    const QList<FileItem> items = longListing();

    using C = SortCriterion;
    // The cases cover both orders, folders first or mixed, with and without a secondary key,
    // grouped and not, and hidden items kept or dropped.
    const struct {
        SortDescriptor descriptor;
        GroupBy groupBy;
        bool showHidden;
    } cases[] = {
        {{C::name, SortOrder::ascending, true, {}}, GroupBy::none, false},
        {{C::name, SortOrder::descending, true, {}}, GroupBy::none, true},
        {{C::size, SortOrder::descending, false, C::name}, GroupBy::size, true},
        {{C::kind, SortOrder::ascending, true, C::dateModified}, GroupBy::none, false},
        {{C::dateModified, SortOrder::ascending, false, {}}, GroupBy::kind, true},
    };
    for (const auto &c : cases) {
        FilterSortManager m(c.descriptor, false);
        m.groupBy = c.groupBy;
        m.activeFilters = {FileFilter::showHidden(c.showHidden)};
        // QList shares its data implicitly, so when two lists return the same constData() they
        // hold one buffer. The last check in this loop relies on that.
        const QList<FileItem> sorted = m.applyFiltersAndSort(items);
        // Filtering keeps the items' order, so the reference sort starts from the same sequence of
        // ties as the manager does.
        const QList<FileItem> expected = referenceSort(m, FilterSortManager::applyFilter(m.activeFilters[0], items));
        // Stops the test on a length mismatch, where comparing the contents would add nothing.
        ASSERT_EQ(sorted.size(), expected.size());
        EXPECT_TRUE(sorted == expected) << toText(c.descriptor.criterion).toStdString();
        // The shown items given again (as they come back with their Git status): that very
        // list, not a copy of a large folder.
        EXPECT_EQ(m.applyFiltersAndSort(sorted).constData(), sorted.constData());
    }
}

// A listing held in two parts (what a pane shows and what its filters leave out) sorts as the
// two parts one after the other would, and what does not pass comes out in its order. Given
// back as they came out (with new values, say), the parts are shared, not copied.
TEST_F(FilterSortManagerTest, AListingInTwoPartsSortsAsOneAndKeepsWhatIsLeftOut)
{
    const QList<FileItem> items = longListing();
    using C = SortCriterion;
    // The splits include the edges: 0 leaves the first part empty, 24000 the second, and 23990
    // puts ten items in the second.
    const struct {
        SortDescriptor descriptor;
        GroupBy groupBy;
        bool showHidden;
        qsizetype split;
    } cases[] = {
        {{C::name, SortOrder::ascending, true, {}}, GroupBy::none, false, 16000},
        {{C::size, SortOrder::descending, false, C::name}, GroupBy::size, false, 0},
        {{C::kind, SortOrder::ascending, true, C::dateModified}, GroupBy::kind, true, 23990},
        {{C::dateModified, SortOrder::ascending, false, {}}, GroupBy::none, false, 24000},
    };
    for (const auto &c : cases) {
        const std::string what = toText(c.descriptor.criterion).toStdString() + " split at " + std::to_string(c.split);
        FilterSortManager m(c.descriptor, false);
        m.groupBy = c.groupBy;
        m.activeFilters = {FileFilter::showHidden(c.showHidden)};
        const QList<FileItem> first = items.mid(0, c.split);
        const QList<FileItem> second = items.mid(c.split);
        QList<FileItem> leftOut;
        const QList<FileItem> sorted = m.applyFiltersAndSort(first, second, &leftOut);
        // The two parts joined are `items` again, so the results must match down to the ties:
        // among equals, those of the first part come before those of the second.
        EXPECT_TRUE(sorted == m.applyFiltersAndSort(items)) << what;
        // Built by walking the whole listing, so the left-out items must come in listing order
        // across both parts, unsorted.
        QList<FileItem> expectedLeftOut;
        for (const FileItem &item : items)
            if (!m.activeFilters[0].passes(item))
                expectedLeftOut.append(item);
        EXPECT_TRUE(leftOut == expectedLeftOut) << what;

        QList<FileItem> leftOutAgain;
        // Everything in the first part passes and is in order, and nothing in the second passes.
        // Neither list needs a change, so both must come back as the same buffers.
        const QList<FileItem> again = m.applyFiltersAndSort(sorted, leftOut, &leftOutAgain);
        EXPECT_EQ(again.constData(), sorted.constData()) << what;
        EXPECT_EQ(leftOutAgain.constData(), leftOut.constData()) << what;
        // Sorted the other way, the shown items are new but what is left out is still that list.
        FilterSortManager reversed = m;
        // Flipping the order changes what is shown but not which items pass.
        reversed.sortDescriptor.order = c.descriptor.order == SortOrder::ascending ? SortOrder::descending : SortOrder::ascending;
        QList<FileItem> leftOutReversed;
        const QList<FileItem> other = reversed.applyFiltersAndSort(sorted, leftOut, &leftOutReversed);
        EXPECT_EQ(other.size(), sorted.size()) << what;
        // In the case that shows hidden items nothing is left out, so there is no list whose
        // identity could be checked.
        if (!leftOut.isEmpty()) {
            EXPECT_EQ(leftOutReversed.constData(), leftOut.constData()) << what;
        }
    }

    // Everything passes: nothing is left out, and a part that is left out whole comes back as it was.
    FilterSortManager all = manager(SortCriterion::name);
    // Starts with an item in it, so that finding it empty afterwards proves the call replaces the
    // old contents and does not append to them.
    QList<FileItem> none{file("x")};
    // Items 0 and 17 are hidden, but manager() sets showHidden(true), so all 20 pass.
    EXPECT_EQ(all.applyFiltersAndSort(items.mid(0, 10), items.mid(10, 10), &none).size(), 20);
    EXPECT_TRUE(none.isEmpty());
    FilterSortManager visible(paneDescriptor, false);
    const QList<FileItem> dotted{file(".a"), file(".b")};
    QList<FileItem> out;
    // The first part arrives unsorted and has to be reordered. The second fails the filter as a
    // whole and must still be handed back as its own buffer.
    const QList<FileItem> shown = visible.applyFiltersAndSort({file("b"), file("a")}, dotted, &out);
    EXPECT_EQ(names(shown), (QStringList{"a", "b"}));
    EXPECT_EQ(out.constData(), dotted.constData());
}
