// The gateway's operations of the sources, the inventory, the queue plan, the catalog
// restore and the cloud sign-in.
#include "app_model/CoreGateway.h"

namespace vandrel {

// Asks for one page and does not follow the cursor, so a full listing needs repeated calls by the
// caller. The cursor is optional because a listing starts without one.
DropboxFolderPage CoreGateway::listDropboxFolderPage(const std::string& path, const std::optional<std::string>& cursor,
                                                     std::int64_t limit, const CancelToken& cancel) {
    return core_->listDropboxFolderPage(path, cursor, limit, cancel);
}

std::vector<DropboxSourceFolder> CoreGateway::searchDropboxFolders(const std::string& query, std::int64_t maxResults,
                                                                   const CancelToken& cancel) {
    return core_->searchDropboxFolders(query, maxResults, cancel);
}

// An absent folder can be reported as nullopt without an exception, so the result must be tested
// before it is read.
std::optional<DropboxSourceFolder> CoreGateway::lookupDropboxFolder(const std::string& path) {
    return core_->lookupDropboxFolder(path);
}

void CoreGateway::saveRetentionFolderSelection(const std::vector<DropboxSourceFolder>& folders) {
    core_->store().saveRetentionFolderSelection(folders);
}

void CoreGateway::saveSourceConfiguration(const SourceConfiguration& configuration) {
    core_->store().saveSourceConfiguration(configuration);
}

// Takes the same full configuration as saveSourceConfiguration but reaches a different store
// method; the two are not interchangeable.
void CoreGateway::saveSourceConfigurationMetadata(const SourceConfiguration& configuration) {
    core_->store().saveSourceConfigurationMetadata(configuration);
}

// Serialising comes before the transaction, so a configuration that cannot be turned into text
// throws while no transaction is open, and the database is not held during that work. The store
// method receives the finished JSON text, not the configuration object.
void CoreGateway::replaceSourceConfiguration(const SourceConfiguration& configuration) {
    const std::string text = json(configuration).dump();
    core_->store().inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { SQLiteStore::replaceSourceConfiguration(tx, text); });
}

// Despite its name, destinationURL is a filesystem path, and nullopt stands for having none. The
// progress reporter and the cancel token are borrowed for the length of the call.
std::vector<InventoryRow> CoreGateway::refreshInventory(const SourceConfiguration& configuration,
                                                        const std::optional<std::filesystem::path>& destinationURL,
                                                        const VandrelCore::InventoryProgressReporter& progress,
                                                        const CancelToken& cancel) {
    return core_->refreshInventory(configuration, destinationURL, progress, cancel);
}

AcceptanceReport CoreGateway::checkDownloadReadiness(std::int64_t maximumFixtureBytes, const CancelToken& cancel) {
    return core_->checkDownloadReadiness(maximumFixtureBytes, cancel);
}

// The acceptance result is taken on the caller's word; checkDownloadReadiness is not run from
// here.
QueuePreparationSummary CoreGateway::queuePreparationSummary(bool acceptancePassed) {
    return core_->queuePreparationSummary(acceptancePassed);
}

// Here nullopt and an empty set are different arguments: the first gives no set of tracks, the
// second gives a set that names none. Both reach the engine as they are, so do not turn one into
// the other.
std::int64_t CoreGateway::confirmQueuePlan(const CancelToken& cancel,
                                          const std::optional<std::set<MediaTrack>>& programTracks) {
    return core_->confirmQueuePlan(cancel, programTracks);
}

// The lambda's return value passes out through inImmediateTransaction and becomes this method's
// result. Running the restore inside one transaction keeps its writes for the track together.
std::int64_t CoreGateway::restoreVerifiedStateFromArchiveIndex(MediaTrack track) {
    auto& store = core_->store();
    return store.inImmediateTransaction(
        [&](SQLiteStore::Tx& tx) { return store.restoreVerifiedStateFromArchiveIndex(tx, track); });
}

void CoreGateway::replaceDropboxToken(const DropboxOAuthToken& token) { core_->replaceDropboxToken(token); }

}  // namespace vandrel
