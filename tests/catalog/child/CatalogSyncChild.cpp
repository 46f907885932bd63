// Runs the catalog sync service's prepare/drainOnce loop on a database, as the engine's
// catalog task does, against the catalog server the environment names (the test's fake).
// The device credential comes from a file the test wrote (the child's keychain is in
// memory); its clock is the real one moved on by an offset.
//
//   CatalogSyncChild <database> <ca file> <credential json> <offset seconds> loop|finish
//
// It writes "ready" once set up. loop: prepare and drain (paced, 30 ms after each send) for ever: the test kills it;
// every failure is ignored. finish: the same at full speed until every outbox row is
// acknowledged; when nothing is due while rows wait for their back-off, the clock moves on
// by an hour. Exit 0 when done, 1 when it gave up.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "catalog/CatalogCredentialStore.h"
#include "catalog/CatalogSyncService.h"
#include "catalog/CatalogTransport.h"
#include "model/CatalogServerAddress.h"
#include "platform/SecretStore.h"
#include "store/SQLiteStore.h"

namespace {

using namespace vandrel;

std::int64_t unfinishedRows(SQLiteStore& store) {
    return store.queryInt("SELECT count(*) FROM catalog_sync_outbox WHERE state<>'acked';");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <database> <ca file> <credential json> <offset seconds> loop|finish\n", argv[0]);
        return 2;
    }
    try {
        SQLiteStore store{std::filesystem::path(argv[1])};
        store.migrate();
        std::ifstream credentialFile(argv[3]);
        std::stringstream text;
        text << credentialFile.rdbuf();
        auto keychain = std::make_shared<KeychainTokenStore>(
            KeychainTokenStore::Options{std::make_shared<platform::MemorySecretStore>()});
        auto credentials = std::make_shared<CatalogKeychainCredentialStore>(catalogServerHost(), keychain);
        credentials->savePending(json::parse(text.str()).get<CatalogDeviceCredential>());
        credentials->activatePending();

        // Short time-outs: a stalled or dripping answer fails within seconds.
        const auto transport = CatalogURLSessionTransport::makeDefault(
            {std::string(argv[2]), std::chrono::milliseconds(1000), std::chrono::milliseconds(3000), {}});
        CatalogSyncService sync(store, {transport, credentials, nullptr, std::make_shared<platform::MemoryKeyValueStore>()});
        std::chrono::seconds offset(std::stoll(argv[4]));
        const bool finish = std::string(argv[5]) == "finish";
        const auto now = [&] { return toSystemTime(std::chrono::system_clock::now()) + offset; };

        std::fputs("ready\n", stderr);
        for (int pass = 0; pass < 2000; ++pass) {
            try {
                sync.prepare();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "prepare: %s\n", error.what());
            }
            bool nothingDue = false;
            for (int drain = 0; drain < 4; ++drain) {
                bool sent = false;
                try {
                    sent = sync.drainOnce(now());
                    nothingDue = !sent;
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "drainOnce: %s\n", error.what());
                }
                if (!finish)
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a paced sender
                if (!sent)
                    break;
            }
            if (!finish)
                continue;
            if (unfinishedRows(store) == 0 && nothingDue) {
                std::puts("finished");
                return 0;
            }
            if (nothingDue)
                offset += std::chrono::hours(1);  // everything left waits for its back-off
        }
        std::fprintf(stderr, "gave up with %lld rows unfinished\n", static_cast<long long>(unfinishedRows(store)));
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "child failed: %s\n", error.what());
        return 1;
    }
}
