// The child of the inventory kill test: one inventory run into a database file against the
// fake cloud service, killed by the test at random moments.
//   vandrel_inventory_run_child <database> <cloud origin> <source configuration JSON>
// Exit 0 after the commit, 1 with the error's text on failure.
#include <cstdio>
#include <exception>

#include "cloud/DropboxClient.h"
#include "reconcile/InventoryService.h"
#include "store/SQLiteStore.h"

int main(int argc, char** argv) {
    using namespace vandrel;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database> <cloud origin> <configuration JSON>\n", argv[0]);
        return 2;
    }
    try {
        SQLiteStore store(argv[1]);
        store.migrate(SQLiteStore::kSchemaVersion);
        DropboxClientOptions options;
        options.endpoints = DropboxEndpoints::allAt(argv[2]);
        DropboxClient dropbox([] { return std::string("fake-access-token"); }, nullptr, options);
        const SourceConfiguration configuration = json::parse(argv[3]).get<SourceConfiguration>();
        InventoryService(dropbox, store).runInventory(configuration, std::nullopt, {}, {});
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "inventory failed: %s\n", error.what());
        return 1;
    }
}
