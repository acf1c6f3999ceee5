#pragma once

#include <QWidget>

class ExternalToolsPreferencesView;
class QTabWidget;

// The one preferences window of a run: a tab bar that switches between its panes, "External
// Tools" first. Made on the first `showPreferences` and kept until the program ends; closing
// only hides it.
class PreferencesWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesWindowController(QWidget *parent = nullptr);

    // Shows the window centred over the active window (or the screen), made anew only once.
    static void showPreferences();
    // The window once shown; null before.
    static PreferencesWindowController *shared();

    QTabWidget *tabViewController() const { return m_tabViewController; }
    ExternalToolsPreferencesView *externalToolsPane() const { return m_externalToolsPane; }

protected:
    void setupTabs();
    // The Git pane, labelled "Git" after External Tools; without one the window has only
    // the External Tools tab.
    QWidget *makeGitPane();

private:
    QTabWidget *m_tabViewController = nullptr;
    ExternalToolsPreferencesView *m_externalToolsPane = nullptr;
};
