#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Every alert and text prompt goes through one presenter, so tests can answer them.
class AlertPresenter
{
public:
    enum class Style { Informational, Warning, Critical };

    struct Alert {
        Style style = Style::Informational;
        QString title;
        QString message;
        QStringList buttons;          // first is the default; empty means "OK"
        // The button Return presses; a confirmation that loses data defaults to its Cancel.
        // Escape answers "Cancel", or "OK" where there is no "Cancel".
        int defaultButton = 0;
        std::optional<QString> textField; // initial text of a text field, when asked for
        QObject *parentWindow = nullptr;  // a QWidget window; null for an application-modal alert
        QString placeholder;              // grey hint shown while the text field is empty
        // How much of the text field's text starts selected, from its start; all of it when absent.
        std::optional<int> selectedLength;
        // The text field hides what is typed (passwords).
        bool secureTextField = false;
        // The text field takes several lines (a commit message): Return starts a new line.
        bool multilineTextField = false;
    };
    struct Response {
        int buttonIndex = 0; // index into `buttons`
        QString text;        // the text field's contents
    };
    using Completion = std::function<void(const Response &)>;

    virtual ~AlertPresenter() = default;
    // Shows the alert and calls `completion` (on the GUI thread) once it is answered.
    virtual void present(const Alert &alert, Completion completion) = 0;
    // A message with one "OK" button whose answer nobody waits for.
    void presentMessage(Style style, const QString &title, const QString &message, QObject *parentWindow);

    static AlertPresenter &shared();
    // Installs the presenter used from now on (the GUI's at start-up, a scripted one in tests).
    static void install(std::unique_ptr<AlertPresenter> presenter);
};
