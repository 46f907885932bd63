// The inventory kill test's child: lists a generated inventory into the database page by
// page, resuming the session of its fingerprint where it stands, and commits it. It prints
// "resume <source> <first page>" or "skip <source>" for each source before it lists it,
// and "committed" at the end.
//
// Arguments: --database PATH --fingerprint TEXT --files N --projects N --page-size N.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "store/SQLiteStore.h"
#include "support/GeneratedInventory.h"

using namespace vandrel;

int main(int argc, char** argv) {
    std::string database;
    std::string fingerprint;
    test::GeneratedInventory listing;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--database") database = value;
        else if (key == "--fingerprint") fingerprint = value;
        else if (key == "--files") listing.files = std::atoll(value.c_str());
        else if (key == "--projects") listing.projects = std::atoll(value.c_str());
        else if (key == "--page-size") listing.pageSize = std::atoll(value.c_str());
        else {
            std::fprintf(stderr, "unknown argument %s\n", key.c_str());
            return 2;
        }
    }
    listing.sharedEvery = 97;
    try {
        SQLiteStore store(database);
        store.migrate();
        const std::string session = store.beginInventorySession(fingerprint);
        for (int source = 0; source < listing.sources; ++source) {
            const std::string key = listing.sourceKey(source);
            const auto state = store.loadInventoryCursor(session, key);
            if (state && state->completed) {
                std::printf("skip %d\n", source);
                continue;
            }
            // The cursor after page p is "page:p".
            std::int64_t first = 0;
            if (state && state->cursor) first = std::atoll(state->cursor->c_str() + 5) + 1;
            std::printf("resume %d %lld\n", source, static_cast<long long>(first));
            std::fflush(stdout);
            const std::int64_t pages = listing.pagesOf(source);
            for (std::int64_t page = first; page < pages; ++page) {
                store.stageInventoryPage(session, key, listing.page(source, page), "page:" + std::to_string(page),
                                         page + 1 == pages);
            }
        }
        test::commitInventory(store, session);
        std::printf("committed\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "inventory child failed: %s\n", error.what());
        return 1;
    }
}
