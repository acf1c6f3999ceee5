#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Generic-password items in the desktop's Secret Service (libsecret), found by the two
// attributes `service` and `account`. There is no fallback: where no secret service answers,
// every call fails with `NotAvailable`. Calls are synchronous on the calling thread.
//
// Results are the Secret Service's own outcomes; `describe` words them for the user, with
// libsecret's message of the last failure on this thread.
namespace SecretStore {

enum Status : int {
    Success = 0,
    ItemNotFound,
    InteractionNotAllowed, // the collection is locked and may not be unlocked here
    DuplicateItem,
    AuthorizationFailed,
    InvalidParameters,
    NotAvailable, // no secret service answered
    UserCanceled,
    UnknownFailure,
};

// What a status means, in the Secret Service's terms ("the keyring is locked"), followed by
// libsecret's own message when this thread's last call failed with one.
QString describe(int status);

struct LookupResult {
    int status = UnknownFailure;
    QByteArray secret; // only with Success
};

// The secret of the item with the two attributes.
LookupResult find(const QString &service, const QString &account);
// Stores `secret` under the two attributes. An existing item with the same attributes is
// updated in place, so there is never a moment without it.
int store(const QString &service, const QString &account, const QByteArray &secret);
// Removes every item with the two attributes; ItemNotFound when there was none.
int remove(const QString &service, const QString &account);

struct AccountsResult {
    int status = UnknownFailure;
    QStringList accounts; // only with Success; in the order the service gave them
};

// The accounts of every item of `service`; ItemNotFound when there is none.
AccountsResult accounts(const QString &service);
// Removes every item of `service`; ItemNotFound when there was none.
int removeAll(const QString &service);

// Lets go of the connection to the secret service; the next call connects afresh, to the
// session bus that DBUS_SESSION_BUS_ADDRESS names then.
void disconnect();

} // namespace SecretStore
