/*
 * Holds the one presenter that alerts go through and lets it be replaced. It starts as a console
 * version that answers at once, so its completion runs before present() returns.
 */
#include "platform/AlertPresenter.h"

#include <cstdio>

namespace {

// Until the GUI installs its presenter, alerts are printed and answered with the default button.
class ConsolePresenter final : public AlertPresenter
{
public:
    void present(const Alert &alert, Completion completion) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(alert.title), qPrintable(alert.message));
        // Calling an empty std::function throws, hence the test. A prompt's initial text comes
        // back as if the user had accepted it unchanged.
        if (completion)
            completion(Response{0, alert.textField.value_or(QString())});
    }
};

// Built on the first call, so it also works during the initialisation of other static objects.
std::unique_ptr<AlertPresenter> &current()
{
    static std::unique_ptr<AlertPresenter> presenter = std::make_unique<ConsolePresenter>();
    return presenter;
}

} // namespace

void AlertPresenter::presentMessage(Style style, const QString &title, const QString &message, QObject *parentWindow)
{
    Alert alert;
    alert.style = style;
    alert.title = title;
    alert.message = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = parentWindow;
    present(alert, [](const Response &) {});
}

AlertPresenter &AlertPresenter::shared()
{
    return *current();
}

// Replacing destroys the previous presenter, so references from an earlier shared() end here. Null
// is ignored, which keeps shared() from dereferencing nothing.
void AlertPresenter::install(std::unique_ptr<AlertPresenter> presenter)
{
    if (presenter)
        current() = std::move(presenter);
}
