#pragma once

#include "assistant/AICancellation.h"

#include <QPointer>
#include <QString>

#include <optional>

class AIToolWindow;

// Where a set of tools acts, fixed when the work that uses them starts (a chat message is sent,
// a workflow run begins): the local folder of the window the user used at that moment, that
// window for showing items, and the stop request of that work. A plain value, read on any thread;
// the window is only touched on the GUI thread.
struct AIToolContext {
    std::optional<QString> folder;
    QPointer<QObject> windowObject;
    AIToolWindow *window = nullptr;
    AICancellation cancel;

    // GUI thread: `window`'s active folder now (no folder without a window).
    static AIToolContext of(AIToolWindow *window);
    // GUI thread: the window while it exists.
    AIToolWindow *liveWindow() const { return windowObject ? window : nullptr; }
};
