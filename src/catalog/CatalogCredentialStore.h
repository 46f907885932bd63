#pragma once
// The device credential of the company catalog: one keychain item (service
// kCatalogCredentialService, account = the catalog server's host) whose value is the JSON of
// a CatalogCredentialEnvelope: the active credential the catalog calls use and, between a
// token answer and its activation, a pending one. Never in the database or a file.
//
// Tiers (KeychainTokenStore, platform/SecretStore.h): the data-protection tier whenever it
// is available (availability as KeychainTokenStore reports it; an "unavailable" answer is
// asked again), the legacy tier otherwise. A read looks in the data-protection tier first,
// then in the legacy tier, and copies a legacy hit into the data-protection tier (a failed
// copy is ignored; the legacy item stays). Legacy requests are non-interactive first and
// repeated once interactively only when the keyring answers "interaction not allowed".
//
// Reading: a missing item, a legacy item that cannot be shown without interaction, a
// refused authentication and a cancelled prompt all read as no credential. An item that is
// not a valid envelope reads as its earlier form (one bare credential, taken as active), or
// else as an empty envelope; nothing of it is an error.
//
// Writes: the data-protection tier when available (update, else add), otherwise the legacy
// item (update, else add). Keychain failures are KeychainError with the keychain status.
// savePending, activatePending, discardPendingCredential and deleteEnvelope each read and
// write the whole item under catalogCredentialLock(), a process-wide recursive lock that
// callers also hold across a sequence (rotation, activation, revocation) that must not
// interleave with another.
#include "catalog/CatalogWireRecords.h"
#include "cloud/KeychainTokenStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vandrel {

inline constexpr const char* kCatalogCredentialService = "com.quorvex.vandrel.catalog-device.v1";

// Serialises every read-modify-write of the catalog credential item in this process.
std::recursive_mutex& catalogCredentialLock();

class CatalogCredentialStoring {
public:
    virtual ~CatalogCredentialStoring() = default;
    virtual std::optional<CatalogDeviceCredential> loadActiveCredential() = 0;
    virtual std::optional<CatalogDeviceCredential> loadPendingCredential() = 0;
    // Stores `credential` as the pending one and keeps the active one.
    virtual void savePending(const CatalogDeviceCredential& credential) = 0;
    // The pending credential becomes the active one. Throws CatalogSyncError::credentialMissing
    // (nothing written) when there is no pending credential.
    virtual void activatePending() = 0;
    // Forgets the pending credential and keeps the active one; nothing stored: no write.
    virtual void discardPendingCredential() = 0;
    // Removes the item from both tiers: the data-protection one first (a failure other than
    // "not found" is thrown and the legacy item is then kept), then the legacy one.
    virtual void deleteEnvelope() = 0;
    // Whether this process can read the keychain at all, asked afresh (a remembered answer
    // is forgotten first). Sync treats a missing credential in an unreadable keychain as
    // temporary.
    virtual bool probeKeychainAvailability() = 0;
};

class CatalogKeychainCredentialStore final : public CatalogCredentialStoring {
public:
    // The account is catalogServerHost(); the keychain is KeychainTokenStore::shared().
    CatalogKeychainCredentialStore();
    CatalogKeychainCredentialStore(std::string account, std::shared_ptr<KeychainTokenStore> keychain);

    const std::string& account() const { return account_; }

    std::optional<CatalogDeviceCredential> loadActiveCredential() override;
    std::optional<CatalogDeviceCredential> loadPendingCredential() override;
    void savePending(const CatalogDeviceCredential& credential) override;
    void activatePending() override;
    void deleteEnvelope() override;
    void discardPendingCredential() override;
    bool probeKeychainAvailability() override;

    // The item's bytes as the read rules above find them; nothing when there is no item.
    std::optional<Bytes> loadEnvelopeData();
    // Never fails: envelope, else a bare credential as active, else empty.
    static CatalogCredentialEnvelope decodeEnvelope(const Bytes& data);
    void saveEnvelope(const CatalogCredentialEnvelope& envelope);

private:
    CatalogCredentialEnvelope loadEnvelope();
    std::optional<Bytes> readLegacyItem();
    void writeLegacyItem(const Bytes& data);

    std::string account_;
    std::shared_ptr<KeychainTokenStore> keychain_;
};

} // namespace vandrel
