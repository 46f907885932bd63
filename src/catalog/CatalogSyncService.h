#pragma once
// CatalogSyncService: reports to the company catalog, per archive volume, the projects that
// are verified on it. prepare() queues one manifest per changed volume in the database's
// catalog outbox; drainOnce() sends the oldest due item and records the outcome. A service
// is built for one use; it keeps nothing between calls (settings, credential and outbox are
// read afresh every time).
//
// Both fail closed: sync must be enabled and the keychain must hold the active credential
// of the device the settings name. A missing credential in a readable keychain, a
// credential of another device, an untrusted server address, a refused renewal and the
// server's revoking or "review" answers switch sync off with a Russian reason (it stays
// off until the device is paired again); only a keychain this process cannot read leaves
// it on (a dump catalog_credential_missing, credentialMissing thrown).
//
// prepare(): throws CatalogSyncError::disabled ("идёт обновление" while an update
// installs; the stored reason or "отключено вручную" when off), credentialMissing, or the
// store's and keychain's errors. The idempotency key of a manifest is
// "<device>:<volume>:<sha256 of its canonical JSON>", so an unchanged manifest is never
// queued twice and rows already queued are never touched. A manifest that differs from the
// volume's last acknowledged one only in baseRemoteVersion is not queued either: the server
// holds its content already (a server that raises the version on every accepted upload
// would otherwise be sent the same volume for ever). Returns how many rows it added.
//
// drainOnce(now): true when an item was acknowledged or the credential was renewed after
// "expired_token" (calling again may succeed); false to stop for now (update installing,
// sync off, nothing due, version conflict resolved, rate limited); a thrown error means
// stop and report. Answers and their effects on the item and the settings:
//   transport failure           retry "network" (5 s doubling to 3600 s), error thrown
//   200/201 matching ack        acked, checkpoint and history in one transaction; true
//   unusable ack / other code   item put back as before the claim; invalidResponse
//   expired_token               item put back, credential rotated; true (or the failure)
//   revoking codes              sync off "Доступ устройства отозван"; invalidCredential
//   version_conflict            item blocked, checkpoint at the server's version; false
//   idempotency_mismatch        item blocked, sync off; invalidResponse
//   rate_limited                retry at least retry-after; false
//   invalid_request/_origin/_scope, payload_too_large: item blocked, sync off; invalidResponse
// Nothing is left "sending" by a finished call; a row abandoned by a killed process is
// claimed again once the store's claim lease has passed (attempts kept): resending is safe,
// the idempotency key makes the server acknowledge a duplicate.
#include "catalog/CatalogCredentialStore.h"
#include "catalog/CatalogTransport.h"
#include "model/DiagnosticCodes.h"
#include "platform/KeyValueStore.h"
#include "store/SQLiteStore.h"
#include "support/Clock.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace vandrel {

class CatalogSyncService {
public:
    struct Parts {
        std::shared_ptr<CatalogHTTPTransport> transport;
        std::shared_ptr<CatalogCredentialStoring> credentials;
        std::shared_ptr<Clock> clock;                      // default Clock::system()
        std::shared_ptr<platform::KeyValueStore> defaults; // default FileKeyValueStore::standard()
    };

    // Stores its parts; no I/O.
    CatalogSyncService(SQLiteStore& store, Parts parts);

    int prepare();
    bool drainOnce(SystemTime now);

private:
    // Switches sync off with `reason` and throws `error`, or the store's error.
    [[noreturn]] void disableAndThrow(const std::string& reason, const std::exception_ptr& error);
    void dump(DiagnosticCode code, std::string_view message, const char* context);
    // The expired_token row: put the item back, renew once.
    bool renewAfterExpiredToken(const CatalogSyncSettings& settings, const CatalogSyncOutboxItem& item,
                                std::int64_t generation);
    bool acknowledge(const CatalogSyncOutboxItem& item, const std::string& body);

    SQLiteStore& store_;
    Parts parts_;
};

} // namespace vandrel
