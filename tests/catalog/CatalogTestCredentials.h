/*
 * Fills in a device credential with fixed offsets from kReferenceDate, so that expiry can be
 * worked out exactly: issued at 100 s, activation ends at 400 s, access at 1000 s and refresh at
 * 86500 s.
 */
#pragma once
// A complete device credential for tests: `id` names the device, `generation` the pair.
#include "catalog/CatalogWireRecords.h"

#include <chrono>
#include <string>

namespace vandrel::test {

inline CatalogDeviceCredential catalogCredential(const std::string& id, std::int64_t generation = 1) {
    CatalogDeviceCredential value;
    value.deviceID = id;
    // For "d" and generation 2 this gives "access-d-2", while the refresh token stays "refresh-d"
    // in every generation.
    value.accessToken = "access-" + id + "-" + std::to_string(generation);
    value.refreshToken = "refresh-" + id;
    value.issuedAt = kReferenceDate + std::chrono::seconds(100);
    value.accessExpiresAt = value.issuedAt + std::chrono::seconds(900);
    value.refreshExpiresAt = value.issuedAt + std::chrono::seconds(86400);
    value.familyID = "family";
    value.generation = generation;
    value.scopes = {"catalog:write"};
    value.grantID = "grant";
    value.activationToken = "activation";
    value.activationExpiresAt = value.issuedAt + std::chrono::seconds(300);
    return value;
}

} // namespace vandrel::test
