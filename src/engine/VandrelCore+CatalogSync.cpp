// The engine's own catalog sync task, started when the network returns: the outbox is
// filled with the changed manifests and partly drained, then replaced disks are retired and
// the file indexes uploaded. Everything it calls keeps its state in the database and the
// keychain, so a pass cut short (a kill, the engine going away) is simply taken up by the
// next one.
#include "engine/VandrelCore.h"

#include "catalog/CatalogSyncService.h"

namespace vandrel {

void VandrelCore::syncCatalog() noexcept {
    const std::stop_token shutdown = shutdownToken();
    try {
        CatalogSyncService sync(*store_, {catalogTransport(), catalogCredentials(), parts_.clock, parts_.userDefaults});
        // Sync off, an update installing or no usable credential: nothing more this time.
        sync.prepare();
        for (int drain = 0; drain < kCatalogDrainsPerPass; ++drain) {
            if (shutdown.stop_requested() || !sync.drainOnce(parts_.clock->now()))
                break;
        }
    } catch (...) {
        return;
    }
    if (shutdown.stop_requested())
        return;
    retireReplacedVolumes();
    if (shutdown.stop_requested())
        return;
    uploadFileIndexes();
}

} // namespace vandrel
