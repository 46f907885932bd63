// Starts the engine on the database named by its one argument, as the program does at
// launch (no network, a keychain in memory), and prints "started" once start-up returned.
// The start-up kill test stops it at random moments.
#include <cstdio>
#include <exception>
#include <memory>

#include "engine/VandrelCore.h"
#include "platform/SecretStore.h"
#include "support/FakeNetworkPathMonitor.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <database>\n", argv[0]);
        return 2;
    }
    try {
        VandrelCoreParts parts;
        parts.databasePath = argv[1];
        parts.endpoints = DropboxEndpoints::allAt("http://127.0.0.1:9");
        parts.keychain = std::make_shared<KeychainTokenStore>(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
        parts.networkMonitor =
            std::make_shared<test::FakeNetworkPathMonitor>(platform::NetworkPathStatus::unsatisfied);
        VandrelCore core(std::move(parts));
        core.startUp();
        std::puts("started");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "start-up failed: %s\n", error.what());
        return 1;
    }
}
