#include "filesystem/ui/FilterDialogController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QFont headingFont()
{
    QFont font;
    font.setPointSize(13);
    font.setBold(true);
    return font;
}

QDateTimeEdit *makeDatePicker()
{
    auto *picker = new QDateTimeEdit;
    picker->setCalendarPopup(false);
    picker->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    picker->setEnabled(false);
    return picker;
}

} // namespace

FilterDialogController::FilterDialogController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Filter Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(420, 520);
    setupUI();
}

void FilterDialogController::setupUI()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(makeFileTypeSection());
    stack->addWidget(makeFileSizeSection());
    stack->addWidget(makeDateSection());
    stack->addWidget(makeVisibilitySection());
    stack->addStretch(1);
    stack->addWidget(makeButtonRow());
}

QVBoxLayout *FilterDialogController::makeSection(const QString &heading)
{
    auto *section = new QVBoxLayout;
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    section->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *label = new QLabel(heading);
    label->setFont(headingFont());
    section->addWidget(label);
    return section;
}

QWidget *FilterDialogController::makeFileTypeSection()
{
    auto *widget = new QWidget;
    QVBoxLayout *section = makeSection(QStringLiteral("File Type"));
    widget->setLayout(section);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(16);
    for (size_t i = 0; i < FilterDialogState::FileTypes.size(); ++i) {
        auto *box = new QCheckBox(QLatin1String(FilterDialogState::FileTypes[i].title));
        box->setChecked(true);
        m_fileTypeCheckboxes[i] = box;
        grid->addWidget(box, int(i / 2), int(i % 2));
    }
    grid->addWidget(new QWidget, 3, 1);
    section->addLayout(grid);
    return widget;
}

QWidget *FilterDialogController::makeFileSizeSection()
{
    auto *widget = new QWidget;
    QVBoxLayout *section = makeSection(QStringLiteral("File Size"));
    widget->setLayout(section);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("Min:")));
    m_sizeMinField = new QLineEdit;
    m_sizeMinField->setPlaceholderText(QStringLiteral("0"));
    m_sizeMinField->setFixedWidth(60);
    row->addWidget(m_sizeMinField);
    row->addWidget(new QLabel(QStringLiteral("Max:")));
    m_sizeMaxField = new QLineEdit;
    m_sizeMaxField->setPlaceholderText(QStringLiteral("Any"));
    m_sizeMaxField->setFixedWidth(60);
    row->addWidget(m_sizeMaxField);
    m_sizeUnitPopup = new QComboBox;
    for (const FilterDialogState::SizeUnit &unit : FilterDialogState::SizeUnits)
        m_sizeUnitPopup->addItem(QLatin1String(unit.title));
    m_sizeUnitPopup->setCurrentIndex(FilterDialogState::DefaultUnitIndex);
    row->addWidget(m_sizeUnitPopup);
    row->addStretch(1);
    section->addLayout(row);
    return widget;
}

QWidget *FilterDialogController::makeDateSection()
{
    auto *widget = new QWidget;
    QVBoxLayout *section = makeSection(QStringLiteral("Date Modified"));
    widget->setLayout(section);
    m_dateEnabledCheckbox = new QCheckBox(QStringLiteral("Filter by date"));
    connect(m_dateEnabledCheckbox, &QCheckBox::toggled, this, &FilterDialogController::dateFilterToggled);
    section->addWidget(m_dateEnabledCheckbox);

    const QDateTime now = QDateTime::currentDateTime();
    m_dateStartPicker = makeDatePicker();
    m_dateStartPicker->setDateTime(FilterDialogState::oneMonthBefore(now));
    m_dateEndPicker = makeDatePicker();
    m_dateEndPicker->setDateTime(now);
    for (const auto &[title, picker] : {std::pair{"From:", m_dateStartPicker}, std::pair{"To:", m_dateEndPicker}}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *label = new QLabel(QLatin1String(title));
        label->setFixedWidth(40);
        row->addWidget(label);
        row->addWidget(picker);
        row->addStretch(1);
        section->addLayout(row);
    }
    return widget;
}

QWidget *FilterDialogController::makeVisibilitySection()
{
    auto *widget = new QWidget;
    QVBoxLayout *section = makeSection(QStringLiteral("Visibility"));
    widget->setLayout(section);
    m_showHiddenCheckbox = new QCheckBox(QStringLiteral("Show hidden files"));
    m_showHiddenCheckbox->setChecked(initialShowHiddenFiles);
    section->addWidget(m_showHiddenCheckbox);
    return widget;
}

QWidget *FilterDialogController::makeButtonRow()
{
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_closeButton = new QPushButton(QStringLiteral("Close"));
    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &FilterDialogController::closeDialog);
    row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_resetButton = new QPushButton(QStringLiteral("Reset"));
    m_resetButton->setAutoDefault(false);
    connect(m_resetButton, &QPushButton::clicked, this, &FilterDialogController::resetFilters);
    row->addWidget(m_resetButton, 0, Qt::AlignVCenter);
    m_applyButton = new QPushButton(QStringLiteral("Apply"));
    m_applyButton->setDefault(true);
    connect(m_applyButton, &QPushButton::clicked, this, &FilterDialogController::applyFilters);
    row->addWidget(m_applyButton, 0, Qt::AlignVCenter);
    return widget;
}

QCheckBox *FilterDialogController::fileTypeCheckbox(FileKind::Case kind) const
{
    for (size_t i = 0; i < FilterDialogState::FileTypes.size(); ++i) {
        if (FilterDialogState::FileTypes[i].kind == kind)
            return m_fileTypeCheckboxes[i];
    }
    return nullptr;
}

FilterDialogState FilterDialogController::controlState() const
{
    FilterDialogState state;
    for (size_t i = 0; i < m_fileTypeCheckboxes.size(); ++i)
        state.typeChecked[i] = m_fileTypeCheckboxes[i]->isChecked();
    state.sizeMinText = m_sizeMinField->text();
    state.sizeMaxText = m_sizeMaxField->text();
    state.sizeUnitIndex = m_sizeUnitPopup->currentIndex();
    state.dateEnabled = m_dateEnabledCheckbox->isChecked();
    state.dateStart = m_dateStartPicker->dateTime();
    state.dateEnd = m_dateEndPicker->dateTime();
    state.showHidden = m_showHiddenCheckbox->isChecked();
    return state;
}

void FilterDialogController::setControlState(const FilterDialogState &state)
{
    for (size_t i = 0; i < m_fileTypeCheckboxes.size(); ++i)
        m_fileTypeCheckboxes[i]->setChecked(state.typeChecked[i]);
    m_sizeMinField->setText(state.sizeMinText);
    m_sizeMaxField->setText(state.sizeMaxText);
    m_sizeUnitPopup->setCurrentIndex(state.sizeUnitIndex);
    if (state.dateStart.isValid())
        m_dateStartPicker->setDateTime(state.dateStart);
    if (state.dateEnd.isValid())
        m_dateEndPicker->setDateTime(state.dateEnd);
    m_dateEnabledCheckbox->setChecked(state.dateEnabled);
    dateFilterToggled();
    m_showHiddenCheckbox->setChecked(state.showHidden);
}

void FilterDialogController::loadCurrentFilters()
{
    FilterDialogState state = controlState();
    state.load(currentFilters, initialShowHiddenFiles);
    setControlState(state);
}

void FilterDialogController::present(QWidget *parentWindow)
{
    if (parentWindow) {
        setParent(parentWindow->window(), windowFlags());
        setWindowModality(Qt::WindowModal);
        open();
        return;
    }
    setWindowModality(Qt::NonModal);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void FilterDialogController::dateFilterToggled()
{
    const bool enabled = m_dateEnabledCheckbox->isChecked();
    m_dateStartPicker->setEnabled(enabled);
    m_dateEndPicker->setEnabled(enabled);
}

void FilterDialogController::closeDialog()
{
    // Ends a sheet, or hides the window; the dialog stays alive for its opener to release.
    done(QDialog::Rejected);
}

void FilterDialogController::reject()
{
    closeDialog();
}

std::optional<qint64> FilterDialogController::parseSize(const QString &text) const
{
    return FilterDialogState::parseSize(text, m_sizeUnitPopup->currentIndex());
}

void FilterDialogController::applyFilters()
{
    const QList<FileFilter> filters = controlState().filters();
    // The opener may let go of the dialog from its slot.
    const QPointer<FilterDialogController> self(this);
    emit filtersApplied(filters);
    if (self)
        done(QDialog::Accepted);
}

void FilterDialogController::resetFilters()
{
    setControlState(FilterDialogState::defaults(initialShowHiddenFiles, QDateTime::currentDateTime()));
    const QPointer<FilterDialogController> self(this);
    emit filtersReset();
    if (self)
        done(QDialog::Accepted);
}
