#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QListWidget;
class QPushButton;
class ToolbarController;

// "Customize Toolbar": the items the toolbar may hold beside the ones it shows, to add,
// remove and reorder, the display mode, and "Use Default Set". "Done" applies the list.
class ToolbarCustomizeDialog : public QDialog
{
    Q_OBJECT
public:
    ToolbarCustomizeDialog(ToolbarController *controller, QWidget *parent = nullptr);

    QListWidget *availableList() const { return m_available; }
    QListWidget *shownList() const { return m_shown; }
    QComboBox *displayModePopup() const { return m_displayMode; }
    QPushButton *defaultSetButton() const { return m_defaultSet; }
    QPushButton *doneButton() const { return m_done; }

    // The identifiers in the shown list, in order.
    QStringList shownIdentifiers() const;
    static QString titleFor(const QString &identifier);

    void addSelected();
    void removeSelected();
    void moveSelected(int offset);
    // Resets the toolbar to its defaults and closes.
    void useDefaultSet();
    // Applies the shown list and the display mode, and closes.
    void applyAndClose();

private:
    void fillAvailable();

    QPointer<ToolbarController> m_controller;
    QListWidget *m_available;
    QListWidget *m_shown;
    QComboBox *m_displayMode;
    QPushButton *m_defaultSet;
    QPushButton *m_done;
};
