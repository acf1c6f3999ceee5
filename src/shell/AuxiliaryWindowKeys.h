#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard around the windows that are not main windows (Get Info, Preferences, the log
// viewer, tool windows, dialogs and sheets):
// - Escape closes such a window (a dialog answers Escape itself, as Cancel);
// - when such a window goes away and leaves no window active (as happens without a window
//   manager), the window it came from is activated again with its focus widget, so that the
//   pane that had the keyboard has it again and the menu keys keep working.
// - while a modal window is up (an alert, a prompt, a sheet) the menu bar's keys do not reach
//   it, so the Quit keys are caught here and reported with quitRequested().
// Ctrl+W reaches such windows through the responder chain. Installed on the application by
// the application delegate; GUI thread only.
class AuxiliaryWindowKeys : public QObject
{
    Q_OBJECT
public:
    explicit AuxiliaryWindowKeys(QObject *parent = nullptr);
    ~AuxiliaryWindowKeys() override;

    // A top-level window that is neither a main window nor a popup, tooltip or splash.
    static bool isAuxiliaryWindow(const QWidget *window);

    // The keys of the Quit item (single chords).
    void setQuitKeys(const QList<QKeySequence> &keys) { m_quitKeys = keys; }

signals:
    void quitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void returnFocusFrom(QWidget *closing);

    // The main window that was active last: where the keyboard goes back to when a window
    // without a parent closes.
    QPointer<QWidget> m_lastMainWindow;
    QList<QKeySequence> m_quitKeys;
};
