// The inventory refresh and the reservation folder refresh: the engine prepares what the
// inventory needs (a token, a client, a selection that follows moved folders, the
// destinations' roots held open) and records where protected cloud folders are now.
// Neither changes anything in the cloud.
#include <map>

#include "destinations/DestinationCoordinator.h"
#include "engine/VandrelCore.h"
#include "model/TextHelpers.h"
#include "reconcile/InventoryService.h"

namespace vandrel {

std::vector<InventoryRow> VandrelCore::refreshInventory(const SourceConfiguration& configuration,
                                                        const std::optional<std::filesystem::path>& destinationURL,
                                                        const InventoryProgressReporter& progress,
                                                        const CancelToken& cancel) {
    DropboxClient client = clientWithTokenReadOnce(cancel);
    const SourceConfiguration resolved = resolveSelectedFolders(configuration, client);
    store().saveSourceConfigurationMetadata(resolved);

    // Each root's access lasts until this operation ends, whichever way it ends.
    std::map<MediaTrack, DestinationAccess> accesses;
    DestinationCoordinator coordinator(volumes());
    for (const DestinationProfile& profile : store().loadDestinationProfiles()) {
        if (!profile.enabled || !profile.identity) continue;
        try {
            DestinationAccess access = coordinator.resolveDestination(*profile.identity);
            accesses.erase(profile.mediaTrack);
            accesses.emplace(profile.mediaTrack, std::move(access));
        } catch (const std::exception&) {
            // A destination that cannot be resolved (disk not connected) adds no root.
        }
    }
    std::map<MediaTrack, std::filesystem::path> roots;
    for (const auto& [track, access] : accesses) roots.emplace(track, access.folder());

    InventoryService service(client, store());
    std::vector<InventoryRow> rows = service.runInventory(resolved, destinationURL, roots, progress);
    restoreVerificationAfterProjectRenames();
    for (auto& [track, access] : accesses) access.stop();
    return rows;
}

std::vector<InventoryRow> VandrelCore::refreshInventoryForCommandLine(
    const SourceConfiguration& configuration, const std::optional<std::filesystem::path>& destinationURL) {
    return refreshInventory(configuration, destinationURL, [](const InventoryProgress&) {});
}

SourceConfiguration VandrelCore::resolveSelectedFolders(const SourceConfiguration& configuration,
                                                        DropboxClient& client) {
    SourceConfiguration resolved = configuration;
    resolved.migrateLegacySelectedPaths();
    std::vector<SourceFolderReference> folders = resolved.selectedFolders;
    folders.insert(folders.end(), resolved.excludedFolders.begin(), resolved.excludedFolders.end());
    for (const SourceFolderReference& folder : folders) {
        try {
            resolved.refreshFolderReference(client.folderMetadata(folder.id, std::nullopt));
        } catch (const std::exception&) {
            // Deleted, no folder any more, an id the service does not take, or no network:
            // the stored reference stays as it is.
        }
    }
    return resolved;
}

std::vector<RetentionReservation> VandrelCore::refreshReservationFolderPaths() {
    DropboxClient client = clientWithTokenReadOnce();
    for (const RetentionReservation& reservation : store().loadReservations()) {
        for (const ProtectedDropboxFolder& folder : reservation.folders) {
            const std::string key = folder.dropboxID && text::startsWith(*folder.dropboxID, "id:")
                                        ? *folder.dropboxID
                                        : folder.savedPathDisplay;
            std::optional<DropboxSourceFolder> found;
            try {
                found = client.folderMetadata(key, std::nullopt);
            } catch (const DropboxAPIError& error) {
                if (error.statusCode() != 409 || !error.summary() || !text::startsWith(*error.summary(), "path/not_found"))
                    throw;
            }
            const SystemTime now = clock().now();
            if (found) {
                store().recordReservationFolderObservation(folder.id, found, now);
            } else {
                store().inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                    store().updateReservationFolderState(tx, folder.id, std::nullopt, std::nullopt,
                                                         ProtectedFolderState::missing, now);
                });
            }
        }
    }
    return store().loadReservations();
}

}  // namespace vandrel
