// The engine's own catalog sync task, started when the network returns: the outbox is
// filled with the changed manifests and partly drained, then replaced disks are retired and
// the file indexes uploaded. Everything it calls keeps its state in the database and the
// keychain, so a pass cut short (a kill, the engine going away) is simply taken up by the
// next one.
#include "engine/VandrelCore.h"

#include "catalog/CatalogSyncService.h"

#include <algorithm>

namespace vandrel {

std::int64_t VandrelCore::pushCatalogChanges(int limit) {
    const std::stop_token shutdown = shutdownToken();
    std::int64_t sent = 0;
    {
        CatalogSyncService sync(*store_, {catalogTransport(), catalogCredentials(), parts_.clock, parts_.userDefaults});
        // Sync off, an update installing or no usable credential: thrown from here.
        sync.prepare();
        for (int drain = 0; drain < std::max(limit, 1); ++drain) {
            if (shutdown.stop_requested() || !sync.drainOnce(parts_.clock->now()))
                break;
            ++sent;
        }
    }
    if (shutdown.stop_requested())
        return sent;
    retireReplacedVolumes();
    if (shutdown.stop_requested())
        return sent;
    uploadFileIndexes();
    return sent;
}

void VandrelCore::syncCatalog() noexcept {
    try {
        pushCatalogChanges(kCatalogDrainsPerPass);
    } catch (...) {
    }
}

} // namespace vandrel
