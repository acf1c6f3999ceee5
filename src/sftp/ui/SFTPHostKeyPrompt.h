#pragma once

#include <QObject>
#include <QUuid>

#include <functional>

// After a connect or test that the host key check refused: asks the user about a server whose
// key is not known yet (showing its SHA256 fingerprint) and records the key only when they
// accept; a key that changed is refused with a warning and never recorded from here.
class SFTPHostKeyPrompt
{
public:
    // Calls `done` on the GUI thread with true when the key was accepted and recorded (the
    // caller then tries again), false in every other case. Nothing is asked when the last check
    // for `connectionId` found no unknown or changed key.
    // The question is a sheet on `window` when one is given.
    static void resolve(const QUuid &connectionId, QObject *context, std::function<void(bool trusted)> done,
                        QObject *window = nullptr);
    // Whether the last check for the id refused the server's key.
    static bool keyWasRefused(const QUuid &connectionId);
};
