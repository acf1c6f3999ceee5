#include "settings/ui/ExternalToolsPreferencesView.h"

#include "settings/ExternalToolsManager.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

bool containsPath(const QList<ExternalApp> &apps, const QString &path)
{
    return std::any_of(apps.cbegin(), apps.cend(), [&](const ExternalApp &app) { return app.path == path; });
}

} // namespace

ToolPreferenceRow::ToolPreferenceRow(ExternalTool tool, QWidget *parent) : QWidget(parent), m_tool(tool)
{
    setupUI();
}

void ToolPreferenceRow::setupUI()
{
    m_titleLabel = new QLabel(ExternalTools::displayName(m_tool) + QLatin1Char(':'));
    QFont bold;
    bold.setPointSize(12);
    bold.setBold(true);
    m_titleLabel->setFont(bold);

    m_popupButton = new QComboBox;
    m_popupButton->setFixedWidth(350);
    connect(m_popupButton, &QComboBox::activated, this, &ToolPreferenceRow::popupButtonChanged);
    m_detectButton = new QPushButton(QStringLiteral("Detect"));
    m_detectButton->setFixedWidth(100);
    m_detectButton->setAutoDefault(false);
    connect(m_detectButton, &QPushButton::clicked, this, &ToolPreferenceRow::detectButtonClicked);
    m_browseButton = new QPushButton(QStringLiteral("Browse..."));
    m_browseButton->setFixedWidth(100);
    m_browseButton->setAutoDefault(false);
    connect(m_browseButton, &QPushButton::clicked, this, &ToolPreferenceRow::browseButtonClicked);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 5);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(6);
    layout->addWidget(m_titleLabel, 0, 0, 1, 4);
    layout->addWidget(m_popupButton, 1, 0, Qt::AlignVCenter);
    layout->addWidget(m_detectButton, 1, 1, Qt::AlignVCenter);
    layout->addWidget(m_browseButton, 1, 2, Qt::AlignVCenter);
    layout->setColumnStretch(3, 1);
    setMinimumHeight(50);

    updatePopup();
}

ExternalToolsManager *ToolPreferenceRow::manager() const
{
    return delegate ? &delegate->manager() : nullptr;
}

void ToolPreferenceRow::storeChoice(const std::optional<ExternalApp> &app)
{
    ExternalToolsManager *tools = manager();
    if (!tools)
        return;
    if (app)
        tools->toolPreferences()[m_tool] = *app;
    else
        tools->toolPreferences().erase(m_tool);
    tools->savePreferences();
}

void ToolPreferenceRow::updatePopup()
{
    const QSignalBlocker blocker(m_popupButton);
    m_popupButton->clear();
    m_popupButton->addItem(QStringLiteral("None"));
    int selected = 0;
    for (qsizetype i = 0; i < detectedTools.size(); ++i) {
        const ExternalApp &app = detectedTools[i];
        m_popupButton->addItem(app.name + QStringLiteral(" (") + app.path + QLatin1Char(')'));
        if (selected == 0 && m_selectedApp && app.path == m_selectedApp->path)
            selected = int(i) + 1;
    }
    m_popupButton->setCurrentIndex(selected);
}

void ToolPreferenceRow::setSelectedApp(const ExternalApp &app)
{
    m_selectedApp = app;
    for (qsizetype i = 0; i < detectedTools.size(); ++i) {
        if (detectedTools[i].path == app.path) {
            const QSignalBlocker blocker(m_popupButton);
            m_popupButton->setCurrentIndex(int(i) + 1);
            return;
        }
    }
    detectedTools.append(app);
    updatePopup();
    const QSignalBlocker blocker(m_popupButton);
    m_popupButton->setCurrentIndex(m_popupButton->count() - 1);
}

void ToolPreferenceRow::popupButtonChanged()
{
    const int index = m_popupButton->currentIndex();
    if (index >= 1 && index <= detectedTools.size())
        m_selectedApp = detectedTools[index - 1];
    else
        m_selectedApp.reset();
    storeChoice(m_selectedApp);
}

void ToolPreferenceRow::refreshDetectedTools()
{
    detectedTools = ExternalToolsManager::detectInstalledApps(m_tool);
    if (m_selectedApp && !containsPath(detectedTools, m_selectedApp->path))
        detectedTools.append(*m_selectedApp);
}

void ToolPreferenceRow::detectButtonClicked()
{
    refreshDetectedTools();
    updatePopup();
    // Detect never replaces a choice.
    if (!m_selectedApp && !detectedTools.isEmpty()) {
        m_selectedApp = detectedTools.first();
        const QSignalBlocker blocker(m_popupButton);
        m_popupButton->setCurrentIndex(1);
        storeChoice(m_selectedApp);
    }
}

void ToolPreferenceRow::browseButtonClicked()
{
    if (!delegate)
        return;
    auto *panel = new QFileDialog(window(), QStringLiteral("Select an application for ") + ExternalTools::displayName(m_tool));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilters({QStringLiteral("Applications (*.desktop)"), QStringLiteral("All Files (*)")});
    const QString applications = QStringLiteral("/usr/share/applications");
    if (QDir(applications).exists())
        panel->setDirectory(applications);
    const QPointer<ToolPreferenceRow> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self)
            self->handleChosenApplication(path);
    });
    panel->open();
}

void ToolPreferenceRow::handleChosenApplication(const QString &path)
{
    if (path.isEmpty())
        return;
    const ExternalApp app = ExternalToolsManager::appForPath(path);
    setSelectedApp(app);
    storeChoice(app);
}

ExternalToolsPreferencesView::ExternalToolsPreferencesView(ExternalToolsManager *manager,
                                                           QWidget *parent)
    : QWidget(parent), m_manager(manager ? manager : &ExternalToolsManager::shared())
{
    resize(650, 300);
    setupUI();
    for (const auto &[tool, row] : m_toolRows) {
        const auto stored = m_manager->toolPreferences().find(tool);
        if (stored != m_manager->toolPreferences().end())
            row->setSelectedApp(stored->second);
    }
    // The stored choices show at once, the detected applications a moment later.
    const QPointer<ExternalToolsPreferencesView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->detectAllTools();
    });
}

void ExternalToolsPreferencesView::setupUI()
{
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setWidgetResizable(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scrollView);

    m_stackView = new QWidget;
    auto *stack = new QVBoxLayout(m_stackView);
    stack->setContentsMargins(20, 15, 20, 20);
    stack->setSpacing(15);
    stack->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto *header = new QLabel(QStringLiteral("Configure external applications for various tasks:"));
    QFont bold;
    bold.setPointSize(13);
    bold.setBold(true);
    header->setFont(bold);
    stack->addWidget(header, 0, Qt::AlignHCenter);

    for (ExternalTool tool : ExternalTools::allCases()) {
        auto *row = new ToolPreferenceRow(tool);
        row->delegate = this;
        row->setFixedWidth(590);
        stack->addWidget(row, 0, Qt::AlignHCenter);
        m_toolRows[tool] = row;
    }
    m_scrollView->setWidget(m_stackView);
}

void ExternalToolsPreferencesView::detectAllTools()
{
    bool changed = false;
    for (const auto &[tool, row] : m_toolRows) {
        row->refreshDetectedTools();
        row->updatePopup();
        if (m_manager->toolPreferences().count(tool) == 0 && !row->detectedTools.isEmpty()) {
            row->setSelectedApp(row->detectedTools.first());
            m_manager->toolPreferences()[tool] = row->detectedTools.first();
            changed = true;
        }
    }
    if (changed)
        m_manager->savePreferences();
}
