// The scripted gateway's operations of the sources, the inventory, the queue plan, the
// catalog restore and the cloud sign-in: recorded, failed on cue, else the engine's.
#include "ScriptedCoreGateway.h"

namespace vandrel::test {

DropboxFolderPage ScriptedCoreGateway::listDropboxFolderPage(const std::string& path,
                                                             const std::optional<std::string>& cursor,
                                                             std::int64_t limit, const CancelToken& cancel) {
    // Pages of one folder look alike to enter: it gets the path, but neither the cursor nor the
    // limit.
    enter("listDropboxFolderPage", path);
    return CoreGateway::listDropboxFolderPage(path, cursor, limit, cancel);
}

std::vector<DropboxSourceFolder> ScriptedCoreGateway::searchDropboxFolders(const std::string& query,
                                                                           std::int64_t maxResults,
                                                                           const CancelToken& cancel) {
    // The query is the argument; maxResults goes to the engine alone, so searches that differ just
    // in their limit look the same to enter.
    enter("searchDropboxFolders", query);
    return CoreGateway::searchDropboxFolders(query, maxResults, cancel);
}

std::optional<DropboxSourceFolder> ScriptedCoreGateway::lookupDropboxFolder(const std::string& path) {
    enter("lookupDropboxFolder", path);
    return CoreGateway::lookupDropboxFolder(path);
}

void ScriptedCoreGateway::saveRetentionFolderSelection(const std::vector<DropboxSourceFolder>& folders) {
    // The name goes in without the folders, so a test that checks which were chosen has to read
    // them back through the engine.
    enter("saveRetentionFolderSelection");
    CoreGateway::saveRetentionFolderSelection(folders);
}

// The three configuration writers, this one and the two below, give enter different names. A test
// can therefore tell which of them was called even when the configurations are equal.
void ScriptedCoreGateway::saveSourceConfiguration(const SourceConfiguration& configuration) {
    enter("saveSourceConfiguration");
    CoreGateway::saveSourceConfiguration(configuration);
}

void ScriptedCoreGateway::saveSourceConfigurationMetadata(const SourceConfiguration& configuration) {
    enter("saveSourceConfigurationMetadata");
    CoreGateway::saveSourceConfigurationMetadata(configuration);
}

void ScriptedCoreGateway::replaceSourceConfiguration(const SourceConfiguration& configuration) {
    enter("replaceSourceConfiguration");
    CoreGateway::replaceSourceConfiguration(configuration);
}

std::vector<InventoryRow> ScriptedCoreGateway::refreshInventory(
    const SourceConfiguration& configuration, const std::optional<std::filesystem::path>& destinationURL,
    const VandrelCore::InventoryProgressReporter& progress, const CancelToken& cancel) {
    // enter comes before the engine, so a throw from it ends the refresh before any progress is
    // reported.
    enter("refreshInventory");
    return CoreGateway::refreshInventory(configuration, destinationURL, progress, cancel);
}

AcceptanceReport ScriptedCoreGateway::checkDownloadReadiness(std::int64_t maximumFixtureBytes,
                                                             const CancelToken& cancel) {
    // The byte limit goes in as decimal text, because the argument is a string: 5000 becomes
    // "5000".
    enter("checkDownloadReadiness", std::to_string(maximumFixtureBytes));
    return CoreGateway::checkDownloadReadiness(maximumFixtureBytes, cancel);
}

QueuePreparationSummary ScriptedCoreGateway::queuePreparationSummary(bool acceptancePassed) {
    enter("queuePreparationSummary");
    return CoreGateway::queuePreparationSummary(acceptancePassed);
}

std::int64_t ScriptedCoreGateway::confirmQueuePlan(const CancelToken& cancel,
                                                  const std::optional<std::set<MediaTrack>>& programTracks) {
    // The optional is tested, not the set inside it: an empty set still gives
    // "confirmQueuePlan:program", and just nullopt gives the plain name. The two forms are
    // separate names to enter, though both reach the same engine call.
    enter(programTracks ? "confirmQueuePlan:program" : "confirmQueuePlan");
    return CoreGateway::confirmQueuePlan(cancel, programTracks);
}

std::int64_t ScriptedCoreGateway::restoreVerifiedStateFromArchiveIndex(MediaTrack track) {
    // The track is the argument, so a restore of one track can be told from a restore of another.
    enter("restoreVerifiedStateFromArchiveIndex", std::string(rawValue(track)));
    return CoreGateway::restoreVerifiedStateFromArchiveIndex(track);
}

void ScriptedCoreGateway::replaceDropboxToken(const DropboxOAuthToken& token) {
    // No argument is passed, so the token's contents do not reach enter.
    enter("replaceDropboxToken");
    CoreGateway::replaceDropboxToken(token);
}

}  // namespace vandrel::test
