#pragma once
// The stable codes under which failures are counted in the diagnostics log. The first
// sixteen are spelled exactly like the error codes of the catalog server's API.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vandrel {

enum class DiagnosticCode {
    invalidRequest,
    invalidOrigin,
    invalidScope,
    invalidToken,
    expiredToken,
    refreshReuse,
    inactiveMembership,
    revokedDevice,
    revokedGrant,
    crossOrg,
    versionConflict,
    idempotencyMismatch,
    expiredCode,
    payloadTooLarge,
    slowDown,
    rateLimited,
    catalogDisabledFailClosed,
    catalogCredentialMissing,
    catalogServerUnreachable,
    catalogResponseInvalid,
    dropboxCredentialMissing,
    dropboxRequestDenied,
    updateDownloadFailed,
    updateInstallFailed,
    updateSignatureInvalid,
    scanStoppedEarly,
    scanVolumeMissing,
    queueBlockedNeedsAttention,
    diskFull,
    diskReadError,
    keychainUnavailable,
    appError,
};

inline constexpr std::size_t kDiagnosticCodeCount = 32;

// The stored and transmitted snake_case form, e.g. "catalog_server_unreachable".
std::string_view rawValue(DiagnosticCode code);
// Exact, case-sensitive match against the raw values; nullopt for any other text.
std::optional<DiagnosticCode> parseDiagnosticCode(std::string_view text);
// Every code in declaration order.
const std::array<DiagnosticCode, kDiagnosticCodeCount>& allDiagnosticCodes();

}  // namespace vandrel
