/*
 * Checks the logic behind the pane's list without showing a window: the diff between two listings,
 * the item model that applies it, the parts of the path bar and the texts for file kinds. Listings
 * are made in memory from names. A diff is judged by playing it back, either on a plain list or
 * through the model's signals, and the outcome must equal the new listing. Random listings come
 * from generators with fixed seeds, so a failing round comes back on the next run.
 */
#include "panes/PaneCellText.h"
#include "panes/PaneItemModel.h"
#include "filesystem/PaneListDiff.h"
#include "panes/PathBarComponents.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The URL is built from the name, so items with the same name have the same URL, and the file need
// not exist on disk.
FileItem item(const QString &name, qint64 size = 0)
{
    FileItem result;
    result.name = name;
    result.setUrl(QUrl::fromLocalFile(QStringLiteral("/folder/") + name));
    result.size = size;
    return result;
}

// Sizes stay 0, so listings made this way differ only in which names they hold and in what order.
QList<FileItem> items(const QStringList &names)
{
    QList<FileItem> result;
    for (const QString &name : names)
        result.append(item(name));
    return result;
}

// Plays the diff's edits on `before` the way the item model does and returns the rows it ends with.
QList<FileItem> play(const PaneListDiff &diff, QList<FileItem> before, const QList<FileItem> &after)
{
    // Starts above any row so that the first range passes. Removals are numbered by the old
    // listing, which works only from the bottom up: to drop rows 1 and 3 of a, b, c, d, row 3 goes
    // first and b is still row 1.
    int lastRemoved = INT_MAX;
    for (const PaneListDiff::Range &range : diff.removals) {
        EXPECT_LT(range.first + range.count - 1, lastRemoved) << "removals must go from the bottom up";
        lastRemoved = range.first;
        before.remove(range.first, range.count);
    }
    // Insertions are numbered by the new listing. Going from the top down, the rows above a range
    // are already final, so its first row is the right place to insert.
    int lastInserted = -1;
    for (const PaneListDiff::Range &range : diff.insertions) {
        EXPECT_GT(range.first, lastInserted) << "insertions must go from the top down";
        lastInserted = range.first + range.count - 1;
        for (int row = range.first; row < range.first + range.count; ++row)
            before.insert(row, after[row]);
    }
    // Changed rows are numbered by the new listing too, so they can be applied only once the rows
    // match it in number and place.
    EXPECT_EQ(before.size(), after.size());
    for (const PaneListDiff::Range &range : diff.changes) {
        for (int row = range.first; row < range.first + range.count; ++row)
            before[row] = after[row];
    }
    return before;
}

QStringList namesOf(const QList<FileItem> &list)
{
    QStringList names;
    for (const FileItem &entry : list)
        names.append(entry.name);
    return names;
}

// A range is a first row and a count. There is no edit for a move or a rename; both become a
// removal and an insertion. Moving a to the end of a, b, c, d removes row 0, which leaves b, c, d,
// and then inserts a at row 3.
TEST(PaneListDiffTest, smallChangesBecomeRowEdits)
{
    struct Case {
        const char *what;
        QStringList before;
        QStringList after;
        QList<PaneListDiff::Range> removals;
        QList<PaneListDiff::Range> insertions;
    };
    const Case cases[] = {
        {"one file created", {"a", "c", "d"}, {"a", "b", "c", "d"}, {}, {{1, 1}}},
        {"one file deleted", {"a", "b", "c"}, {"a", "c"}, {{1, 1}}, {}},
        {"renamed in place", {"a", "b", "c"}, {"a", "b2", "c"}, {{1, 1}}, {{1, 1}}},
        {"moved to the end", {"a", "b", "c", "d"}, {"b", "c", "d", "a"}, {{0, 1}}, {{3, 1}}},
        {"nothing changed", {"a", "b"}, {"a", "b"}, {}, {}},
        {"from empty", {}, {"a", "b"}, {}, {{0, 2}}},
        {"to empty", {"a", "b", "c"}, {}, {{0, 3}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PaneListDiff diff = PaneListDiff::compute(items(c.before), items(c.after));
        EXPECT_FALSE(diff.reset);
        EXPECT_EQ(diff.removals, c.removals);
        EXPECT_EQ(diff.insertions, c.insertions);
        // The expected ranges were written by hand, so they are also played back to show that they
        // lead to the new listing.
        EXPECT_EQ(namesOf(play(diff, items(c.before), items(c.after))), c.after);
    }
}

TEST(PaneListDiffTest, changedValuesAreReportedOnTheirNewRows)
{
    QList<FileItem> before = {item("a", 1), item("b", 2), item("c", 3)};
    // b grows from 2 to 20 and slides from row 1 to row 2 because of the new first row. The change
    // must name row 2; a and c moved as well but kept their values, so they are not reported.
    QList<FileItem> after = {item("new", 0), item("a", 1), item("b", 20), item("c", 3)};
    const PaneListDiff diff = PaneListDiff::compute(before, after);
    EXPECT_EQ(diff.changes, (QList<PaneListDiff::Range>{{2, 1}}));
    EXPECT_EQ(play(diff, before, after), after);
}

TEST(PaneListDiffTest, randomListingsAlwaysLeadToTheNewOneOrAReset)
{
    // The fixed seed makes the 300 rounds the same on each run, so the round number in a failure
    // message is enough to find the case again.
    QRandomGenerator random(20240501);
    for (int round = 0; round < 300; ++round) {
        QList<FileItem> before;
        const int count = int(random.bounded(60));
        for (int i = 0; i < count; ++i)
            before.append(item(QStringLiteral("f%1").arg(i), random.bounded(3)));
        QList<FileItem> after;
        for (const FileItem &entry : before) {
            // About one item in five disappears, and about one in six of those kept gets another
            // size, so removals and value changes meet in the same diff.
            if (random.bounded(5) == 0)
                continue;
            FileItem kept = entry;
            if (random.bounded(6) == 0)
                kept.size += 1;
            after.append(kept);
        }
        for (int i = 0; i < int(random.bounded(6)); ++i)
            after.insert(int(random.bounded(after.size() + 1)), item(QStringLiteral("n%1_%2").arg(round).arg(i)));
        // Swapping the ends makes a change of order, which dropping and adding items alone would
        // not give. The size check keeps the swap off an empty list.
        if (random.bounded(4) == 0 && after.size() > 1)
            std::swap(after[0], after[after.size() - 1]);

        const PaneListDiff diff = PaneListDiff::compute(before, after);
        // A reset tells the views to read everything anew, so there are no edits to play and the
        // round is left out.
        if (diff.reset)
            continue;
        EXPECT_EQ(play(diff, before, after), after) << "round " << round;
    }
}

// Dropping each odd row of 400 leaves 200 separate one-row removals with no two next to each
// other, so they cannot be joined into ranges. Such a diff has to give up and ask for a reset.
TEST(PaneListDiffTest, scatteredEditsMakeAReset)
{
    QList<FileItem> before;
    QList<FileItem> after;
    for (int i = 0; i < 400; ++i) {
        before.append(item(QStringLiteral("f%1").arg(i)));
        if (i % 2 == 0)
            after.append(before.last());
    }
    EXPECT_TRUE(PaneListDiff::compute(before, after).reset);
}

// Views follow the model by its signals alone: at every step the rows they were told about must
// be the rows the model reads back, and the end is the new listing.
TEST(PaneItemModelTest, rowEditsKeepTheViewsPictureRightAtEveryStep)
{
    QRandomGenerator random(77);
    for (int round = 0; round < 60; ++round) {
        QList<FileItem> before;
        for (int i = 0; i < int(random.bounded(40)); ++i)
            before.append(item(QStringLiteral("f%1").arg(i)));
        QList<FileItem> after;
        for (const FileItem &entry : before) {
            if (random.bounded(4) != 0)
                after.append(entry);
        }
        for (int i = 0; i < int(random.bounded(5)); ++i)
            after.insert(int(random.bounded(after.size() + 1)), item(QStringLiteral("new%1").arg(i)));
        if (after.size() > 2 && random.bounded(3) == 0)
            std::swap(after[0], after[after.size() - 1]);

        PaneItemModel model;
        // Filled before the signals are connected, so the picture the views start with is written
        // by hand below and does not come from the reset handler.
        model.resetItems(before);
        QList<QUrl> seen;
        for (const FileItem &entry : before)
            seen.append(entry.url());
        auto rowsNow = [&] {
            QList<QUrl> urls;
            for (int row = 0; row < model.rowCount(); ++row)
                urls.append(model.index(row, 0).data(PaneItemModel::UrlRole).toUrl());
            return urls;
        };
        // The connections end with this object. It is declared after the model and the list of
        // seen URLs, so it goes first and no handler can run on variables that are gone.
        QObject context;
        // rowsRemoved comes after the model has dropped the rows, so the model must already read
        // back the shortened list. Both ends are included: 2 to 4 means three rows.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context, [&](const QModelIndex &, int first, int last) {
            seen.remove(first, last - first + 1);
            EXPECT_EQ(rowsNow(), seen);
        });
        // Taking the rows in ascending order puts each one at its final place. value() gives an
        // empty URL for a row outside the list, so a wrong range fails the comparison and does not
        // crash the test.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context, [&](const QModelIndex &, int first, int last) {
            const QList<QUrl> now = rowsNow();
            for (int row = first; row <= last; ++row)
                seen.insert(row, now.value(row));
            EXPECT_EQ(now, seen);
        });
        // On a reset the picture is simply read anew, as a view would do. For such rounds the
        // comparison of the model's rows with the expected ones is what counts.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [&] { seen = rowsNow(); });

        // Looked up once before the edit, so a lookup table left from the old rows would show.
        for (int row = 0; row < int(before.size()); ++row)
            EXPECT_EQ(model.rowOf(before[row].url()), row);
        // The diff holds only row numbers, so the new listing goes along to supply the items
        // themselves.
        model.applyDiff(PaneListDiff::compute(before, after), after);
        QList<QUrl> expected;
        for (const FileItem &entry : after)
            expected.append(entry.url());
        EXPECT_EQ(seen, expected) << "round " << round;
        EXPECT_EQ(rowsNow(), expected) << "round " << round;
        // For an item that is gone, indexOf() gives -1, which is also what rowOf() must answer.
        for (const FileItem &entry : before) {
            EXPECT_EQ(model.rowOf(entry.url()), int(expected.indexOf(entry.url()))) << "round " << round;
        }
        for (int row = 0; row < int(after.size()); ++row)
            EXPECT_EQ(model.rowOf(after[row].url()), row) << "round " << round;
    }
}

// Every cell that shows something else after an edit is announced with the role that changed,
// so the views draw it again; a row whose Git mark alone changed announces only its icon.
TEST(PaneItemModelTest, changedCellsAreAnnouncedAndMarksAloneOnlyRedrawTheIcon)
{
    // One icon is kept per kind because icons are compared below by their cache key. An icon built
    // anew for each call would have a new key and look like a change where there was none.
    QMap<int, QIcon> badges;
    auto badgeFor = [&](GitFileStatus::Kind kind) {
        if (!badges.contains(int(kind))) {
            QPixmap picture(16, 16);
            picture.fill(QColor::fromHsv(int(kind) * 30, 200, 200));
            badges.insert(int(kind), QIcon(picture));
        }
        return badges.value(int(kind));
    };
    using K = GitFileStatus::Kind;
    const K kinds[] = {K::Unmodified, K::Modified, K::Added, K::Untracked};
    QRandomGenerator random(56);
    for (int round = 0; round < 80; ++round) {
        QList<FileItem> before;
        for (int i = 0; i < int(random.bounded(30)); ++i) {
            FileItem entry = item(QStringLiteral("f%1").arg(i), i);
            if (random.bounded(2))
                entry.gitStatus = GitFileStatus(kinds[random.bounded(4)]);
            before.append(entry);
        }
        QList<FileItem> after;
        int marksOnly = 0;
        for (FileItem entry : before) {
            if (random.bounded(6) == 0)
                continue;
            // 0 leaves the row alone, 1 draws a new mark, 2 changes the size and 3 does both.
            const quint32 change = random.bounded(4);
            const std::optional<GitFileStatus> formerMark = entry.gitStatus;
            if (change == 1 || change == 3)
                entry.gitStatus = GitFileStatus(kinds[random.bounded(4)]);
            if (change == 2 || change == 3)
                entry.size += 1000;
            // A newly drawn mark can equal the old one, and then nothing has changed. Counting
            // such a row would make the limit on announced cells too low.
            if (change == 1 && entry.gitStatus != formerMark)
                ++marksOnly;
            after.append(entry);
        }
        for (int i = 0; i < int(random.bounded(4)); ++i)
            after.insert(int(random.bounded(after.size() + 1)), item(QStringLiteral("new%1").arg(i)));

        PaneItemModel model;
        model.setIconDecorator([&](const FileItem &entry) -> std::optional<QIcon> {
            return entry.gitStatus ? std::optional<QIcon>(badgeFor(entry.gitStatus->kind())) : std::nullopt;
        });
        model.resetItems(before);
        // The order of the three values matters: the comparison below turns position 0, 1 or 2
        // back into the display, decoration or foreground role.
        auto look = [&](int row, int column) {
            const QModelIndex cell = model.index(row, column);
            return QVariantList{cell.data(Qt::DisplayRole),
                                cell.data(Qt::DecorationRole).value<QIcon>().cacheKey(),
                                cell.data(Qt::ForegroundRole)};
        };
        // Keyed by URL and not by row, since the edit may move a row, and its old look has to be
        // found again from its new place.
        QHash<QUrl, QList<QVariantList>> looks;
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < PaneItemModel::ColumnCount; ++column)
                looks[before[row].url()].append(look(row, column));
        }
        struct Announced {
            QModelIndex topLeft, bottomRight;
            QList<int> roles;
        };
        QList<Announced> announced;
        QObject context;
        // The recorded positions are compared with the rows as they are at the end, so the model
        // has to announce changed values after its removals and insertions.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                         [&](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             announced.append({topLeft, bottomRight, roles});
                         });
        model.applyDiff(PaneListDiff::compute(before, after), after);

        int announcedCells = 0;
        // Both corners belong to the range, hence the + 1: rows 2 to 3 with columns 0 to 3 are 2 *
        // 4 = 8 cells.
        for (const Announced &range : announced)
            announcedCells += (range.bottomRight.row() - range.topLeft.row() + 1)
                              * (range.bottomRight.column() - range.topLeft.column() + 1);
        for (int row = 0; row < model.rowCount(); ++row) {
            const auto former = looks.constFind(after[row].url());
            if (former == looks.constEnd())
                continue; // inserted: drawn as a new row
            for (int column = 0; column < PaneItemModel::ColumnCount; ++column) {
                const QVariantList now = look(row, column);
                for (int part = 0; part < now.size(); ++part) {
                    if (now[part] == former->at(column)[part])
                        continue;
                    const int role = part == 0 ? Qt::DisplayRole : part == 1 ? Qt::DecorationRole : Qt::ForegroundRole;
                    // An empty list of roles means in Qt that every role may have changed, so it
                    // covers whichever one differs.
                    const bool covered = std::any_of(announced.begin(), announced.end(), [&](const Announced &range) {
                        return range.topLeft.row() <= row && row <= range.bottomRight.row()
                               && range.topLeft.column() <= column && column <= range.bottomRight.column()
                               && (range.roles.isEmpty() || range.roles.contains(role));
                    });
                    EXPECT_TRUE(covered) << "round " << round << " row " << row << " column " << column << " role " << role;
                }
            }
        }
        // Rows whose marks alone changed add one cell each, the others four.
        int changedRows = 0;
        for (const PaneListDiff::Range &range : PaneListDiff::compute(before, after).changes)
            changedRows += range.count;
        // The loop above finds announcements that are missing, this limit those that are too many.
        // With 5 changed rows, 2 of them by their mark alone, at most 4 * 3 + 2 = 14 cells may be
        // announced.
        if (!PaneListDiff::compute(before, after).reset) {
            EXPECT_LE(announcedCells, 4 * (changedRows - marksOnly) + marksOnly) << "round " << round;
        }
    }
}

// An item shown twice (search results may hold one file under two names of one folder) is
// found at its first row; a URL not shown at no row.
TEST(PaneItemModelTest, aURLIsFoundAtTheFirstRowShowingIt)
{
    QList<FileItem> items;
    for (int i = 0; i < 3000; ++i)
        items.append(item(QStringLiteral("f%1").arg(i)));
    // f2500 now stands at row 10 and, pushed down by one, at row 2501. Both rows have the same
    // URL, and the lookup must give 10.
    items.insert(10, items[2500]);
    PaneItemModel model;
    model.resetItems(items);
    EXPECT_EQ(model.rowOf(items[10].url()), 10);
    EXPECT_EQ(model.rowOf(items[0].url()), 0);
    EXPECT_EQ(model.rowOf(items.last().url()), int(items.size()) - 1);
    EXPECT_EQ(model.rowOf(item(QStringLiteral("absent")).url()), -1);
    EXPECT_EQ(model.rowOf(QUrl()), -1);
}

// A slash at the end adds no empty part, and the root by itself gives a single one. No URL, or one
// that is not a local file, gives an empty list.
TEST(PathBarComponentsTest, givesTheRootThenEachFolder)
{
    using C = PathBarComponents::Component;
    EXPECT_EQ(PathBarComponents::forUrl(QUrl::fromLocalFile("/home/ann/Documents/")),
              (QList<C>{{"/", QUrl::fromLocalFile("/")},
                        {"home", QUrl::fromLocalFile("/home")},
                        {"ann", QUrl::fromLocalFile("/home/ann")},
                        {"Documents", QUrl::fromLocalFile("/home/ann/Documents")}}));
    EXPECT_EQ(PathBarComponents::forUrl(QUrl::fromLocalFile("/")), (QList<C>{{"/", QUrl::fromLocalFile("/")}}));
    EXPECT_TRUE(PathBarComponents::forUrl(std::nullopt).isEmpty());
    EXPECT_TRUE(PathBarComponents::forUrl(QUrl("https://example.com/x")).isEmpty());
}

TEST(PaneCellTextTest, kindTexts)
{
    EXPECT_EQ(PaneCellText::kindText(FileKind::folder()), "Folder");
    EXPECT_EQ(PaneCellText::kindText(FileKind::document()), "Document");
    EXPECT_EQ(PaneCellText::kindText(FileKind::image()), "Image");
    EXPECT_EQ(PaneCellText::kindText(FileKind::video()), "Video");
    EXPECT_EQ(PaneCellText::kindText(FileKind::audio()), "Audio");
    EXPECT_EQ(PaneCellText::kindText(FileKind::archive()), "Archive");
    EXPECT_EQ(PaneCellText::kindText(FileKind::application()), "Application");
    EXPECT_EQ(PaneCellText::kindText(FileKind::other("")), "File");
    // A kind without a text of its own is named by its extension in capitals, so md becomes MD
    // File.
    EXPECT_EQ(PaneCellText::kindText(FileKind::other("md")), "MD File");
}

} // namespace
