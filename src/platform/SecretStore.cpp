// glib headers define `signals`: they come before any Qt header.
#include <libsecret/secret.h>

#include "platform/SecretStore.h"

namespace {

const SecretSchema &genericPasswordSchema()
{
    // Matching by the attributes alone finds items of the same service written by other tools.
    static const SecretSchema schema = {
        "com.velmora.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// libsecret's message of this thread's last call; cleared when a call starts, so describe() never
// words a later failure with an earlier one's message.
thread_local QString lastMessage;

int statusFor(GError *error)
{
    lastMessage = QString::fromUtf8(error->message ? error->message : "");
    int status = SecretStore::UnknownFailure;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        status = SecretStore::InteractionNotAllowed;
    else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        status = SecretStore::ItemNotFound;
    else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_ALREADY_EXISTS)
        status = SecretStore::DuplicateItem;
    else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        status = SecretStore::UserCanceled;
    else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        status = SecretStore::NotAvailable;
    g_error_free(error);
    return status;
}

} // namespace

namespace SecretStore {

QString describe(int status)
{
    QString text;
    switch (status) {
    case Success: return QStringLiteral("done");
    case ItemNotFound: text = QStringLiteral("no such item in the desktop's keyring"); break;
    case InteractionNotAllowed: text = QStringLiteral("the desktop's keyring is locked"); break;
    case DuplicateItem: text = QStringLiteral("the item is already in the desktop's keyring"); break;
    case AuthorizationFailed: text = QStringLiteral("the desktop's keyring refused access"); break;
    case InvalidParameters: text = QStringLiteral("the request to the desktop's keyring was not valid"); break;
    case NotAvailable: text = QStringLiteral("no Secret Service (the desktop's keyring) answered on the session bus"); break;
    case UserCanceled: text = QStringLiteral("the keyring request was cancelled"); break;
    default: text = QStringLiteral("the desktop's keyring failed"); break;
    }
    if (!lastMessage.isEmpty() && status != ItemNotFound)
        text += QStringLiteral(" (") + lastMessage + QLatin1Char(')');
    return text;
}

LookupResult find(const QString &service, const QString &account)
{
    lastMessage.clear();
    if (service.isEmpty() || account.isEmpty())
        return {InvalidParameters, {}};
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError *error = nullptr;
    SecretValue *value = secret_password_lookup_binary_sync(&genericPasswordSchema(), nullptr, &error,
                                                            "service", serviceText.constData(),
                                                            "account", accountText.constData(), nullptr);
    if (error)
        return {statusFor(error), {}};
    if (!value)
        return {ItemNotFound, {}};
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    LookupResult result{Success, QByteArray(bytes, static_cast<qsizetype>(length))};
    secret_value_unref(value);
    return result;
}

int store(const QString &service, const QString &account, const QByteArray &secret)
{
    lastMessage.clear();
    if (service.isEmpty() || account.isEmpty())
        return InvalidParameters;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError *error = nullptr;
    // The label names only the service: the account may be something the user keeps private.
    const gboolean stored = secret_password_store_binary_sync(&genericPasswordSchema(), SECRET_COLLECTION_DEFAULT,
                                                              serviceText.constData(), value, nullptr, &error,
                                                              "service", serviceText.constData(),
                                                              "account", accountText.constData(), nullptr);
    secret_value_unref(value);
    if (error)
        return statusFor(error);
    return stored ? Success : UnknownFailure;
}

int remove(const QString &service, const QString &account)
{
    lastMessage.clear();
    if (service.isEmpty() || account.isEmpty())
        return InvalidParameters;
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(&genericPasswordSchema(), nullptr, &error,
                                                        "service", serviceText.constData(),
                                                        "account", accountText.constData(), nullptr);
    if (error)
        return statusFor(error);
    return removed ? Success : ItemNotFound;
}

AccountsResult accounts(const QString &service)
{
    lastMessage.clear();
    if (service.isEmpty())
        return {InvalidParameters, {}};
    const QByteArray serviceText = service.toUtf8();
    GError *error = nullptr;
    GList *items = secret_password_search_sync(&genericPasswordSchema(),
                                               static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                               nullptr, &error, "service", serviceText.constData(), nullptr);
    if (error)
        return {statusFor(error), {}};
    AccountsResult result{Success, {}};
    for (GList *item = items; item; item = item->next) {
        GHashTable *attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
        if (!attributes)
            continue;
        if (const auto *account = static_cast<const char *>(g_hash_table_lookup(attributes, "account")))
            result.accounts.append(QString::fromUtf8(account));
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    if (result.accounts.isEmpty())
        result.status = ItemNotFound;
    return result;
}

int removeAll(const QString &service)
{
    lastMessage.clear();
    if (service.isEmpty())
        return InvalidParameters;
    const QByteArray serviceText = service.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(&genericPasswordSchema(), nullptr, &error,
                                                        "service", serviceText.constData(), nullptr);
    if (error)
        return statusFor(error);
    return removed ? Success : ItemNotFound;
}

void disconnect() { secret_service_disconnect(); }

} // namespace SecretStore
