#include "filesystem/FilterDialogState.h"
#include "filesystem/ui/FilterDialogController.h"

#include "support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1048576;
constexpr qint64 GB = 1073741824;
constexpr qint64 Open = std::numeric_limits<qint64>::max();
constexpr std::array<bool, 7> AllTypes{true, true, true, true, true, true, true};

std::string describe(const QList<FileFilter> &filters)
{
    std::string text;
    for (const FileFilter &filter : filters) {
        if (const auto *type = filter.as<FileFilter::FileType>())
            text += "type:" + std::to_string(int(type->kind.kindCase()));
        else if (const auto *size = filter.as<FileFilter::SizeRange>())
            text += "size:" + std::to_string(size->min) + "-" + std::to_string(size->max);
        else if (const auto *dates = filter.as<FileFilter::DateRange>())
            text += "date:" + dates->start.toString(Qt::ISODate).toStdString() + "/"
                + dates->end.toString(Qt::ISODate).toStdString();
        else if (const auto *hidden = filter.as<FileFilter::ShowHidden>())
            text += hidden->show ? "hidden:shown" : "hidden:hidden";
        else
            text += "search";
        text += " ";
    }
    return text;
}

void pressKey(QWidget *widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

const QDateTime Start(QDate(2024, 3, 1), QTime(9, 30));
const QDateTime End(QDate(2024, 3, 31), QTime(18, 0));

} // namespace

TEST(FilterDialogState, ParseSizeReadsPositiveWholeNumbersOnly)
{
    struct Row {
        const char *text;
        int unit;
        std::optional<qint64> bytes;
    };
    const Row rows[] = {
        {"", 1, std::nullopt},        {"0", 1, std::nullopt},      {"-3", 1, std::nullopt},
        {"2.5", 1, std::nullopt},     {"5 MB", 1, std::nullopt},   {" 5", 1, std::nullopt},
        {"5 ", 1, std::nullopt},      {"+", 1, std::nullopt},      {"0x10", 1, std::nullopt},
        {"\u0665", 1, std::nullopt},  {"5", 1, 5 * MB},            {"+5", 1, 5 * MB},
        {"10", 0, 10 * KB},           {"3", 2, 3 * GB},            {"7", 5, 7},
        {"7", -1, 7},                 {"007", 0, 7 * KB},
        // Beyond 64 bits as text, and products that would wrap.
        {"99999999999999999999", 0, std::nullopt},
        {"9223372036854775807", 0, Open},
        {"8589934592", 2, Open},
        {"9007199254740991", 0, 9007199254740991 * KB},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FilterDialogState::parseSize(QString::fromUtf8(row.text), row.unit), row.bytes)
            << row.text << " unit " << row.unit;
}

TEST(FilterDialogState, LoadingPutsFiltersIntoTheControls)
{
    struct Row {
        const char *name;
        QList<FileFilter> filters;
        bool initialShowHidden;
        std::array<bool, 7> types;
        const char *min;
        const char *max;
        int unit;
        bool dateEnabled;
        bool showHidden;
    };
    const Row rows[] = {
        {"only show hidden", {FileFilter::showHidden(true)}, false, AllTypes, "", "", 1, false, true},
        {"nothing", {}, true, AllTypes, "", "", 1, false, true},
        {"two types",
         {FileFilter::fileType(FileKind::image()), FileFilter::fileType(FileKind::folder())},
         false,
         {true, false, true, false, false, false, false},
         "", "", 1, false, false},
        {"other kinds alone check nothing", {FileFilter::fileType(FileKind::other("md"))}, false,
         {false, false, false, false, false, false, false}, "", "", 1, false, false},
        {"MB range", {FileFilter::sizeRange(2 * MB, 10 * MB)}, false, AllTypes, "2", "10", 1, false, false},
        {"min below a unit", {FileFilter::sizeRange(MB - 1, 10 * MB)}, false, AllTypes, "", "10", 1, false, false},
        {"GB max", {FileFilter::sizeRange(0, 3 * GB + 5)}, false, AllTypes, "", "3", 2, false, false},
        {"KB max", {FileFilter::sizeRange(2048, 1000 * KB)}, false, AllTypes, "2", "1000", 0, false, false},
        {"tiny max", {FileFilter::sizeRange(0, 100)}, false, AllTypes, "", "0", 0, false, false},
        {"open max by MB min", {FileFilter::sizeRange(5 * MB, Open)}, false, AllTypes, "5", "", 1, false, false},
        {"open max by GB min", {FileFilter::sizeRange(2 * GB, Open)}, false, AllTypes, "2", "", 2, false, false},
        {"dates", {FileFilter::dateRange(Start, End), FileFilter::showHidden(false)}, true, AllTypes, "", "", 1, true,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FilterDialogState state = FilterDialogState::defaults(false, QDateTime::currentDateTime());
        state.sizeMinText = "stale";
        state.dateEnabled = true;
        state.load(row.filters, row.initialShowHidden);
        EXPECT_EQ(state.typeChecked, row.types);
        EXPECT_EQ(state.sizeMinText, QLatin1String(row.min));
        EXPECT_EQ(state.sizeMaxText, QLatin1String(row.max));
        EXPECT_EQ(state.sizeUnitIndex, row.unit);
        EXPECT_EQ(state.dateEnabled, row.dateEnabled);
        EXPECT_EQ(state.showHidden, row.showHidden);
        if (row.dateEnabled) {
            EXPECT_EQ(state.dateStart, Start);
            EXPECT_EQ(state.dateEnd, End);
        }
    }
}

TEST(FilterDialogState, ApplyBuildsTheFilterList)
{
    const auto state = [](auto change) {
        FilterDialogState s = FilterDialogState::defaults(false, End);
        change(s);
        return s;
    };
    struct Row {
        const char *name;
        FilterDialogState state;
        const char *expected;
    };
    const Row rows[] = {
        {"untouched", state([](FilterDialogState &) {}), "hidden:hidden "},
        {"shown hidden", state([](FilterDialogState &s) { s.showHidden = true; }), "hidden:shown "},
        {"no folders", state([](FilterDialogState &s) { s.typeChecked[0] = false; }),
         "type:1 type:2 type:3 type:4 type:5 type:6 hidden:hidden "},
        {"no type at all", state([](FilterDialogState &s) { s.typeChecked.fill(false); }), "hidden:hidden "},
        {"min 5 MB", state([](FilterDialogState &s) { s.sizeMinText = "5"; }),
         "size:5242880-9223372036854775807 hidden:hidden "},
        {"max 10 KB", state([](FilterDialogState &s) {
             s.sizeMaxText = "10";
             s.sizeUnitIndex = 0;
         }),
         "size:0-10240 hidden:hidden "},
        {"unreadable min", state([](FilterDialogState &s) { s.sizeMinText = "2.5"; }), "hidden:hidden "},
        {"inverted bounds kept", state([](FilterDialogState &s) {
             s.sizeMinText = "9";
             s.sizeMaxText = "3";
         }),
         "size:9437184-3145728 hidden:hidden "},
        {"dates", state([](FilterDialogState &s) {
             s.dateEnabled = true;
             s.dateStart = Start;
         }),
         "date:2024-03-01T09:30:00/2024-03-31T18:00:00 hidden:hidden "},
    };
    for (const Row &row : rows)
        EXPECT_EQ(describe(row.state.filters()), row.expected) << row.name;
}

TEST(FilterDialogState, DefaultsCoverTheMonthUpToNow)
{
    const QDateTime now(QDate(2024, 3, 31), QTime(12, 0));
    const FilterDialogState state = FilterDialogState::defaults(true, now);
    EXPECT_EQ(state.dateStart, QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
    EXPECT_EQ(state.dateEnd, now);
    EXPECT_EQ(state.typeChecked, AllTypes);
    EXPECT_EQ(state.sizeUnitIndex, 1);
    EXPECT_TRUE(state.showHidden);
    EXPECT_FALSE(state.dateEnabled);
}

class FilterDialogTest : public TempHomeTest
{
protected:
    std::unique_ptr<FilterDialogController> openDialog(const QList<FileFilter> &filters, bool showHidden)
    {
        auto dialog = std::make_unique<FilterDialogController>();
        dialog->currentFilters = filters;
        dialog->initialShowHiddenFiles = showHidden;
        QObject::connect(dialog.get(), &FilterDialogController::filtersApplied,
                         [this](const QList<FileFilter> &f) { applied.append(f); });
        QObject::connect(dialog.get(), &FilterDialogController::filtersReset, [this] { ++resets; });
        dialog->loadCurrentFilters();
        dialog->present(nullptr);
        return dialog;
    }

    QList<QList<FileFilter>> applied;
    int resets = 0;
};

TEST_F(FilterDialogTest, OpenedWithOnlyShowHiddenAppliesItBackUnchanged)
{
    auto dialog = openDialog({FileFilter::showHidden(true)}, true);
    EXPECT_EQ(dialog->windowTitle(), "Filter Options");
    for (QCheckBox *box : dialog->fileTypeCheckboxes())
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    EXPECT_TRUE(dialog->sizeMinField()->text().isEmpty());
    EXPECT_TRUE(dialog->sizeMaxField()->text().isEmpty());
    EXPECT_EQ(dialog->sizeUnitPopup()->currentText(), "MB");
    EXPECT_FALSE(dialog->dateEnabledCheckbox()->isChecked());
    EXPECT_FALSE(dialog->dateStartPicker()->isEnabled());
    EXPECT_FALSE(dialog->dateEndPicker()->isEnabled());
    EXPECT_TRUE(dialog->showHiddenCheckbox()->isChecked());

    pressKey(dialog.get(), Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], QList<FileFilter>{FileFilter::showHidden(true)});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(resets, 0);
}

TEST_F(FilterDialogTest, DateRangeLoadsAndCanBeSwitchedOff)
{
    auto dialog = openDialog({FileFilter::dateRange(Start, End)}, false);
    EXPECT_TRUE(dialog->dateEnabledCheckbox()->isChecked());
    EXPECT_TRUE(dialog->dateStartPicker()->isEnabled());
    EXPECT_EQ(dialog->dateStartPicker()->dateTime(), Start);
    EXPECT_EQ(dialog->dateEndPicker()->dateTime(), End);

    dialog->dateEnabledCheckbox()->click();
    EXPECT_FALSE(dialog->dateStartPicker()->isEnabled());
    EXPECT_FALSE(dialog->dateEndPicker()->isEnabled());
    dialog->applyButton()->click();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], QList<FileFilter>{FileFilter::showHidden(false)});
}

TEST_F(FilterDialogTest, SizeFieldsUseTheSelectedUnit)
{
    auto dialog = openDialog({}, false);
    dialog->sizeMaxField()->setText("10");
    dialog->sizeUnitPopup()->setCurrentIndex(0);
    EXPECT_EQ(dialog->parseSize("10"), 10 * KB);
    dialog->applyButton()->click();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], (QList<FileFilter>{FileFilter::sizeRange(0, 10 * KB), FileFilter::showHidden(false)}));
}

TEST_F(FilterDialogTest, ResetAndCloseReportAsSpecified)
{
    auto dialog = openDialog({FileFilter::sizeRange(2 * MB, 10 * MB), FileFilter::fileType(FileKind::image())}, true);
    dialog->showHiddenCheckbox()->setChecked(false);
    dialog->resetButton()->click();
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    for (QCheckBox *box : dialog->fileTypeCheckboxes())
        EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(dialog->sizeMinField()->text().isEmpty());
    EXPECT_EQ(dialog->sizeUnitPopup()->currentText(), "MB");
    EXPECT_TRUE(dialog->showHiddenCheckbox()->isChecked());

    auto other = openDialog({}, false);
    pressKey(other.get(), Qt::Key_Escape);
    EXPECT_FALSE(other->isVisible());
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(FilterDialogTest, OpenerMayReleaseTheDialogFromItsCallback)
{
    auto *dialog = new FilterDialogController;
    QPointer<FilterDialogController> guard(dialog);
    QObject::connect(dialog, &FilterDialogController::filtersApplied, [dialog](const QList<FileFilter> &) { delete dialog; });
    dialog->loadCurrentFilters();
    dialog->present(nullptr);
    dialog->applyFilters();
    EXPECT_TRUE(guard.isNull());
}
