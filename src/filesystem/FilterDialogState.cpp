#include "filesystem/FilterDialogState.h"

#include <QSet>

#include <algorithm>

FilterDialogState FilterDialogState::defaults(bool initialShowHiddenFiles, const QDateTime &now)
{
    FilterDialogState state;
    state.dateStart = oneMonthBefore(now);
    state.dateEnd = now;
    state.showHidden = initialShowHiddenFiles;
    return state;
}

QDateTime FilterDialogState::oneMonthBefore(const QDateTime &now)
{
    const QDateTime earlier = now.addMonths(-1);
    return earlier.isValid() ? earlier : now;
}

qint64 FilterDialogState::bytesPerUnit(int unitIndex)
{
    if (unitIndex < 0 || unitIndex >= int(SizeUnits.size()))
        return 1;
    return SizeUnits[size_t(unitIndex)].bytes;
}

std::optional<qint64> FilterDialogState::parseSize(const QString &text, int unitIndex)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value <= 0)
        return std::nullopt;
    const qint64 unit = bytesPerUnit(unitIndex);
    if (value > OpenMaximum / unit)
        return OpenMaximum;
    return value * unit;
}

void FilterDialogState::load(const QList<FileFilter> &filters, bool initialShowHiddenFiles)
{
    sizeMinText.clear();
    sizeMaxText.clear();
    dateEnabled = false;
    showHidden = initialShowHiddenFiles;

    QSet<FileKind::Case> kinds;
    for (const FileFilter &filter : filters) {
        if (const FileFilter::FileType *type = filter.as<FileFilter::FileType>())
            kinds.insert(type->kind.kindCase());
    }
    for (size_t i = 0; i < FileTypes.size(); ++i)
        typeChecked[i] = kinds.isEmpty() || kinds.contains(FileTypes[i].kind);

    // The largest unit in which `bytes` is at least one.
    const auto unitFor = [](qint64 bytes) {
        for (int i = int(SizeUnits.size()) - 1; i > 0; --i) {
            if (bytes >= SizeUnits[size_t(i)].bytes)
                return i;
        }
        return 0;
    };
    for (const FileFilter &filter : filters) {
        if (const FileFilter::SizeRange *range = filter.as<FileFilter::SizeRange>()) {
            // An open maximum shows as an empty Max; the minimum then picks the unit.
            const bool openMaximum = range->max >= OpenMaximum;
            sizeUnitIndex = unitFor(openMaximum ? range->min : range->max);
            const qint64 unit = SizeUnits[size_t(sizeUnitIndex)].bytes;
            const qint64 minimum = range->min / unit;
            sizeMinText = minimum >= 1 ? QString::number(minimum) : QString();
            sizeMaxText = openMaximum ? QString() : QString::number(range->max / unit);
        } else if (const FileFilter::DateRange *dates = filter.as<FileFilter::DateRange>()) {
            dateEnabled = true;
            dateStart = dates->start;
            dateEnd = dates->end;
        } else if (const FileFilter::ShowHidden *hidden = filter.as<FileFilter::ShowHidden>()) {
            showHidden = hidden->show;
        }
    }
}

QList<FileFilter> FilterDialogState::filters() const
{
    QList<FileFilter> result;
    const bool allChecked = std::all_of(typeChecked.begin(), typeChecked.end(), [](bool b) { return b; });
    const bool noneChecked = std::none_of(typeChecked.begin(), typeChecked.end(), [](bool b) { return b; });
    if (!allChecked && !noneChecked) {
        for (size_t i = 0; i < FileTypes.size(); ++i) {
            if (typeChecked[i])
                result.append(FileFilter::fileType(FileKind(FileTypes[i].kind)));
        }
    }

    const std::optional<qint64> minimum = parseSize(sizeMinText, sizeUnitIndex);
    const qint64 maximum = parseSize(sizeMaxText, sizeUnitIndex).value_or(OpenMaximum);
    if (minimum || maximum != OpenMaximum)
        result.append(FileFilter::sizeRange(minimum.value_or(0), maximum));

    if (dateEnabled)
        result.append(FileFilter::dateRange(dateStart, dateEnd));

    result.append(FileFilter::showHidden(showHidden));
    return result;
}
