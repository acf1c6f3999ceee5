#pragma once

#include "platform/ActionResponder.h"

#include <QByteArray>

class MainWindowController;
class QAction;
class QWidget;

// Where a menu item without a target of its own is delivered: the focus widget and its
// ancestors (text fields answer the standard editing actions, an ActionResponder its own),
// then the key window (minimise, zoom, full screen), then the key main window's controller,
// then the application (quit, bring all to front). GUI thread only.
class ResponderChain
{
public:
    struct Context {
        QWidget *focusWidget = nullptr;
        QWidget *keyWindow = nullptr;
        MainWindowController *keyMainWindow = nullptr;
        // While a modal dialog runs only the focus chain answers.
        bool modal = false;
    };

    // The application's focus widget, active window and modal state; `keyMainWindow` is the
    // caller's to fill.
    static Context current();

    static bool responds(const Context &context, const QByteArray &action);
    // False when nobody answers.
    static bool perform(const Context &context, const QByteArray &action, QAction *sender);
    // The application's Quit ("terminate:"), also while a modal window is up: running
    // transfers are asked about first, over `keyWindow`.
    static void quit(QWidget *keyWindow);

    // The standard editing actions of line edits and text edits ("copy:", "paste:", ...).
    static bool textWidgetResponds(const QWidget *widget, const QByteArray &action);
    static bool performOnTextWidget(QWidget *widget, const QByteArray &action);
};
