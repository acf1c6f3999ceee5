#pragma once

#include "filesystem/FileFilter.h"
#include "filesystem/FilterDialogState.h"

#include <QDialog>
#include <QList>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The "Filter Options" window: file types, a size range, a modification date range and hidden
// files. It edits a list of filters and hands the new list back through its signals; it
// never touches the pane itself. Made anew for every opening.
class FilterDialogController : public QDialog
{
    Q_OBJECT
public:
    explicit FilterDialogController(QWidget *parent = nullptr);

    // Set by the opener before `loadCurrentFilters`.
    QList<FileFilter> currentFilters;
    bool initialShowHiddenFiles = false;

    // Puts `currentFilters` and `initialShowHiddenFiles` into the controls.
    void loadCurrentFilters();

    // Shows the window as a sheet on `parentWindow`'s window, or centred on its own without one.
    void present(QWidget *parentWindow);

    void dateFilterToggled();
    void closeDialog();
    void applyFilters();
    void resetFilters();
    // A size field's bytes in the selected unit; nothing for an empty or unreadable field.
    std::optional<qint64> parseSize(const QString &text) const;

    // The controls' state, and setting the controls from one.
    FilterDialogState controlState() const;
    void setControlState(const FilterDialogState &state);

    // One check box per row of the file-type table, in its order.
    const std::array<QCheckBox *, 7> &fileTypeCheckboxes() const { return m_fileTypeCheckboxes; }
    QCheckBox *fileTypeCheckbox(FileKind::Case kind) const;
    QLineEdit *sizeMinField() const { return m_sizeMinField; }
    QLineEdit *sizeMaxField() const { return m_sizeMaxField; }
    QComboBox *sizeUnitPopup() const { return m_sizeUnitPopup; }
    QCheckBox *dateEnabledCheckbox() const { return m_dateEnabledCheckbox; }
    QDateTimeEdit *dateStartPicker() const { return m_dateStartPicker; }
    QDateTimeEdit *dateEndPicker() const { return m_dateEndPicker; }
    QCheckBox *showHiddenCheckbox() const { return m_showHiddenCheckbox; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *resetButton() const { return m_resetButton; }
    QPushButton *applyButton() const { return m_applyButton; }

    // Escape closes without reporting.
    void reject() override;

signals:
    // Apply or Reset was pressed; the opener may let go of the dialog from its slot.
    void filtersApplied(const QList<FileFilter> &filters);
    void filtersReset();

private:
    void setupUI();
    QVBoxLayout *makeSection(const QString &heading);
    QWidget *makeFileTypeSection();
    QWidget *makeFileSizeSection();
    QWidget *makeDateSection();
    QWidget *makeVisibilitySection();
    QWidget *makeButtonRow();

    std::array<QCheckBox *, 7> m_fileTypeCheckboxes{};
    QLineEdit *m_sizeMinField = nullptr;
    QLineEdit *m_sizeMaxField = nullptr;
    QComboBox *m_sizeUnitPopup = nullptr;
    QCheckBox *m_dateEnabledCheckbox = nullptr;
    QDateTimeEdit *m_dateStartPicker = nullptr;
    QDateTimeEdit *m_dateEndPicker = nullptr;
    QCheckBox *m_showHiddenCheckbox = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_applyButton = nullptr;
};
