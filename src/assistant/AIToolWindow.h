#pragma once

#include <QString>

#include <optional>

class QObject;

// What the assistant's tools need of a main window; the shell's window implements it. Both
// calls are made on the GUI thread.
class AIToolWindow
{
public:
    virtual ~AIToolWindow() = default;

    // The window as an object, so that a tool provider can tell when it is gone.
    virtual QObject *toolWindowObject() = 0;
    // The local folder the active pane shows; nothing for an SFTP tab or a pane without a folder.
    virtual std::optional<QString> activeLocalFolder() const = 0;
    // Shows `path` selected in the active pane (opening its folder there); false when it cannot.
    virtual bool revealInActivePane(const QString &path) = 0;
};
