#pragma once
// The error of every catalog operation (device pairing, catalog reads, sync). what() is the
// Russian text the user sees.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vandrel {

class CatalogSyncError : public std::runtime_error {
public:
    // Declaration order is part of the contract.
    enum class Kind {
        disabled,
        remoteConflict,
        httpsRequired,
        untrustedServer,
        credentialMissing,
        invalidCredential,
        invalidResponse,
        responseTooLarge,
        authorizationPending,
        authorizationDenied,
        authorizationExpired,
    };

    // "Онлайн-каталог отключён: " + reason.
    static CatalogSyncError disabled(std::string reason);
    static CatalogSyncError remoteConflict(std::int64_t expectedVersion, std::int64_t actualVersion);
    static CatalogSyncError httpsRequired();
    // `officialAddress` is the one trusted catalog server address as text; the message names it.
    static CatalogSyncError untrustedServer(std::string_view officialAddress);
    static CatalogSyncError credentialMissing();
    static CatalogSyncError invalidCredential();
    static CatalogSyncError invalidResponse();
    static CatalogSyncError responseTooLarge();
    static CatalogSyncError authorizationPending();
    static CatalogSyncError authorizationDenied();
    static CatalogSyncError authorizationExpired();

    Kind kind() const noexcept { return kind_; }
    // Payloads; empty / 0 for the other kinds.
    const std::string& reason() const noexcept { return reason_; }
    std::int64_t expectedVersion() const noexcept { return expectedVersion_; }
    std::int64_t actualVersion() const noexcept { return actualVersion_; }

    // Same kind and equal payloads. The server address named by untrustedServer is one
    // process-wide constant and not a payload: two untrustedServer errors are equal.
    bool operator==(const CatalogSyncError& other) const noexcept;

private:
    CatalogSyncError(Kind kind, std::string message, std::string reason = {}, std::int64_t expected = 0,
                     std::int64_t actual = 0);

    Kind kind_;
    std::string reason_;
    std::int64_t expectedVersion_ = 0;
    std::int64_t actualVersion_ = 0;
};

}  // namespace vandrel
