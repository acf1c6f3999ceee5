#pragma once

#include "settings/ExternalApp.h"
#include "settings/ExternalTool.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class ExternalToolsManager;
class ExternalToolsPreferencesView;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One kind's row of the External Tools pane: a pop-up of "None" and the offered applications,
// Detect and Browse... A row writes choices to the manager only while its pane exists.
class ToolPreferenceRow : public QWidget
{
    Q_OBJECT
public:
    explicit ToolPreferenceRow(ExternalTool tool, QWidget *parent = nullptr);

    ExternalTool tool() const { return m_tool; }
    QPointer<ExternalToolsPreferencesView> delegate;

    QLabel *titleLabel() const { return m_titleLabel; }
    QComboBox *popupButton() const { return m_popupButton; }
    QPushButton *detectButton() const { return m_detectButton; }
    QPushButton *browseButton() const { return m_browseButton; }

    QList<ExternalApp> detectedTools;
    const std::optional<ExternalApp> &selectedApp() const { return m_selectedApp; }

    // Selects the application (matched by path), adding it to the list when it is not there.
    void setSelectedApp(const ExternalApp &app);
    // Refills the pop-up from `detectedTools` and selects `selectedApp` by path, else "None".
    void updatePopup();

    void popupButtonChanged();
    void detectButtonClicked();
    void browseButtonClicked();
    // The Browse panel's result: `path` becomes the kind's choice.
    void handleChosenApplication(const QString &path);

    // The installed known applications of the kind, with a set choice kept in the list.
    void refreshDetectedTools();

private:
    void setupUI();
    ExternalToolsManager *manager() const;
    void storeChoice(const std::optional<ExternalApp> &app);

    ExternalTool m_tool;
    std::optional<ExternalApp> m_selectedApp;
    QLabel *m_titleLabel = nullptr;
    QComboBox *m_popupButton = nullptr;
    QPushButton *m_detectButton = nullptr;
    QPushButton *m_browseButton = nullptr;
};

// The "External Tools" pane of the preferences window: one row per kind of external work.
// It shows the stored choices at once and the detected applications a moment later, storing
// the first installed application for every kind that has no choice yet.
class ExternalToolsPreferencesView : public QWidget
{
    Q_OBJECT
public:
    // `manager` defaults to the shared manager.
    explicit ExternalToolsPreferencesView(ExternalToolsManager *manager = nullptr, QWidget *parent = nullptr);

    ExternalToolsManager &manager() const { return *m_manager; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *stackView() const { return m_stackView; }
    const std::map<ExternalTool, ToolPreferenceRow *> &toolRows() const { return m_toolRows; }

    void detectAllTools();

private:
    void setupUI();

    ExternalToolsManager *m_manager;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_stackView = nullptr;
    std::map<ExternalTool, ToolPreferenceRow *> m_toolRows;
};
