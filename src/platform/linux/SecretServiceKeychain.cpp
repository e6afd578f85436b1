#include "platform/linux/SecretServiceKeychain.h"

#include "platform/Log.h"

#include <QScopeGuard>

#include <mutex>
#include <vector>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
// The search by paths is among the calls the library marks unstable; it has
// kept its form since it came.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace vorlen {

namespace {

const SecretSchema* itemSchema()
{
    static const SecretSchema schema = {
        "com.kelmora.Vorlen.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "label", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "accessible", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// libsecret's synchronous calls run their own loop; one call at a time keeps
// the emulated duplicate check and the add of one thread together.
std::mutex& callMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    ~Attributes() { g_hash_table_unref(table); }
    void set(const char* key, const QString& value)
    {
        g_hash_table_insert(table, g_strdup(key), g_strdup(value.toUtf8().constData()));
    }
};

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

qint32 statusOf(GError* error)
{
    // libsecret fails some calls without saying why (a bus where no Secret
    // Service runs makes it give up on the collections with a warning only).
    if (!error) {
        qCWarning(lcVault, "Secret Service call failed without an error");
        return KeychainStatus::notAvailable;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return KeychainStatus::userCanceled;
    }
    qCWarning(lcVault, "Secret Service call failed: %s", error->message);
    // A locked collection whose unlock was refused is not the same as no service at all.
    const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    g_error_free(error);
    return locked ? KeychainStatus::interactionNotAllowed : KeychainStatus::notAvailable;
}

// Runs a search; fills `values` and answers a status.
qint32 search(const KeychainQuery& query, bool all, QList<QByteArray>& values, GCancellable* cancellable)
{
    Attributes attributes;
    attributes.set("service", query.service);
    if (query.account)
        attributes.set("account", *query.account);
    if (query.label)
        attributes.set("label", *query.label);
    if (query.synchronizable)
        attributes.set("synchronizable", boolText(*query.synchronizable));

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, cancellable, &error);
    if (!service)
        return statusOf(error);
    // By the items' paths, not through item objects: an item object
    // subscribes to the service's signals from inside the call's own loop,
    // and what it leaves there when it goes is never freed.
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    const bool searched = secret_service_search_for_dbus_paths_sync(service, itemSchema(), attributes.table, cancellable, &unlocked,
        &locked, &error);
    const auto freeing = qScopeGuard([&] {
        g_strfreev(unlocked);
        g_strfreev(locked);
        g_object_unref(service);
    });
    if (!searched)
        return statusOf(error);
    std::vector<const gchar*> paths;
    for (gchar** path = unlocked; path && *path; ++path)
        paths.push_back(*path);
    gchar** opened = nullptr;
    const auto freeingOpened = qScopeGuard([&] { g_strfreev(opened); });
    const bool anyLocked = locked && *locked;
    if (anyLocked && query.mayUnlock && (all || paths.empty())) {
        secret_service_unlock_dbus_paths_sync(service, const_cast<const gchar**>(locked), cancellable, &opened, &error);
        if (error)
            return statusOf(error);
        for (gchar** path = opened; path && *path; ++path)
            paths.push_back(*path);
    }
    if (paths.empty())
        // Items exist but none could be unlocked.
        return anyLocked ? KeychainStatus::interactionNotAllowed : KeychainStatus::itemNotFound;
    if (!all)
        paths.resize(1);
    paths.push_back(nullptr);
    GHashTable* secrets = secret_service_get_secrets_for_dbus_paths_sync(service, paths.data(), cancellable, &error);
    if (!secrets)
        return statusOf(error);
    qint32 status = KeychainStatus::interactionNotAllowed;
    for (const gchar* path : paths) {
        auto* secret = path ? static_cast<SecretValue*>(g_hash_table_lookup(secrets, path)) : nullptr;
        if (!secret)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        values.append(QByteArray(bytes, qsizetype(length)));
        status = KeychainStatus::success;
    }
    g_hash_table_unref(secrets);
    return status;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain()
    : m_cancellable(g_cancellable_new())
{
}

SecretServiceKeychain::~SecretServiceKeychain()
{
    g_object_unref(m_cancellable);
}

void SecretServiceKeychain::interruptWaits()
{
    g_cancellable_cancel(m_cancellable);
}

KeychainSearchResult SecretServiceKeychain::copyMatching(const KeychainQuery& query, bool all)
{
    std::lock_guard lock(callMutex());
    KeychainSearchResult result;
    result.status = search(query, all, result.values, m_cancellable);
    return result;
}

namespace {

// Stores the item; the Secret Service replaces one with the same attributes.
qint32 store(const KeychainItem& item, GCancellable* cancellable)
{
    Attributes attributes;
    attributes.set("service", item.service);
    attributes.set("account", item.account);
    if (item.label)
        attributes.set("label", *item.label);
    attributes.set("synchronizable", boolText(item.synchronizable));
    attributes.set("accessible", item.accessibility == KeychainAccessibility::afterFirstUnlock
            ? QStringLiteral("afterFirstUnlock")
            : QStringLiteral("afterFirstUnlockThisDeviceOnly"));

    GError* error = nullptr;
    SecretValue* value = secret_value_new(item.value.constData(), item.value.size(), "application/octet-stream");
    const QByteArray label = item.label.value_or(item.account).toUtf8();
    const gboolean stored = secret_password_storev_binary_sync(itemSchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
        label.constData(), value, cancellable, &error);
    secret_value_unref(value);
    if (!stored)
        return error ? statusOf(error) : KeychainStatus::notAvailable;
    return KeychainStatus::success;
}

} // namespace

qint32 SecretServiceKeychain::add(const KeychainItem& item)
{
    std::lock_guard lock(callMutex());
    // The Secret Service replaces an item with the same attributes; the
    // keychain contract is to refuse instead, so look first.
    QList<QByteArray> existing;
    const qint32 found = search(KeychainQuery { item.service, item.account, std::nullopt, item.synchronizable }, false,
        existing, m_cancellable);
    if (found == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    if (found != KeychainStatus::itemNotFound)
        return found;
    return store(item, m_cancellable);
}

qint32 SecretServiceKeychain::update(const KeychainItem& item)
{
    std::lock_guard lock(callMutex());
    QList<QByteArray> existing;
    const qint32 found = search(KeychainQuery { item.service, item.account, std::nullopt, item.synchronizable }, false,
        existing, m_cancellable);
    if (found != KeychainStatus::success)
        return found;
    return store(item, m_cancellable);
}

} // namespace vorlen
