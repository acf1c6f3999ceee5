#pragma once

#include "filesystem/FileFilter.h"
#include "filesystem/FileKind.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <limits>
#include <optional>

// What the filter dialog's controls hold, and the rules that turn a filter list into that
// state (loading) and the state back into a filter list (Apply). The dialog only mirrors it.
struct FilterDialogState {
    struct FileTypeRow {
        const char *title;
        FileKind::Case kind;
    };
    // The type check boxes, in display order; there is none for `other`.
    static constexpr std::array<FileTypeRow, 7> FileTypes{{
        {"Folders", FileKind::Case::Folder},
        {"Documents", FileKind::Case::Document},
        {"Images", FileKind::Case::Image},
        {"Videos", FileKind::Case::Video},
        {"Audio", FileKind::Case::Audio},
        {"Archives", FileKind::Case::Archive},
        {"Applications", FileKind::Case::Application},
    }};

    struct SizeUnit {
        const char *title;
        qint64 bytes;
    };
    static constexpr std::array<SizeUnit, 3> SizeUnits{{{"KB", 1024}, {"MB", 1048576}, {"GB", 1073741824}}};
    static constexpr int DefaultUnitIndex = 1;
    static constexpr qint64 OpenMaximum = std::numeric_limits<qint64>::max();

    std::array<bool, 7> typeChecked{true, true, true, true, true, true, true};
    QString sizeMinText;
    QString sizeMaxText;
    int sizeUnitIndex = DefaultUnitIndex;
    bool dateEnabled = false;
    QDateTime dateStart;
    QDateTime dateEnd;
    bool showHidden = false;

    // Every control at its default; the date range is the month up to `now`.
    static FilterDialogState defaults(bool initialShowHiddenFiles, const QDateTime &now);
    // One calendar month before `now` (the day clamped to the shorter month); `now` when that cannot be computed.
    static QDateTime oneMonthBefore(const QDateTime &now);
    // Bytes per unit of a pop-up index; 1 for an index outside the three units.
    static qint64 bytesPerUnit(int unitIndex);

    // A size field's bytes: a positive base-10 whole number (optional sign, digits only) times
    // the unit, held at the largest 64-bit value rather than wrapping. Nothing otherwise.
    static std::optional<qint64> parseSize(const QString &text, int unitIndex);

    // Puts the filters into the state (the dialog's loadCurrentFilters). The unit and the
    // dates stay as they are unless a filter sets them.
    void load(const QList<FileFilter> &filters, bool initialShowHiddenFiles);
    // The filter list Apply hands back.
    QList<FileFilter> filters() const;
};
