// The catalog sync service: prepare queues changed manifests, drainOnce sends one due item.
// Every outcome of a send ends with the item out of "sending" (acked, blocked, back to
// pending, or put back as it was), so a finished call never strands a row.
#include "catalog/CatalogSyncService.h"

#include "catalog/CatalogDeviceAuthorizationService.h"
#include "catalog/CatalogErrorRules.h"
#include "catalog/CatalogUpdateFlag.h"
#include "catalog/CatalogWireRecords.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "model/DiagnosticsLog.h"
#include "support/Json.h"

namespace vandrel {

namespace {

// Has no leading slash, because drainOnce puts "/" between it and the server address.
constexpr std::string_view kDeltasPath = "api/archive/device/catalog/deltas";
constexpr const char* kKeychainUnreadableMessage =
    "Хранилище паролей недоступно этому процессу — ключ каталога не прочитан. Каталог не отключаем: это временно "
    "(например, идёт обновление).";
constexpr const char* kRevokedReason = "Доступ устройства отозван";

// An exception_ptr can only be examined by rethrowing it, so the type is found by catching. An
// error of another type, such as a UrlError of the transport, gives false. The pointer must not be
// null.
bool isSyncErrorOfKind(const std::exception_ptr& error, CatalogSyncError::Kind kind) {
    try {
        std::rethrow_exception(error);
    } catch (const CatalogSyncError& syncError) {
        return syncError.kind() == kind;
    } catch (...) {
        return false;
    }
}

// Text for the diagnostics only. A thrown object that is not a std::exception still gets a fixed
// text, so building a message does not replace the error being reported.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

// True when `manifest` says what the volume's last acknowledged manifest said and differs
// from it at most in baseRemoteVersion: the server holds it already, whatever version it
// gave the volume since.
bool isLastAcknowledgedApartFromVersion(const CatalogSyncManifest& manifest,
                                        const std::optional<std::string>& acknowledgedPayload) {
    // A volume with no acknowledged payload has nothing to compare with, so its manifest goes on
    // to be queued.
    if (!acknowledgedPayload)
        return false;
    try {
        const json acknowledged = jsonutil::parse(*acknowledgedPayload);
        // The copy takes over the acknowledged version, so the two canonical texts can differ only
        // in the other fields. With version 7 in the manifest, 6 in the acknowledged payload and
        // all else equal, the copy becomes 6 and the result is true.
        CatalogSyncManifest atThatVersion = manifest;
        atThatVersion.baseRemoteVersion = acknowledged.at("baseRemoteVersion").get<std::int64_t>();
        return canonicalJSON(atThatVersion) == *acknowledgedPayload;
    } catch (const std::exception&) {
        // A stored payload that does not parse or has no usable baseRemoteVersion counts as
        // different: the manifest is then queued rather than skipped.
        return false;
    }
}

} // namespace

// Only the clock and the defaults have a fallback; transport and credentials must be supplied
// before the calls that use them. The store is held by reference and must outlive the service.
CatalogSyncService::CatalogSyncService(SQLiteStore& store, Parts parts) : store_(store), parts_(std::move(parts)) {
    if (!parts_.clock)
        parts_.clock = Clock::system();
    if (!parts_.defaults)
        parts_.defaults = platform::FileKeyValueStore::standard();
}

void CatalogSyncService::dump(DiagnosticCode code, std::string_view message, const char* context) {
    DiagnosticsLog::recordDump(code, message, std::string(context), parts_.clock->now(), *parts_.defaults);
}

void CatalogSyncService::disableAndThrow(const std::string& reason, const std::exception_ptr& error) {
    store_.disableCatalogSync(reason); // its own failure is thrown instead
    std::rethrow_exception(error);
}

int CatalogSyncService::prepare() {
    // An installing update and disabled sync are errors here, while drainOnce answers both with
    // false.
    if (isUpdateInstalling())
        throw CatalogSyncError::disabled("идёт обновление");
    const CatalogSyncSettings settings = store_.loadCatalogSyncSettings();
    if (!settings.enabled)
        throw CatalogSyncError::disabled(settings.disabledReason.value_or("отключено вручную"));
    const auto credential = parts_.credentials->loadActiveCredential();
    // Tests both optionals before reading them. Beyond the block below the credential is known to
    // be present, because disableAndThrow does not return; the key built in the loop relies on
    // that.
    const bool sameDevice = credential && settings.deviceID && credential->deviceID == *settings.deviceID;
    if (!sameDevice) {
        // An empty result can mean no credential or an unreadable keychain, and the probe tells
        // them apart. Only the unreadable case leaves sync on. With a credential of another device
        // the probe is skipped, since the keychain has evidently been read.
        if (!credential && !parts_.credentials->probeKeychainAvailability()) {
            dump(DiagnosticCode::catalogCredentialMissing, kKeychainUnreadableMessage, "prepare");
            throw CatalogSyncError::credentialMissing();
        }
        dump(DiagnosticCode::catalogDisabledFailClosed,
             "Требуется повторное подключение устройства: ключ каталога не найден или принадлежит другому "
             "устройству.",
             "prepare");
        disableAndThrow("Требуется повторное подключение устройства",
                        std::make_exception_ptr(CatalogSyncError::credentialMissing()));
    }

    int added = 0;
    for (const auto& manifest : store_.buildCatalogManifests()) {
        // The key alone would not catch this case: baseRemoteVersion is part of the hashed JSON,
        // so a new version gives a new hash and with it a new key.
        if (isLastAcknowledgedApartFromVersion(manifest, store_.loadLastAcknowledgedCatalogPayload(manifest.volumeUUID)))
            continue;
        const std::string payload = canonicalJSON(manifest);
        const std::string hash = manifestSHA256(manifest);
        const std::string key = credential->deviceID + ":" + manifest.volumeUUID + ":" + hash;
        if (store_.enqueueCatalogManifest(key, manifest.volumeUUID, payload, hash))
            ++added;
    }
    return added;
}

bool CatalogSyncService::drainOnce(SystemTime now) {
    if (isUpdateInstalling())
        return false;
    const CatalogSyncSettings settings = store_.loadCatalogSyncSettings();
    if (!settings.enabled)
        return false;
    try {
        // Checked before the credential is loaded, so no token is put into a request for a refused
        // address.
        requireTrustedCatalogServerURL(settings.serverURL);
    } catch (...) {
        // Recorded first, because the next call leaves the function.
        DiagnosticsLog::record(DiagnosticCode::catalogDisabledFailClosed, parts_.clock->now(), *parts_.defaults);
        disableAndThrow("Недоверенный адрес сервера", std::current_exception());
    }

    auto credential = parts_.credentials->loadActiveCredential();
    const bool registered = credential && settings.deviceID && credential->deviceID == *settings.deviceID;
    const auto makeDeviceService = [&] {
        return CatalogDeviceAuthorizationService(
            settings.serverURL, {parts_.transport, parts_.credentials, parts_.clock, parts_.defaults});
    };

    // Renewal before sending.
    if (registered && credential->accessExpiresAt <= now + CatalogDeviceAuthorizationService::kRefreshMargin &&
        credential->refreshExpiresAt > now) {
        // Entered only while the refresh token is still valid. An access token that expires
        // exactly at the margin is already renewed. If the refresh token has expired, no renewal
        // is tried and the access token serves until its own end.
        try {
            // Replaces the local credential, so the check below and the request headers use the
            // renewed token and generation.
            credential = makeDeviceService().rotateToken(credential->generation);
        } catch (...) {
            const auto error = std::current_exception();
            // Only invalidCredential counts as a refusal and switches sync off. Any other failure,
            // such as a lost connection, leaves the settings alone and is passed on to the caller.
            if (isSyncErrorOfKind(error, CatalogSyncError::Kind::invalidCredential)) {
                dump(DiagnosticCode::catalogDisabledFailClosed,
                     "Сервер отверг продление ключа доступа — доступ устройства отозван.", "rotate");
                disableAndThrow(kRevokedReason, std::make_exception_ptr(CatalogSyncError::invalidCredential()));
            }
            dump(DiagnosticCode::catalogServerUnreachable,
                 "Не удалось продлить ключ доступа: " + describe(error) + ". Повторим позже.", "rotate");
            // Rethrows the renewal error: the handlers inside isSyncErrorOfKind and describe have
            // already ended, so this one is current again.
            throw;
        }
    }

    // A usable credential of the registered device.
    const bool usable = credential && settings.deviceID && credential->deviceID == *settings.deviceID &&
                        credential->accessExpiresAt > now && hasCatalogWriteScope(credential->scopes) &&
                        !credential->grantID.empty();
    // The device is compared again because the renewal may have replaced the credential. This also
    // catches an expired access token that could not be renewed.
    if (!usable) {
        if (!credential && !parts_.credentials->probeKeychainAvailability()) {
            dump(DiagnosticCode::catalogCredentialMissing, kKeychainUnreadableMessage, "drainOnce");
            throw CatalogSyncError::credentialMissing();
        }
        // The first matching reason wins: an expired key of another device is reported as another
        // device's. The last text covers both a missing write scope and an empty grant ID. The
        // detail goes to the dump only; the stored reason is the general one.
        const char* reason = !credential                                                       ? "ключ не найден"
                             : !settings.deviceID || credential->deviceID != *settings.deviceID ? "ключ другого устройства"
                             : credential->accessExpiresAt <= now ? "срок ключа доступа истёк до ротации"
                                                                  : "ключ без права записи в каталог";
        dump(DiagnosticCode::catalogDisabledFailClosed, std::string("Доступ устройства отсутствует: ") + reason + ".",
             "drainOnce");
        disableAndThrow("Доступ устройства отсутствует", std::make_exception_ptr(CatalogSyncError::credentialMissing()));
    }

    // Claimed only after the address and credential checks, so a failure in any of them leaves the
    // outbox rows untouched.
    const auto claimed = store_.claimNextCatalogOutboxItem(now);
    if (!claimed)
        return false;
    const CatalogSyncOutboxItem& item = *claimed;

    CatalogHTTPRequest request;
    request.url = settings.serverURL + "/" + std::string(kDeltasPath);
    request.method = "PUT";
    // The hash header and the body both come from the stored row. The payload is sent as it was
    // queued, not encoded again, since a differing text would no longer match its hash or its
    // idempotency key.
    request.headers = {{"authorization", "Bearer " + credential->accessToken},
                       {"x-archive-device-id", credential->deviceID},
                       {"x-archive-grant-id", credential->grantID},
                       {"x-archive-token-generation", std::to_string(credential->generation)},
                       {"idempotency-key", item.idempotencyKey},
                       {"content-type", "application/json"},
                       {"x-content-sha256", item.payloadSHA256}};
    request.body = item.payload;
    CatalogHTTPResponse response;
    try {
        response = parts_.transport->send(request);
    } catch (...) {
        const auto error = std::current_exception();
        // Every exception of send arrives here, an oversized answer included, and is filed as
        // "network". The 0 asks for no minimum wait, where the rate_limited case passes the
        // server's.
        store_.scheduleCatalogRetry(item, "network", 0, now);
        std::rethrow_exception(error);
    }

    // Other statuses are read as error answers, even 204 or a redirect; with an empty body those
    // fail the decoding below.
    if (response.status == 200 || response.status == 201)
        return acknowledge(item, response.body);

    CatalogCanonicalError error;
    try {
        error = canonicalError(CatalogAPIRoute::delta, response.status, response.headers, response.body);
    } catch (...) {
        const auto failure = std::current_exception();
        // An answer that cannot be interpreted says nothing reliable about the item or the device,
        // so the item is not blocked and sync stays on.
        store_.updateSendingCatalogOutboxItem(item);
        std::rethrow_exception(failure);
    }
    const std::string& code = error.code;
    const auto recordFailClosed = [&] {
        DiagnosticsLog::record(DiagnosticCode::catalogDisabledFailClosed, parts_.clock->now(), *parts_.defaults);
    };
    // Does not return, which is why the branches that use it have no return of their own. The item
    // is blocked first, so it has left "sending" even if storing the disabled state fails.
    const auto blockAndDisable = [&](const std::string& reason) {
        store_.blockCatalogOutboxItem(item, code);
        recordFailClosed();
        disableAndThrow(reason, std::make_exception_ptr(CatalogSyncError::invalidResponse()));
    };

    // Tested ahead of the revoking codes, so an expired token leads to a renewal whatever
    // isRevokingCode holds. The generation passed on is the one this request was sent with.
    if (code == "expired_token")
        return renewAfterExpiredToken(settings, item, credential->generation);
    if (CatalogDeviceAuthorizationService::isRevokingCode(code)) {
        recordFailClosed();
        dump(DiagnosticCode::catalogDisabledFailClosed,
             "Сервер ответил " + code + " на отправку каталога — доступ устройства отозван.", "drainOnce");
        disableAndThrow(kRevokedReason, std::make_exception_ptr(CatalogSyncError::invalidCredential()));
    }
    if (code == "version_conflict") {
        DiagnosticsLog::record(DiagnosticCode::versionConflict, parts_.clock->now(), *parts_.defaults);
        // Guards the dereference below. Both versions must be present, though only the actual one
        // is handed to the store.
        if (!error.expectedVersion || !error.actualVersion) {
            store_.updateSendingCatalogOutboxItem(item);
            throw CatalogSyncError::invalidResponse();
        }
        store_.resolveCatalogVersionConflict(item, *error.actualVersion);
        return false;
    }
    if (code == "idempotency_mismatch")
        blockAndDisable("Конфликт idempotency; требуется review");
    if (code == "rate_limited") {
        // The server's wait is passed as the minimum, so a retry-after of 30 arrives as 30.0.
        store_.scheduleCatalogRetry(item, "rate_limited", static_cast<double>(error.retryAfter), now);
        return false;
    }
    if (code == "invalid_request" || code == "invalid_origin" || code == "invalid_scope")
        blockAndDisable("Запрос каталога отклонён; требуется review");
    if (code == "payload_too_large")
        blockAndDisable("Пакет каталога превышает лимит");
    // Reached by codes that are in the rule table but have no branch above. The item can be sent
    // again later and sync stays on.
    store_.updateSendingCatalogOutboxItem(item);
    throw CatalogSyncError::invalidResponse();
}

bool CatalogSyncService::acknowledge(const CatalogSyncOutboxItem& item, const std::string& body) {
    std::optional<CatalogSyncAck> ack;
    try {
        // A decoding failure leaves ack empty, so a malformed answer and a wrong hash share the
        // one exit below.
        ack = decodeStrict<CatalogSyncAck>(body);
    } catch (const std::exception&) {
    }
    // The hash ties the answer to the payload of this row. The duplicate member is not consulted:
    // a repeated upload that the server already holds is acknowledged like a new one.
    if (!ack || ack->manifestSHA256 != item.payloadSHA256) {
        store_.updateSendingCatalogOutboxItem(item);
        throw CatalogSyncError::invalidResponse();
    }
    // A failed COMMIT rolls back and leaves the row "sending"; the claim lease returns it.
    store_.inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { store_.acknowledgeCatalogOutboxItem(tx, item, ack->remoteVersion); });
    return true;
}

bool CatalogSyncService::renewAfterExpiredToken(const CatalogSyncSettings& settings, const CatalogSyncOutboxItem& item,
                                                std::int64_t generation) {
    // The item goes back first: only pending rows are claimed and an unchanged manifest is
    // never queued again, so a row left "sending" here would keep its volume from syncing.
    store_.updateSendingCatalogOutboxItem(item);
    try {
        CatalogDeviceAuthorizationService service(settings.serverURL,
                                                  {parts_.transport, parts_.credentials, parts_.clock, parts_.defaults});
        // The returned credential is not needed here, because the next drainOnce loads the active
        // one afresh.
        service.rotateToken(generation);
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        // As in the renewal before sending, only a refusal switches sync off. The item is already
        // back in the outbox by now, whichever way this ends.
        if (isSyncErrorOfKind(error, CatalogSyncError::Kind::invalidCredential)) {
            dump(DiagnosticCode::catalogDisabledFailClosed,
                 "Сервер отверг продление ключа после expired_token — доступ устройства отозван.", "drainOnce");
            disableAndThrow(kRevokedReason, std::make_exception_ptr(CatalogSyncError::invalidCredential()));
        }
        dump(DiagnosticCode::catalogServerUnreachable,
             "Не удалось продлить ключ после expired_token: " + describe(error) + ".", "drainOnce");
        throw;
    }
}

} // namespace vandrel
