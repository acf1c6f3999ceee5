#pragma once

#include "sftp/SFTPConnection.h"

#include <QString>

#include <functional>
#include <optional>

class QObject;
class QWidget;

// How a saved server is connected before a window opens it: a key login with its key file, a
// password login with the password kept for it or, when that is missing or refused, one the
// user types into a sheet; a typed password that worked may then be kept. Every attempt goes
// through the host key check: a key not known yet is shown with its fingerprint and trusted
// only when the user accepts it (then the attempt is repeated), a changed key is refused with
// a warning, and no password is ever sent before the key passed.
//
// Sheets and alerts go to `window`; the steps after an answer run only while `context` lives.
// There is no object to report from: each call takes the step to run once it has connected.
// GUI thread only.
class SFTPConnectProcedure
{
public:
    enum class Outcome {
        connected,
        failed,     // the connection failed (refused, unreachable, timed out...); the error text says why
        rejected,   // the server refused the password, or the key (or its passphrase) did not work
        keyRefused, // the server's key was not trusted (the user was told or declined)
        cancelled,  // the user stopped the attempt; nothing more is shown
    };
    using Finished = std::function<void(Outcome outcome, const QString &error)>;

    // One attempt with `password`, asking about the host key as described above. An attempt
    // that takes a moment shows "Connecting to <name>..." on `window` with a Cancel that stops
    // it at once (a server that accepts and never answers is otherwise given up only after the
    // stall time-out).
    static void connect(const SFTPConnection &connection, const std::optional<QString> &password, QWidget *window,
                        QObject *context, Finished finished);

    // Connects the server and calls `onConnected` once it is. Password logins try `password`
    // when given, else the kept one; key logins whose key file has a passphrase try the kept
    // passphrase. A missing password or passphrase, or one the server rejected, brings the sheet
    // that asks for it; any other failure is shown as itself. Does nothing without a window.
    static void connectAndOpen(const SFTPConnection &connection, QWidget *window, QObject *context,
                               std::function<void()> onConnected, const std::optional<QString> &password = std::nullopt);
    // "Connect to <name>": tries the typed text exactly as typed; success opens and then offers
    // to keep it, failure shows the "Connection Failed" sheet (the prompt does not come again).
    static void promptForPassword(const SFTPConnection &connection, QWidget *window, QObject *context,
                                  std::function<void()> onConnected);
    // "Save Password?": "Save" keeps exactly `password` in the secret store; an empty one is not offered.
    static void promptToSavePassword(const QString &password, const SFTPConnection &connection, QWidget *window);
    // The same two steps for the passphrase of a connection's key file.
    static void promptForPassphrase(const SFTPConnection &connection, QWidget *window, QObject *context,
                                    std::function<void()> onConnected);
    static void promptToSavePassphrase(const QString &passphrase, const SFTPConnection &connection, QWidget *window);
    static void showConnectionFailedAlert(const QString &error);
    static void showConnectionFailedSheet(const QString &error, QWidget *window);
};
