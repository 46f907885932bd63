/*
 * Translates diagnostic codes to their stored text and back by position: the enumerator's number
 * is the index into one table of texts. Parsing is a linear search that casts the matching index
 * back, so the enum and the table must keep the same order.
 */
#include "model/DiagnosticCodes.h"

namespace vandrel {

namespace {

constexpr std::array<std::string_view, kDiagnosticCodeCount> kRawValues = {
    "invalid_request",
    "invalid_origin",
    "invalid_scope",
    "invalid_token",
    "expired_token",
    "refresh_reuse",
    "inactive_membership",
    "revoked_device",
    "revoked_grant",
    "cross_org",
    "version_conflict",
    "idempotency_mismatch",
    "expired_code",
    "payload_too_large",
    "slow_down",
    "rate_limited",
    "catalog_disabled_fail_closed",
    "catalog_credential_missing",
    "catalog_server_unreachable",
    "catalog_response_invalid",
    "dropbox_credential_missing",
    "dropbox_request_denied",
    "update_download_failed",
    "update_install_failed",
    "update_signature_invalid",
    "scan_stopped_early",
    "scan_volume_missing",
    "queue_blocked_needs_attention",
    "disk_full",
    "disk_read_error",
    "keychain_unavailable",
    "app_error",
};

// appError must stay last: its value 31 makes the sum 32. The check sees neither order nor
// spelling, so a new code goes before appError and at the same place in kRawValues.
static_assert(static_cast<std::size_t>(DiagnosticCode::appError) + 1 == kDiagnosticCodeCount);

constexpr std::array<DiagnosticCode, kDiagnosticCodeCount> makeAllCodes() {
    std::array<DiagnosticCode, kDiagnosticCodeCount> codes{};
    for (std::size_t i = 0; i < kDiagnosticCodeCount; ++i) codes[i] = static_cast<DiagnosticCode>(i);
    return codes;
}

constexpr std::array<DiagnosticCode, kDiagnosticCodeCount> kAllCodes = makeAllCodes();

}  // namespace

std::string_view rawValue(DiagnosticCode code) {
    // A number outside the enum gives an empty text instead of reading past the table.
    const auto index = static_cast<std::size_t>(code);
    return index < kDiagnosticCodeCount ? kRawValues[index] : std::string_view();
}

std::optional<DiagnosticCode> parseDiagnosticCode(std::string_view text) {
    for (std::size_t i = 0; i < kDiagnosticCodeCount; ++i) {
        if (kRawValues[i] == text) return static_cast<DiagnosticCode>(i);
    }
    return std::nullopt;
}

const std::array<DiagnosticCode, kDiagnosticCodeCount>& allDiagnosticCodes() { return kAllCodes; }

}  // namespace vandrel
