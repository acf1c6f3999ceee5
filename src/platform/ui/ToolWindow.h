#pragma once

#include <QSize>
#include <QString>

class ToolDialog;
class QWidget;

// How a tool window is framed when it opens.
struct ToolWindowFrame {
    QString title;
    // The size it opens with; empty keeps the window's own size.
    QSize size;
    // The smallest size; empty allows 70 per cent of `size`.
    QSize minimum;
    // A child window of the opener's window, closed with it; otherwise a window of its own.
    bool ownedByOpener = false;
    // A window of its own that still closes when the opener's window goes. Having no parent, it
    // is not blocked while a window-modal alert shows on another window of the program (Qt blocks
    // a parent's whole family of windows), nor does its own alert block them.
    bool closesWithOpener = false;
    // Blocks the opener's window while it is open (implies `ownedByOpener`).
    bool windowModal = false;
    // A small palette floating above the opener's window (implies `ownedByOpener`).
    bool floating = false;
    // Hidden, not deleted, when closed, so that it can be presented again.
    bool keptWhenClosed = false;
};

// A window that answers Escape itself (the assistant window stops a running reply first) sets
// this property to true; the program's rule that Escape closes a window other than a main window
// then leaves it to the window.
inline constexpr char handlesEscapeProperty[] = "velmoraHandlesEscape";

// The one way a tool window opens: it becomes a window that deletes itself once closed (unless
// kept), titled
// and sized as `frame` says, centred over `opener`'s window (or on the primary screen without a
// visible opener), then shown, raised and given the focus. The opener keeps no reference.
void presentToolWindow(QWidget *window, QWidget *opener, const ToolWindowFrame &frame);

// A dialog in a window of its own: its `dialogTitle()` unless `title` is given, its preferred size
// and 70 per cent of that as the minimum; the frame is built before it is measured.
void presentToolWindow(ToolDialog *dialog, QWidget *opener, const QString &title = QString());
