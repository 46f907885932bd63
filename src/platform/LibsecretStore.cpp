// The Secret Service through libsecret (see SecretStore.h).
#include "platform/SecretStore.h"

#include <cstring>
#include <libsecret/secret.h>
#include <string_view>

namespace vandrel::platform {
namespace {

// The tier picks the schema, and both schema objects are function statics, so the returned pointer
// stays valid for the rest of the program. With SECRET_SCHEMA_NONE libsecret matches the schema
// name along with the attributes, so a legacy search does not find a data protection item that has
// the same service and account.
const SecretSchema* schemaFor(SecretTier tier) {
    static const SecretSchema dataProtection = [] {
        // Zero-initialising the struct also ends the attribute list: libsecret reads attributes up
        // to the first one with a null name, here the entry after the last one assigned.
        SecretSchema schema{};
        schema.name = "com.quorvex.vandrel.DataProtectionItem";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[2] = {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    static const SecretSchema legacy = [] {
        SecretSchema schema{};
        schema.name = "com.quorvex.vandrel.GenericPassword";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return tier == SecretTier::dataProtection ? &dataProtection : &legacy;
}

// Owning wrappers of the GLib objects used here.
struct ErrorBox {
    // Stays null until a GLib call reports a failure through out(). The box frees the error, so
    // code that needs the status must work it out while the box is still in scope.
    GError* error = nullptr;
    ~ErrorBox() {
        if (error)
            g_error_free(error);
    }
    GError** out() { return &error; }
};

// Takes over one reference that the caller already owns and drops it at the end of the scope; it
// adds none of its own. Copying is deleted because two owners would drop the same reference twice.
struct ObjectRef {
    gpointer object = nullptr;
    explicit ObjectRef(gpointer o = nullptr) : object(o) {}
    ~ObjectRef() {
        if (object)
            g_object_unref(object);
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
};

// Owns both the list nodes and the reference held by each node. The pointer from first() is
// borrowed and must not be used after the list is gone; an empty list gives null.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    SecretItem* first() const { return items ? SECRET_ITEM(items->data) : nullptr; }
};

// The attribute table of a search, store or clear call. The table has no free functions and keeps
// bare pointers into the key's strings, so the key must outlive this object and stay unchanged
// meanwhile.
struct Attributes {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const SecretItemKey& key) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(key.service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(key.account.c_str()));
        // The legacy schema declares no access-group attribute, so the entry is added just for the
        // tier whose schema has it.
        if (key.tier == SecretTier::dataProtection)
            g_hash_table_insert(table, const_cast<char*>("access-group"),
                                const_cast<char*>(kSecretAccessGroup));
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// A GError as a keychain status.
int statusFor(const GError* error) {
    // A call can fail without filling in an error; that still has to become a failure status,
    // never success.
    if (!error)
        return secstatus::internalComponent;
    // Must come before the general G_IO_ERROR case below, which would otherwise report a
    // cancellation as notAvailable. The domain is compared along with the code because code
    // numbers are unique just within one domain.
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return secstatus::userCanceled;
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return secstatus::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return secstatus::itemNotFound;
        default:
            return secstatus::internalComponent;
        }
    }
    // No session bus, no Secret Service on it, or a D-Bus failure on the way.
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return secstatus::notAvailable;
    return secstatus::internalComponent;
}

// The shared service connection with an open session (secrets travel encrypted over D-Bus
// where the service supports it).
SecretService* serviceOrStatus(int& status) {
    // The status is written on failure alone, so callers start it at success and look at the
    // returned pointer. On success the caller owns the reference, which the callers here hand to
    // an ObjectRef.
    ErrorBox error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    // Whatever stopped the connection (no bus, a bus that could not be started for the
    // display, no service on it), no Secret Service could be reached; only a cancellation
    // says otherwise.
    if (!service) {
        const bool cancelled = error.error && statusFor(error.error) == secstatus::userCanceled;
        status = cancelled ? secstatus::userCanceled : secstatus::notAvailable;
    }
    return service;
}

// Finds the first matching item; with interaction allowed a locked one is unlocked (which
// may prompt). A locked item left locked gives the status a caller that needs its secret sees.
int search(SecretService* service, const SecretItemKey& key, SecretInteraction interaction, bool loadSecret,
           ItemList& found) {
    Attributes attributes(key);
    // SECRET_SEARCH_ALL is not set, so libsecret returns at most one item, which is why callers
    // look at first() alone.
    int flags = SECRET_SEARCH_NONE;
    if (interaction == SecretInteraction::allowed)
        flags |= SECRET_SEARCH_UNLOCK;
    if (loadSecret)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    ErrorBox error;
    found.items = secret_service_search_sync(service, schemaFor(key.tier), attributes.table,
                                             static_cast<SecretSearchFlags>(flags), nullptr, error.out());
    // The error is looked at before the list, since a failed search also gives an empty list and
    // would pass for itemNotFound.
    if (error.error)
        return statusFor(error.error);
    if (!found.first())
        return secstatus::itemNotFound;
    // Success means that an item exists, not that it is unlocked: callers that need the secret or
    // change it check the lock themselves.
    return secstatus::success;
}

// Meant for use after search(), which has already tried to unlock the item when interaction was
// allowed.
int lockedStatus(SecretInteraction interaction) {
    // Still locked after an unlock was asked for: the prompt was dismissed or impossible.
    return interaction == SecretInteraction::allowed ? secstatus::userCanceled
                                                     : secstatus::interactionNotAllowed;
}

// Copies the bytes into a new SecretValue that the caller must unref. The content type follows the
// bytes: valid UTF-8 without a NUL is text/plain, while 61 00 62 holds a NUL and becomes
// application/octet-stream. The length is passed explicitly, so a NUL does not cut the value
// short.
SecretValue* newValue(const Bytes& data) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    bool isText = text.find('\0') == std::string_view::npos &&
                  g_utf8_validate(text.data(), gssize(text.size()), nullptr);
    return secret_value_new(text.data(), gssize(text.size()),
                            isText ? "text/plain" : "application/octet-stream");
}

} // namespace

// Looks up one item and, when returnData is set, copies out its secret. Without returnData the
// result carries a status and empty data.
SecretLookup LibsecretStore::find(const SecretItemKey& key, SecretInteraction interaction, bool returnData) {
    int status = secstatus::success;
    ObjectRef service(serviceOrStatus(status));
    if (!service.object)
        return {status, {}};
    ItemList found;
    // A mere existence check never unlocks anything.
    status = search(SECRET_SERVICE(service.object), key,
                    returnData ? interaction : SecretInteraction::notAllowed, returnData, found);
    // An existence check ends here, before the lock is looked at, so a locked item still counts as
    // found.
    if (status != secstatus::success || !returnData)
        return {status, {}};
    SecretItem* item = found.first();
    if (secret_item_get_locked(item))
        return {lockedStatus(interaction), {}};
    // The search was asked to load the secret, but the item may still come back without one. It is
    // then loaded explicitly, and a value missing even after that is reported as
    // internalComponent.
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
        ErrorBox error;
        if (!secret_item_load_secret_sync(item, nullptr, error.out()))
            return {statusFor(error.error), {}};
        value = secret_item_get_secret(item);
        if (!value)
            return {secstatus::internalComponent, {}};
    }
    // The copy is made by length, so secrets with NUL bytes arrive whole. It has to happen before
    // the unref below, because the byte pointer belongs to the value.
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretLookup result{secstatus::success, Bytes(bytes, bytes + length)};
    // The secret leaves GLib's (non-pageable) memory only in our copy.
    secret_value_unref(value);
    return result;
}

// Replaces the secret of an existing item and leaves its label and attributes alone. A missing
// item gives itemNotFound; nothing is created.
int LibsecretStore::update(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) {
    int status = secstatus::success;
    ObjectRef service(serviceOrStatus(status));
    if (!service.object)
        return status;
    ItemList found;
    // The old secret is not needed, so it is not loaded.
    status = search(SECRET_SERVICE(service.object), key, interaction, false, found);
    if (status != secstatus::success)
        return status;
    SecretItem* item = found.first();
    if (secret_item_get_locked(item))
        return lockedStatus(interaction);
    SecretValue* value = newValue(data);
    ErrorBox error;
    bool ok = secret_item_set_secret_sync(item, value, nullptr, error.out());
    // Our reference is dropped whether or not the write succeeded.
    secret_value_unref(value);
    return ok ? secstatus::success : statusFor(error.error);
}

// Creates an item in the default collection. The duplicate check comes first because libsecret's
// store call overwrites an item with the same attributes instead of failing.
int LibsecretStore::add(const SecretItemKey& key, const Bytes& data, SecretInteraction interaction) {
    int status = secstatus::success;
    ObjectRef service(serviceOrStatus(status));
    if (!service.object)
        return status;
    SecretService* secretService = SECRET_SERVICE(service.object);
    {
        ItemList existing;
        // Searching without interaction is enough here: a locked match is still found and counts
        // as a duplicate, with no prompt.
        status = search(secretService, key, SecretInteraction::notAllowed, false, existing);
        if (status == secstatus::success)
            return secstatus::duplicateItem;
        // itemNotFound is the one status that lets the add go on. Any other failure leaves it
        // unknown whether the item exists, and storing could then overwrite it.
        if (status != secstatus::itemNotFound)
            return status;
    }
    // A locked default collection is unlocked only when interaction is allowed.
    {
        ErrorBox error;
        ObjectRef collection(secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, error.out()));
        if (error.error)
            return statusFor(error.error);
        // No default collection and no error skips this block; the store call below then decides
        // the outcome.
        if (collection.object && secret_collection_get_locked(SECRET_COLLECTION(collection.object))) {
            if (interaction == SecretInteraction::notAllowed)
                return secstatus::interactionNotAllowed;
            // A one-node list on the stack that borrows the collection, so it must not be freed
            // with g_list_free.
            GList objects{collection.object, nullptr, nullptr};
            ErrorBox unlockError;
            gint unlocked =
                secret_service_unlock_sync(secretService, &objects, nullptr, nullptr, unlockError.out());
            if (unlocked < 0 || unlockError.error)
                return statusFor(unlockError.error);
            // A dismissed prompt need not set an error, so the lock state is read again after the
            // unlock call.
            if (secret_collection_get_locked(SECRET_COLLECTION(collection.object)))
                return secstatus::userCanceled;
        }
    }
    Attributes attributes(key);
    SecretValue* value = newValue(data);
    ErrorBox error;
    // The service name doubles as the label that keyring programs show for the item.
    bool ok = secret_service_store_sync(secretService, schemaFor(key.tier), attributes.table,
                                        SECRET_COLLECTION_DEFAULT, key.service.c_str(), value, nullptr,
                                        error.out());
    secret_value_unref(value);
    return ok ? secstatus::success : statusFor(error.error);
}

// Clears by attributes without searching first, and takes no interaction setting.
int LibsecretStore::remove(const SecretItemKey& key) {
    int status = secstatus::success;
    ObjectRef service(serviceOrStatus(status));
    if (!service.object)
        return status;
    Attributes attributes(key);
    ErrorBox error;
    bool removed = secret_service_clear_sync(SECRET_SERVICE(service.object), schemaFor(key.tier),
                                             attributes.table, nullptr, error.out());
    if (error.error)
        return statusFor(error.error);
    // False without an error means that nothing was removed.
    return removed ? secstatus::success : secstatus::itemNotFound;
}

// Locks the collection that add() stores into, so its items need an unlock before their secrets
// can be read again.
int LibsecretStore::lockDefaultCollection() {
    int status = secstatus::success;
    ObjectRef service(serviceOrStatus(status));
    if (!service.object)
        return status;
    ErrorBox error;
    ObjectRef collection(secret_collection_for_alias_sync(SECRET_SERVICE(service.object),
                                                          SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                          nullptr, error.out()));
    if (error.error)
        return statusFor(error.error);
    // There is no default collection to lock, which is reported apart from a failed call.
    if (!collection.object)
        return secstatus::itemNotFound;
    GList objects{collection.object, nullptr, nullptr};
    ErrorBox lockError;
    // A negative count or an error is a failure; a count of zero still ends in success.
    if (secret_service_lock_sync(SECRET_SERVICE(service.object), &objects, nullptr, nullptr,
                                 lockError.out()) < 0 ||
        lockError.error)
        return statusFor(lockError.error);
    return secstatus::success;
}

} // namespace vandrel::platform
