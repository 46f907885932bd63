// The program's view model, headless, as a launch runs it: the engine on the given database
// behind the model's gateway, the start-up check, then the work it leaves running (the armed
// tracks resumed) until no job of the queue is left to transfer. The cloud is the fake
// server at the given address, holding the token "fake-access-token"; the archive disk is a
// simulated volume. Prints "checked" with the check's error (or "ok") and "done" at the end;
// the kill test stops it at random moments.
//   bootstrap-child <database> <cloud base URL> <volume UUID> <mount point>
#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "app_model/AppModel.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "support/FakeNetworkPathMonitor.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <database> <cloud> <volume UUID> <mount point>\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    try {
        platform::SimulatedVolumes volumes;
        volumes.add({argv[3], argv[4], "", "ext4", false, std::nullopt, {{"Medium Type", "Solid State"}}});
        auto keychain = std::make_shared<KeychainTokenStore>(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
        DropboxOAuthToken token;
        token.appKey = "fakeappkey1";
        token.accessToken = "fake-access-token";
        token.refreshToken = "refresh";
        token.expiresAt = Clock::system()->now() + std::chrono::hours(24);
        keychain->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);

        AppModelEnvironment environment;
        environment.defaults = std::make_shared<platform::MemoryKeyValueStore>();
        environment.arguments = {argv[0]};
        environment.updateSigningPublicKeyBase64 = std::optional<std::string>();
        environment.openEngine = [&] {
            VandrelCoreParts parts;
            parts.databasePath = argv[1];
            parts.endpoints = DropboxEndpoints::allAt(argv[2]);
            parts.keychain = keychain;
            parts.networkMonitor = std::make_shared<test::FakeNetworkPathMonitor>();
            parts.volumes = &volumes;
            return std::make_shared<CoreGateway>(std::make_shared<VandrelCore>(std::move(parts)));
        };
        auto model = std::make_unique<AppModel>(std::move(environment), /*launchMode=*/false);
        QCoro::waitFor(model->bootstrap());
        std::printf("checked %s\n", model->errorMessage().value_or("ok").c_str());
        std::fflush(stdout);
        const bool checked = !model->errorMessage();
        if (checked) {
            SQLiteStore& store = model->core->core()->store();
            while (store.queryInt("SELECT count(*) FROM jobs WHERE state IN "
                                  "('queued','downloading','pause_requested','verifying','retry_backoff');") > 0) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::puts("done");
            std::fflush(stdout);
        }
        // The model's loops wake from the event loop, find it gone and end.
        model.reset();
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        return checked ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bootstrap child: %s\n", e.what());
        return 2;
    }
}
