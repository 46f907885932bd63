// Strict decoding of the server's answers, the retire body's bytes, and the keychain form of
// the device credential.
#include "catalog/CatalogWireRecords.h"

#include "CatalogTestCredentials.h"
#include "model/CatalogSyncError.h"
#include "model/CatalogSyncRecords.h"

#include <functional>
#include <gtest/gtest.h>

namespace vandrel {
namespace {

// Feeds literal JSON to the strict decoder of the catalog records and checks how each call ends,
// then fixes what the encoders write. The table test sorts bodies into decoded, refused as an
// invalid response, and refused with a JSON error. It drops the decoded values, so a second test
// compares those. The last two tests cover the retire body, as canonical bytes and digest, and the
// device credential, as a round trip through JSON.
enum class Outcome { decoded, invalidResponse, jsonError };

// Keeps only how the strict decoding of T ended, so records of different types fit into one table.
// The decoded value is discarded. An exception of a type not caught here leaves the function and
// fails the calling test.
template <class T> Outcome outcomeOf(const std::string& body) {
    try {
        (void)decodeStrict<T>(body);
        return Outcome::decoded;
    } catch (const CatalogSyncError& error) {
        return error.kind() == CatalogSyncError::Kind::invalidResponse ? Outcome::invalidResponse
                                                                       : Outcome::decoded;
    } catch (const JsonError&) {
        return Outcome::jsonError;
    }
}

// Turns the outcome into text so that a failed comparison prints a word and not an enum number.
const char* name(Outcome outcome) {
    switch (outcome) {
    case Outcome::decoded:
        return "decoded";
    case Outcome::invalidResponse:
        return "invalidResponse";
    case Outcome::jsonError:
        return "JsonError";
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks a case. Only a
    // value outside the enumerators gets here.
    return "?";
}

// The members of a full token answer without the outer braces. Each case adds the braces and may
// append members that begin with a comma, so this text must not end in one. It leaves out account,
// which makes the plain token case also prove that this key may be absent.
const std::string kToken =
    R"("deviceID":"dev","accessToken":"a","refreshToken":"r","accessExpiresIn":900,"refreshExpiresIn":86400,)"
    R"("familyID":"fam","generation":1,"scopes":["catalog:write"],"grantID":"g","activationToken":"t",)"
    R"("activationExpiresIn":300)";

TEST(CatalogWireRecordsTest, StrictDecodingTable) {
    struct Case {
        const char* what;
        std::function<Outcome(const std::string&)> decode;
        std::string body;
        Outcome expected;
    };
    // Each name holds a plain function pointer to one instantiation, which is what lets the decode
    // field of a case take any record type.
    const auto error = outcomeOf<CatalogErrorEnvelope>;
    const auto start = outcomeOf<CatalogAuthorizationStart>;
    const auto token = outcomeOf<CatalogTokenResponse>;
    const auto pending = outcomeOf<CatalogAuthorizationPendingResponse>;
    const auto ack = outcomeOf<CatalogSyncAck>;
    const std::string startBody =
        R"("deviceCode":"d","userCode":"ABCD-1234","verificationURL":"https://x/approve","expiresIn":600,"interval":5)";
    // The rows separate two kinds of refusal. A missing, extra or differently spelled key gives
    // invalidResponse, as does a top-level array; a known key with an unusable value, or text that
    // is no JSON object or array, gives jsonError. Nullable is not the same as optional: details
    // and duplicate may be null but must be present, while account may be left out. The generation
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit integer but exceeds the
    // signed maximum of 9223372036854775807.
    const Case cases[] = {
        {"error, details null", error, R"({"error":"e","message":"m","requestID":"r","details":null})",
         Outcome::decoded},
        {"error, details object", error,
         R"({"error":"e","message":"m","requestID":"r","details":{"expectedVersion":1}})", Outcome::decoded},
        {"error without details", error, R"({"error":"e","message":"m","requestID":"r"})",
         Outcome::invalidResponse},
        {"error with an extra member", error,
         R"({"error":"e","message":"m","requestID":"r","details":null,"hint":"x"})",
         Outcome::invalidResponse},
        {"error, key in other case", error, R"({"error":"e","message":"m","requestId":"r","details":null})",
         Outcome::invalidResponse},
        {"error, message null", error, R"({"error":"e","message":null,"requestID":"r","details":null})",
         Outcome::jsonError},
        {"error, details a number", error, R"({"error":"e","message":"m","requestID":"r","details":3})",
         Outcome::jsonError},
        {"top-level array", error, R"([{"error":"e"}])", Outcome::invalidResponse},
        {"top-level number", error, "5", Outcome::jsonError},
        {"empty body", error, "", Outcome::jsonError},
        {"not JSON", error, "{error", Outcome::jsonError},
        {"start", start, "{" + startBody + "}", Outcome::decoded},
        {"start with receivedAt", start, "{" + startBody + R"(,"receivedAt":3})", Outcome::invalidResponse},
        {"start, interval a string", start,
         R"({"deviceCode":"d","userCode":"u","verificationURL":"https://x","expiresIn":600,"interval":"5"})",
         Outcome::jsonError},
        {"start, interval 5.5", start,
         R"({"deviceCode":"d","userCode":"u","verificationURL":"https://x","expiresIn":600,"interval":5.5})",
         Outcome::jsonError},
        {"start, verificationURL not a URL", start,
         R"({"deviceCode":"d","userCode":"u","verificationURL":"not a url","expiresIn":600,"interval":5})",
         Outcome::jsonError},
        {"token", token, "{" + kToken + "}", Outcome::decoded},
        {"token with account", token, "{" + kToken + R"(,"account":"Studio"})", Outcome::decoded},
        {"token with status", token, "{" + kToken + R"(,"status":"ok"})", Outcome::invalidResponse},
        {"token with an unknown key", token, "{" + kToken + R"(,"extra":1})", Outcome::invalidResponse},
        {"token without grantID", token,
         R"({"deviceID":"dev","accessToken":"a","refreshToken":"r","accessExpiresIn":900,"refreshExpiresIn":86400,"familyID":"fam","generation":1,"scopes":[],"activationToken":"t","activationExpiresIn":300})",
         Outcome::invalidResponse},
        {"token, generation beyond 64 bits", token,
         R"({"deviceID":"dev","accessToken":"a","refreshToken":"r","accessExpiresIn":900,"refreshExpiresIn":86400,"familyID":"fam","generation":18446744073709551615,"scopes":[],"grantID":"g","activationToken":"t","activationExpiresIn":300})",
         Outcome::jsonError},
        {"pending", pending, R"({"status":"authorization_pending"})", Outcome::decoded},
        {"pending with more", pending, R"({"status":"authorization_pending","interval":5})",
         Outcome::invalidResponse},
        {"ack, duplicate null", ack, R"({"remoteVersion":5,"manifestSHA256":"ab","duplicate":null})",
         Outcome::decoded},
        {"ack without duplicate", ack, R"({"remoteVersion":5,"manifestSHA256":"ab"})",
         Outcome::invalidResponse},
        {"ack, remoteVersion a string", ack,
         R"({"remoteVersion":"5","manifestSHA256":"ab","duplicate":true})", Outcome::jsonError},
    };
    // The label and the body are printed on a mismatch, because every row fails at this same line.
    for (const auto& c : cases)
        EXPECT_STREQ(name(c.decode(c.body)), name(c.expected)) << c.what << ": " << c.body;
}

TEST(CatalogWireRecordsTest, DecodedValues) {
    auto envelope = decodeStrict<CatalogErrorEnvelope>(
        R"({"error":"version_conflict","message":"m","requestID":"r","details":{"expectedVersion":3,"actualVersion":5}})");
    // The parentheses round the expected record are needed: the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(envelope,
              (CatalogErrorEnvelope{"version_conflict", "m", "r", CatalogErrorEnvelope::Details{3, 5}}));
    EXPECT_EQ(
        decodeStrict<CatalogErrorEnvelope>(R"({"error":"e","message":"m","requestID":"r","details":null})")
            .details,
        std::nullopt);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Decoding that
    // went through floating point would give 9007199254740992 and fail here.
    EXPECT_EQ(decodeStrict<CatalogSyncAck>(
                  R"({"remoteVersion":9007199254740993,"manifestSHA256":"ab","duplicate":null})"),
              (CatalogSyncAck{9007199254740993, "ab", std::nullopt}));
    auto token = decodeStrict<CatalogTokenResponse>("{" + kToken + "}");
    EXPECT_EQ(token.scopes, std::vector<std::string>{"catalog:write"});
    EXPECT_EQ(token.account, std::nullopt);
    EXPECT_EQ(token.generation, 1);
}

TEST(CatalogWireRecordsTest, RetireBodyGoldenBytes) {
    struct Case {
        CatalogRetireBody body;
        const char* bytes;
        const char* sha256;
    };
    // The expected text has its keys in alphabetical order and no spaces. Without a replacement
    // volume the key is left out, not written as null. Any change to these bytes changes the
    // digest too, so both columns must be updated together.
    const Case cases[] = {
        {{1, "OLD-UUID", "NEW-UUID"},
         R"({"replacedByVolumeUUID":"NEW-UUID","schemaVersion":1,"volumeUUID":"OLD-UUID"})",
         "ae574c6456c5037465e1c2ae136b56698e866d241c36900ba45aaea9abe8ed92"},
        {{1, "OLD-UUID", std::nullopt},
         R"({"schemaVersion":1,"volumeUUID":"OLD-UUID"})",
         "ca33d4f5f67626b64a500dfb1e6cb374a2b04f7dcd06fdb648349d00b035d325"},
    };
    for (const auto& c : cases) {
        // The digest below is taken from these same bytes, so a failure of both checks points to
        // the encoding, and a failure of the digest alone to the hashing.
        const std::string bytes = catalogCanonicalJSON(json(c.body));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(catalogDigestHex(sha256(bytes)), c.sha256);
    }
}

TEST(CatalogWireRecordsTest, CredentialKeychainForm) {
    CatalogDeviceCredential credential = test::catalogCredential("dev", 7);
    // 1,500,000 microseconds are 1.5 seconds, so the stored number must keep its fraction. A half
    // is exact in binary, which makes the equality check below reliable.
    credential.issuedAt = kReferenceDate + std::chrono::microseconds(1'500'000);

    const json written = credential;
    EXPECT_EQ(written["issuedAt"], 1.5) << "seconds since 2001";
    // An empty account is omitted when written, yet an explicit null must also be readable, as the
    // next block shows.
    EXPECT_FALSE(written.contains("account"));
    EXPECT_EQ(written.get<CatalogDeviceCredential>(), credential);

    json withNullAccount = written;
    withNullAccount["account"] = nullptr;
    EXPECT_EQ(withNullAccount.get<CatalogDeviceCredential>().account, std::nullopt);
    credential.account = "Studio";
    EXPECT_EQ(json(credential).get<CatalogDeviceCredential>(), credential);
    // Here a missing required key raises JsonError, whereas decodeStrict reports a missing key as
    // an invalid response. Callers that read the keychain form have to expect the former.
    json missing = written;
    missing.erase("grantID");
    EXPECT_THROW(missing.get<CatalogDeviceCredential>(), JsonError);
}

} // namespace
} // namespace vandrel
