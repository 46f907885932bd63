#include "engine/ApplicationEvents.h"

namespace vandrel {

void recordApplicationEventBestEffort(SQLiteStore& store, std::string_view event, const std::string& detail) noexcept {
    try {
        store.inImmediateTransaction(
            [&](SQLiteStore::Tx& tx) { SQLiteStore::recordApplicationEvent(tx, event, detail); });
    } catch (...) {
        // Best effort: the work is done whether or not its event is written.
    }
}

}  // namespace vandrel
