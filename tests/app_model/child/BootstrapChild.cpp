// The program's view model, headless, as a launch runs it: the engine on the given database
// behind the model's gateway, the start-up check, then the work it leaves running (the armed
// tracks resumed) until no job of the queue is left to transfer. The cloud is the fake
// server at the given address, holding the token "fake-access-token"; the archive disk is a
// simulated volume. Prints "checked" with the check's error (or "ok") and "done" at the end;
// the kill test stops it at random moments.
// With "system-keychain" the token is read from the desktop's password store as the program
// reads it (nothing stored there by this program); the child prints "checked" and then what
// the check published ("published connected=<0|1> volumes=<n> queue=<n>") and ends.
//   bootstrap-child <database> <cloud base URL> <volume UUID> <mount point> [system-keychain]
#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app_model/AppModel.h"
#include "platform/SecretStore.h"
#include "platform/SimulatedVolumes.h"
#include "support/FakeNetworkPathMonitor.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    const bool systemKeychain = argc == 6 && std::string(argv[5]) == "system-keychain";
    if (argc != 5 && !systemKeychain) {
        std::fprintf(stderr, "usage: %s <database> <cloud> <volume UUID> <mount point> [system-keychain]\n",
                     argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    try {
        platform::SimulatedVolumes volumes;
        volumes.add({argv[3], argv[4], "", "ext4", false, std::nullopt, {{"Medium Type", "Solid State"}}});
        std::shared_ptr<platform::SecretStore> secrets;
        if (systemKeychain) secrets = std::make_shared<platform::LibsecretStore>();
        else secrets = std::make_shared<platform::MemorySecretStore>();
        auto keychain = std::make_shared<KeychainTokenStore>(KeychainTokenStore::Options{secrets});
        if (!systemKeychain) {
            DropboxOAuthToken token;
            token.appKey = "fakeappkey1";
            token.accessToken = "fake-access-token";
            token.refreshToken = "refresh";
            token.expiresAt = Clock::system()->now() + std::chrono::hours(24);
            keychain->storeDropboxToken(token.encodeBytes(), keychain::kTokenAccount);
        }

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
        if (systemKeychain) {
            std::printf("published connected=%d volumes=%zu queue=%zu\n", model->dropboxConnected() ? 1 : 0,
                        model->archiveVolumes().size(), model->queue().size());
            std::fflush(stdout);
        }
        const bool checked = !model->errorMessage();
        if (checked && !systemKeychain) {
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
