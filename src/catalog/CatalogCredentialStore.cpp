/*
 * Keeps the active and the pending device credential together as one JSON value in the keychain. A
 * load fetches the raw bytes from whichever tier holds them and then decodes them, so storage and
 * format stay separate steps. A change loads the envelope, alters its pending or active part and
 * writes the whole value back. Because each write replaces both credentials, the load and the
 * write must happen under one hold of the lock; plain loads do not take it.
 */
#include "catalog/CatalogCredentialStore.h"

#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"

namespace vandrel {

using platform::SecretInteraction;
using platform::SecretItemKey;
using platform::SecretTier;
namespace secstatus = platform::secstatus;

// Built on first use, which C++ makes thread-safe. It has to be recursive: rotateToken holds it
// while calling savePending and activatePending, which lock it again on the same thread and would
// deadlock on a plain mutex.
std::recursive_mutex& catalogCredentialLock() {
    static std::recursive_mutex lock;
    return lock;
}

CatalogKeychainCredentialStore::CatalogKeychainCredentialStore()
    : CatalogKeychainCredentialStore(catalogServerHost(), KeychainTokenStore::shared()) {}

CatalogKeychainCredentialStore::CatalogKeychainCredentialStore(std::string account,
                                                               std::shared_ptr<KeychainTokenStore> keychain)
    : account_(std::move(account)), keychain_(std::move(keychain)) {}

std::optional<CatalogDeviceCredential> CatalogKeychainCredentialStore::loadActiveCredential() {
    return loadEnvelope().active;
}

std::optional<CatalogDeviceCredential> CatalogKeychainCredentialStore::loadPendingCredential() {
    return loadEnvelope().pending;
}

void CatalogKeychainCredentialStore::savePending(const CatalogDeviceCredential& credential) {
    std::lock_guard lock(catalogCredentialLock());
    // Loaded inside the lock, so the active credential written back is the current one and not one
    // that a concurrent activation has just replaced.
    CatalogCredentialEnvelope envelope = loadEnvelope();
    envelope.pending = credential;
    saveEnvelope(envelope);
}

void CatalogKeychainCredentialStore::activatePending() {
    std::lock_guard lock(catalogCredentialLock());
    CatalogCredentialEnvelope envelope = loadEnvelope();
    if (!envelope.pending)
        throw CatalogSyncError::credentialMissing();
    envelope.active = std::move(envelope.pending);
    // A moved-from optional still counts as holding a value, so without this reset the envelope
    // would be saved with a hollow pending credential beside the active one.
    envelope.pending.reset();
    saveEnvelope(envelope);
}

void CatalogKeychainCredentialStore::discardPendingCredential() {
    std::lock_guard lock(catalogCredentialLock());
    CatalogCredentialEnvelope envelope = loadEnvelope();
    if (!envelope.pending)
        return;
    envelope.pending.reset();
    saveEnvelope(envelope);
}

bool CatalogKeychainCredentialStore::probeKeychainAvailability() {
    keychain_->resetDataProtectionKeychainAvailability();
    return keychain_->isDataProtectionKeychainAvailable();
}

void CatalogKeychainCredentialStore::deleteEnvelope() {
    std::lock_guard lock(catalogCredentialLock());
    auto& secrets = *keychain_->secretStore();
    if (keychain_->isDataProtectionKeychainAvailable()) {
        int status = secrets.remove({SecretTier::dataProtection, kCatalogCredentialService, account_});
        // "Not found" counts as done, so deleting succeeds when the item lives in one tier only or
        // was deleted before.
        if (status != secstatus::success && status != secstatus::itemNotFound)
            throw KeychainError::osStatus(status);
    }
    int status = secrets.remove({SecretTier::legacy, kCatalogCredentialService, account_});
    if (status != secstatus::success && status != secstatus::itemNotFound)
        throw KeychainError::osStatus(status);
}

CatalogCredentialEnvelope CatalogKeychainCredentialStore::loadEnvelope() {
    auto data = loadEnvelopeData();
    return data ? decodeEnvelope(*data) : CatalogCredentialEnvelope{};
}

std::optional<Bytes> CatalogKeychainCredentialStore::loadEnvelopeData() {
    const bool available = keychain_->isDataProtectionKeychainAvailable();
    if (available) {
        // A hit here ends the search. The legacy copy is not updated once this tier is in use, so
        // it may be older and must not win.
        if (auto data = keychain_->readDataProtectionKeychainItem(kCatalogCredentialService, account_))
            return data;
    }
    auto legacy = readLegacyItem();
    if (legacy && available) {
        try {
            // The bytes are copied undecoded, so an item in the earlier bare form moves over
            // unchanged and decodeEnvelope still recognises it there.
            keychain_->writeDataProtectionKeychainItem(kCatalogCredentialService, account_, *legacy);
        } catch (const std::exception&) {
            // The read still succeeds with the legacy bytes; the next read copies again.
        }
    }
    return legacy;
}

CatalogCredentialEnvelope CatalogKeychainCredentialStore::decodeEnvelope(const Bytes& data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    json value;
    try {
        value = jsonutil::parse(text);
    } catch (const JsonError&) {
        return {};
    }
    // An object without either member is no envelope (every member of an envelope is
    // optional, so it would read as an empty one and lose a bare credential).
    if (value.is_object() && (value.contains("active") || value.contains("pending"))) {
        try {
            // If the conversion throws, control falls through to the bare form below, and from
            // there to the empty envelope.
            return value.get<CatalogCredentialEnvelope>();
        } catch (const JsonError&) {
        }
    }
    try {
        return CatalogCredentialEnvelope{value.get<CatalogDeviceCredential>(), std::nullopt};
    } catch (const JsonError&) {
    }
    return {};
}

void CatalogKeychainCredentialStore::saveEnvelope(const CatalogCredentialEnvelope& envelope) {
    const std::string text = json(envelope).dump();
    const Bytes data(text.begin(), text.end());
    // Only one tier is written. A legacy item left behind is then out of date, but
    // loadEnvelopeData passes over it as long as the data-protection tier answers with the item.
    if (keychain_->isDataProtectionKeychainAvailable()) {
        keychain_->writeDataProtectionKeychainItem(kCatalogCredentialService, account_, data);
        return;
    }
    writeLegacyItem(data);
}

std::optional<Bytes> CatalogKeychainCredentialStore::readLegacyItem() {
    const SecretItemKey key{SecretTier::legacy, kCatalogCredentialService, account_};
    auto& secrets = *keychain_->secretStore();
    auto lookup = secrets.find(key, SecretInteraction::notAllowed, true);
    if (lookup.status == secstatus::interactionNotAllowed)
        lookup = secrets.find(key, SecretInteraction::allowed, true);
    switch (lookup.status) {
    case secstatus::success:
        return lookup.data;
    case secstatus::itemNotFound:
    case secstatus::interactionNotAllowed:
    case secstatus::authFailed:
    case secstatus::userCanceled:
        return std::nullopt;
    default:
        // Any other status is thrown, so a failing keychain is not mistaken for one that simply
        // holds no credential.
        throw KeychainError::osStatus(lookup.status);
    }
}

void CatalogKeychainCredentialStore::writeLegacyItem(const Bytes& data) {
    const SecretItemKey key{SecretTier::legacy, kCatalogCredentialService, account_};
    auto& secrets = *keychain_->secretStore();
    // Carries the mode that got through on to the add below. For example, a silent update answered
    // "interaction not allowed" is repeated with interaction; if that finds no item, the add may
    // prompt as well.
    SecretInteraction interaction = SecretInteraction::notAllowed;
    int status = secrets.update(key, data, interaction);
    if (status == secstatus::interactionNotAllowed) {
        interaction = SecretInteraction::allowed;
        status = secrets.update(key, data, interaction);
    }
    if (status == secstatus::itemNotFound)
        status = secrets.add(key, data, interaction);
    if (status != secstatus::success)
        throw KeychainError::osStatus(status);
}

} // namespace vandrel
