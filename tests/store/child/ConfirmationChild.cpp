// The confirmation kill test's child: confirms the stored queue preview of a database and
// prints "confirmed <pairs> after <calls> progress calls" (the progress calls counted as
// below). With --hold-after N it stops for good inside the confirmation
// instead: once the confirmation's transaction has written rows, its N-th progress call
// (every 1000 SQLite instructions) prints "holding" and waits to be killed, so the kill
// lands part way through the writes whatever the machine's speed.
//
// Arguments: --database PATH [--hold-after N].
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <sqlite3.h>

#include "store/SQLiteStore.h"

using namespace vandrel;

namespace {

std::atomic<bool> armed{false};
long long holdAfter = 0;
long long progressCalls = 0;

int onProgress(void* context) {
    auto* db = static_cast<sqlite3*>(context);
    if (!armed.load() || sqlite3_get_autocommit(db) != 0 || sqlite3_total_changes64(db) == 0) return 0;
    if (++progressCalls < holdAfter || holdAfter == 0) return 0;
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 1000, &onProgress, db);
    return SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    std::string database;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--database") database = argv[i + 1];
        else if (key == "--hold-after") holdAfter = std::atoll(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown argument %s\n", key.c_str());
            return 2;
        }
    }
    try {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
        SQLiteStore store(database);
        store.migrate();
        armed = true;
        const std::int64_t pairs = store.confirmQueuePreview();
        std::printf("confirmed %lld after %lld progress calls\n", static_cast<long long>(pairs), progressCalls);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
