#include "shell/ResponderChain.h"

#include "shell/AuxiliaryWindowKeys.h"
#include "shell/MainWindowController.h"
#include "sftp/ui/SFTPTransferBatch.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <optional>

namespace {

bool isOneOf(const QByteArray &action, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (action == name)
            return true;
    }
    return false;
}

// What QTextEdit and QPlainTextEdit have in common, read through one set of functions.
struct TextState {
    bool readOnly = false;
    bool hasSelection = false;
    bool undo = false;
    bool redo = false;
    bool hasText = false;
};

// An editable combo box edits through its line edit.
const QWidget *editor(const QWidget *widget)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(widget); combo && combo->lineEdit())
        return combo->lineEdit();
    return widget;
}

QWidget *editor(QWidget *widget)
{
    return const_cast<QWidget *>(editor(static_cast<const QWidget *>(widget)));
}

std::optional<TextState> textState(const QWidget *widget)
{
    widget = editor(widget);
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
        // A password field never hands its text out.
        const bool secret = line->echoMode() != QLineEdit::Normal;
        return TextState{line->isReadOnly(), line->hasSelectedText() && !secret, line->isUndoAvailable(),
                         line->isRedoAvailable(), !line->text().isEmpty()};
    }
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget)) {
        return TextState{edit->isReadOnly(), edit->textCursor().hasSelection(), edit->document()->isUndoAvailable(),
                         edit->document()->isRedoAvailable(), !edit->document()->isEmpty()};
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) {
        return TextState{plain->isReadOnly(), plain->textCursor().hasSelection(), plain->document()->isUndoAvailable(),
                         plain->document()->isRedoAvailable(), !plain->document()->isEmpty()};
    }
    return std::nullopt;
}

// Ctrl+W closes a window that is not a main window; in a main window it closes a tab.
bool closesKeyWindow(const QWidget *window, const QByteArray &action)
{
    return action == "closeTab:" && AuxiliaryWindowKeys::isAuxiliaryWindow(window);
}

bool keyWindowResponds(const QWidget *window, const QByteArray &action)
{
    return window && (isOneOf(action, {"miniaturize:", "zoom:", "toggleFullScreen:"}) || closesKeyWindow(window, action));
}

bool applicationResponds(const QByteArray &action)
{
    return isOneOf(action, {"terminate:", "arrangeInFront:"});
}

} // namespace

ResponderChain::Context ResponderChain::current()
{
    Context context;
    context.focusWidget = QApplication::focusWidget();
    context.keyWindow = QApplication::activeWindow();
    context.modal = QApplication::activeModalWidget() != nullptr;
    return context;
}

bool ResponderChain::textWidgetResponds(const QWidget *widget, const QByteArray &action)
{
    const std::optional<TextState> state = textState(widget);
    if (!state)
        return false;
    const bool canPaste = !state->readOnly && !QApplication::clipboard()->text().isEmpty();
    if (action == "copy:")
        return state->hasSelection;
    if (action == "cut:" || action == "delete:")
        return state->hasSelection && !state->readOnly;
    if (action == "paste:" || action == "pasteAsPlainText:")
        return canPaste;
    if (action == "undo:")
        return state->undo && !state->readOnly;
    if (action == "redo:")
        return state->redo && !state->readOnly;
    if (action == "selectAll:")
        return state->hasText;
    return false;
}

bool ResponderChain::performOnTextWidget(QWidget *widget, const QByteArray &action)
{
    if (!textWidgetResponds(widget, action))
        return false;
    widget = editor(widget);
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        if (action == "copy:") line->copy();
        else if (action == "cut:") line->cut();
        else if (action == "paste:" || action == "pasteAsPlainText:") line->paste();
        else if (action == "delete:") line->del();
        else if (action == "undo:") line->undo();
        else if (action == "redo:") line->redo();
        else if (action == "selectAll:") line->selectAll();
        return true;
    }
    auto run = [&action](auto *edit) {
        if (action == "copy:") edit->copy();
        else if (action == "cut:") edit->cut();
        else if (action == "paste:") edit->paste();
        else if (action == "pasteAsPlainText:") edit->insertPlainText(QApplication::clipboard()->text());
        else if (action == "delete:") edit->textCursor().removeSelectedText();
        else if (action == "undo:") edit->undo();
        else if (action == "redo:") edit->redo();
        else if (action == "selectAll:") edit->selectAll();
    };
    if (auto *edit = qobject_cast<QTextEdit *>(widget))
        run(edit);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        run(plain);
    return true;
}

namespace {

bool isEditAction(const QByteArray &action)
{
    return isOneOf(action, {"copy:", "cut:", "paste:", "pasteAsPlainText:", "delete:", "undo:", "redo:", "selectAll:"});
}

// The first widget from the focus widget up that implements `action`. A text field owns the
// editing actions even when it cannot run one now (nothing selected): the item is then
// disabled rather than handed on to the window, where "copy:" would copy files.
QWidget *focusResponder(QWidget *focus, const QByteArray &action)
{
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (isEditAction(action) && textState(widget))
            return widget;
        if (const auto *responder = dynamic_cast<const ActionResponder *>(widget); responder && responder->respondsToAction(action))
            return widget;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

} // namespace

bool ResponderChain::responds(const Context &context, const QByteArray &action)
{
    if (QWidget *widget = focusResponder(context.focusWidget, action))
        return textState(widget) ? textWidgetResponds(widget, action) : true;
    if (context.modal)
        return false;
    return keyWindowResponds(context.keyWindow, action)
        || (context.keyMainWindow && context.keyMainWindow->respondsToAction(action)) || applicationResponds(action);
}

bool ResponderChain::perform(const Context &context, const QByteArray &action, QAction *sender)
{
    if (QWidget *widget = focusResponder(context.focusWidget, action)) {
        if (textState(widget))
            return performOnTextWidget(widget, action);
        dynamic_cast<ActionResponder *>(widget)->performAction(action, sender);
        return true;
    }
    if (context.modal)
        return false;
    if (keyWindowResponds(context.keyWindow, action)) {
        QWidget *window = context.keyWindow;
        if (closesKeyWindow(window, action))
            window->close();
        else if (action == "miniaturize:")
            window->showMinimized();
        else if (action == "zoom:")
            window->isMaximized() ? window->showNormal() : window->showMaximized();
        else
            window->isFullScreen() ? window->showNormal() : window->showFullScreen();
        return true;
    }
    if (context.keyMainWindow && context.keyMainWindow->performAction(action, sender))
        return true;
    if (action == "terminate:") {
        quit(context.keyWindow);
        return true;
    }
    if (action == "arrangeInFront:") {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !window->isMinimized() && window->windowType() != Qt::Popup)
                window->raise();
        }
        if (context.keyWindow)
            context.keyWindow->raise();
        return true;
    }
    return false;
}

void ResponderChain::quit(QWidget *keyWindow)
{
    // A modal window closes only when answered (an alert without Cancel refuses), which would
    // drop the quit: with one up, leaving every event loop ends the run with nothing it asked
    // about done. Decided before the question about transfers, itself a modal alert.
    const bool modalOpen = QApplication::activeModalWidget() != nullptr;
    // Transfers that still run are not cut off without asking.
    SFTPTransferBatch::askBeforeStopping(SFTPTransferBatch::runningCount(), QStringLiteral("Quit"), keyWindow, [modalOpen] {
        // Agreed to: the windows that close on the way out find nothing left to ask about.
        SFTPTransferBatch::cancelAll();
        if (modalOpen)
            QCoreApplication::exit(0);
        else
            QApplication::quit();
    });
}
