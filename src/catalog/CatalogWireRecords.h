#pragma once
// The records the catalog client receives from the company catalog server, the retire
// body it sends, the device credential it keeps in the keychain, and the strict decoding
// of server answers.
//
// Keys are the field names. Wire integers are signed 64-bit JSON numbers without fraction;
// a value of another JSON type makes decoding throw JsonError. Keychain dates are numbers
// of seconds since 2001-01-01T00:00:00Z.
//
// decodeStrict<T>(body): strict decoding of the five answers that carry kRequiredKeys and
// kOptionalKeys (error envelope, authorisation start, token answer, pending answer, sync
// acknowledgement):
//   1. the body is parsed as JSON; a body that is not JSON, or whose top level is neither
//      an object nor an array, throws JsonError;
//   2. a top level that is not an object throws CatalogSyncError::invalidResponse;
//   3. the object's keys minus the optional keys must equal the required keys exactly
//      (case-sensitive; a null value counts as present), else invalidResponse;
//   4. the object is decoded into T; a wrong type or a null in a required field throws
//      JsonError.
#include "support/Json.h"
#include "support/Time.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

using CatalogKeySet = std::set<std::string, std::less<>>;

// Steps 1 to 3 of strict decoding; returns the parsed object.
json strictCatalogObject(std::string_view body, const CatalogKeySet& required, const CatalogKeySet& optional);

template <class T> T decodeStrict(std::string_view body) {
    return strictCatalogObject(body, T::kRequiredKeys(), T::kOptionalKeys()).template get<T>();
}

// The body of every error answer.
struct CatalogErrorEnvelope {
    struct Details {
        std::optional<std::int64_t> expectedVersion;
        std::optional<std::int64_t> actualVersion;
        bool operator==(const Details&) const = default;
    };
    std::string error;
    std::string message;
    std::string requestID;
    std::optional<Details> details; // null on the wire: absent

    static const CatalogKeySet& kRequiredKeys();
    static const CatalogKeySet& kOptionalKeys();
    bool operator==(const CatalogErrorEnvelope&) const = default;
};
void from_json(const json& j, CatalogErrorEnvelope& value);

// The answer of the authorisation start; kept by the caller while the user approves.
struct CatalogAuthorizationStart {
    std::string deviceCode;
    std::string userCode;
    std::string verificationURL; // an absolute URL (decoding fails otherwise)
    std::int64_t expiresIn = 0;
    std::int64_t interval = 0;
    std::optional<SystemTime> receivedAt; // local only: set by the receiver, refused on the wire

    static const CatalogKeySet& kRequiredKeys();
    static const CatalogKeySet& kOptionalKeys();
    bool operator==(const CatalogAuthorizationStart&) const = default;
};
void to_json(json& j, const CatalogAuthorizationStart& value);
void from_json(const json& j, CatalogAuthorizationStart& value);

// The answer of the token exchange and the rotation; every field optional in the record.
struct CatalogTokenResponse {
    std::optional<std::string> status;
    std::optional<std::string> account;
    std::optional<std::string> deviceID;
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::int64_t> accessExpiresIn;
    std::optional<std::int64_t> refreshExpiresIn;
    std::optional<std::string> familyID;
    std::optional<std::int64_t> generation;
    std::optional<std::vector<std::string>> scopes;
    std::optional<std::string> grantID;
    std::optional<std::string> activationToken;
    std::optional<std::int64_t> activationExpiresIn;

    static const CatalogKeySet& kRequiredKeys();
    static const CatalogKeySet& kOptionalKeys();
    bool operator==(const CatalogTokenResponse&) const = default;
};
void from_json(const json& j, CatalogTokenResponse& value);

// The answer of the token exchange while the user has not approved yet.
struct CatalogAuthorizationPendingResponse {
    std::string status;

    static const CatalogKeySet& kRequiredKeys();
    static const CatalogKeySet& kOptionalKeys();
    bool operator==(const CatalogAuthorizationPendingResponse&) const = default;
};
void from_json(const json& j, CatalogAuthorizationPendingResponse& value);

// The answer of the catalog delta upload.
struct CatalogSyncAck {
    std::int64_t remoteVersion = 0;
    std::string manifestSHA256;
    std::optional<bool> duplicate;

    static const CatalogKeySet& kRequiredKeys();
    static const CatalogKeySet& kOptionalKeys();
    bool operator==(const CatalogSyncAck&) const = default;
};
void from_json(const json& j, CatalogSyncAck& value);

// The body of the volume retirement (canonical JSON: catalogCanonicalJSON).
struct CatalogRetireBody {
    std::int64_t schemaVersion = 1;
    std::string volumeUUID;
    std::optional<std::string> replacedByVolumeUUID; // left out when absent
};
void to_json(json& j, const CatalogRetireBody& value);

// The device's credential at the catalog. Every field but `account` is required.
struct CatalogDeviceCredential {
    std::string deviceID;
    std::string accessToken;
    std::string refreshToken;
    SystemTime issuedAt{};
    SystemTime accessExpiresAt{};
    SystemTime refreshExpiresAt{};
    std::string familyID;
    std::int64_t generation = 0;
    std::vector<std::string> scopes;
    std::string grantID;
    std::string activationToken;
    SystemTime activationExpiresAt{};
    std::optional<std::string> account;

    bool operator==(const CatalogDeviceCredential&) const = default;
};
void to_json(json& j, const CatalogDeviceCredential& value);
void from_json(const json& j, CatalogDeviceCredential& value);

// The keychain item's value: the credential in use and one received but not yet activated.
struct CatalogCredentialEnvelope {
    std::optional<CatalogDeviceCredential> active;
    std::optional<CatalogDeviceCredential> pending;

    bool operator==(const CatalogCredentialEnvelope&) const = default;
};
void to_json(json& j, const CatalogCredentialEnvelope& value);
void from_json(const json& j, CatalogCredentialEnvelope& value);

} // namespace vandrel
