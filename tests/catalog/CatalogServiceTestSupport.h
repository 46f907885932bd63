#pragma once
// The device service and the sync service against the fake catalog server with its device
// protocol: a manual clock shared by the client and the server, the credential in an
// in-memory keychain, user defaults in memory, and the test CA.
#include "catalog/CatalogCredentialStore.h"
#include "catalog/CatalogDeviceAuthorizationService.h"
#include "catalog/CatalogTransport.h"
#include "model/CatalogServerAddress.h"
#include "model/CatalogSyncError.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "support/FakeCatalogDevice.h"
#include "support/FakeCatalogServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vandrel::test {

// The CatalogSyncError the body throws, or nothing (any other exception passes on).
template <class F> std::optional<CatalogSyncError> thrownSyncError(F&& body) {
    try {
        body();
    } catch (const CatalogSyncError& error) {
        return error;
    }
    return std::nullopt;
}

class CatalogServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->reset();
        device = std::make_unique<FakeCatalogDevice>(*fake, clock);
    }
    void TearDown() override {
        EXPECT_EQ(fake->violations(), std::vector<std::string>{});
        fake->reset();
    }

    std::shared_ptr<CatalogHTTPTransport> transport() const {
        return CatalogURLSessionTransport::makeDefault({fake->caFile().string(), std::chrono::seconds(60),
                                                        std::chrono::seconds(120), {}});
    }
    CatalogDeviceAuthorizationService::Parts serviceParts() const {
        return {transport(), credentials, clock, defaults};
    }
    CatalogDeviceAuthorizationService service() const { return {fake->baseURL(), serviceParts()}; }

    // Pairs through the protocol and leaves generation 1 active in the keychain.
    CatalogDeviceCredential pair() {
        device->setApproval(FakeCatalogDevice::Approval::approved);
        auto client = service();
        auto credential = client.pollAuthorization(device->deviceCode());
        credentials->savePending(credential);
        client.activateDevice(credential);
        credentials->activatePending();
        return credential;
    }

    // Requests of `route` since the last reset.
    std::vector<FakeCatalogServer::Request> requestsOf(CatalogAPIRoute route) const {
        std::vector<FakeCatalogServer::Request> out;
        for (auto& request : fake->requests()) {
            if (request.route == route)
                out.push_back(request);
        }
        return out;
    }

    // First: the shared fake fixes the trusted address before anything reads it.
    FakeCatalogServer* fake = &FakeCatalogServer::shared();
    // Starts at the real time: the store compares claim leases against datetime('now').
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(toSystemTime(std::chrono::system_clock::now()));
    std::unique_ptr<FakeCatalogDevice> device;
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<KeychainTokenStore> keychain =
        std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
    std::shared_ptr<CatalogKeychainCredentialStore> credentials =
        std::make_shared<CatalogKeychainCredentialStore>(catalogServerHost(), keychain);
    std::shared_ptr<platform::MemoryKeyValueStore> defaults = std::make_shared<platform::MemoryKeyValueStore>();
};

} // namespace vandrel::test
