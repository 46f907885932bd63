// One inventory run: sources listed into the session page by page, changes read from a
// recent basis, the disks totalled, the rows committed. Every staged page is one store
// transaction with its cursor; nothing of a run lives outside the database but the page
// at hand and the next one, which is fetched while the page at hand is staged (pages are
// still staged in order, each with its cursor, before the next is).
#include "reconcile/InventoryService.h"

#include <algorithm>
#include <chrono>

#include "model/TextHelpers.h"
#include "reconcile/CloudFileClassification.h"
#include "reconcile/InventoryRows.h"
#include "reconcile/ListingPageAhead.h"
#include "cloud/Cancellation.h"
#include "support/Cancel.h"
#include "support/Unicode.h"

namespace vandrel {

namespace {

// Brings one inventory session in the database up to date, source by source, and turns it into
// committed rows. The cursor rows saved for a source decide whether it is skipped, brought forward
// by its changes or listed in full, and a failed reading of changes falls back to the full
// listing. Both kinds of listing go through listOnePageAhead: pages are classified on the listing
// thread, while staging and progress stay on the calling thread. The session, the basis and the
// count of finished sources are shared by these steps and must be set up before the first source
// is listed.
constexpr std::string_view kContinueListingRoute = "files/list_folder/continue";

// A cursor the service no longer takes: list_folder/continue answers 400 for a cursor it
// cannot read and 409 "reset/..." for one it has reset.
bool isRejectedCursor(const DropboxAPIError& error) {
    // Other routes are left out because only a continue request carries a cursor. A 409
    // "path/not_found" also gives false, as a fresh start would not cure it.
    if (error.route() != kContinueListingRoute) return false;
    return error.statusCode() == 400 ||
           (error.statusCode() == 409 && error.summary() && text::startsWith(*error.summary(), "reset"));
}

// The state of one run.
class InventoryRun {
public:
    // Keeps references only, so all four arguments must outlive the run.
    InventoryRun(DropboxClient& dropbox, SQLiteStore& store, const SourceConfiguration& configuration,
                 const InventoryService::Progress& progress)
        : dropbox_(dropbox), store_(store), configuration_(configuration), progress_(progress) {}

    std::vector<InventoryRow> run(const std::optional<std::filesystem::path>& legacyDestination,
                                  const std::map<MediaTrack, std::filesystem::path>& destinationRoots) {
        paths_ = configuration_.selectedSourcePaths();
        if (paths_.empty()) throw InventoryError::noSourcesSelected();
        total_ = static_cast<std::int64_t>(paths_.size());
        // The same fingerprint selects both the session to resume and the basis, so copied rows
        // come from a session with an equal fingerprint.
        const std::string fingerprint = configuration_.inventoryFingerprint();
        session_ = store_.beginInventorySession(fingerprint);
        basis_ = store_.loadReusableInventoryCursors(fingerprint, InventoryService::kDeltaBasisDays);
        // A resumed session already holds files, so the first report starts from its stored count
        // instead of zero.
        report(kInventoryPhasePreparing, "Dropbox", 0, store_.loadInventorySessionCounters(session_).insertedFiles, 0);

        for (const std::string& path : paths_) {
            dropbox_.cancelToken().check();
            listSource(path);
        }

        // The last chance to cancel before the disk walk, which takes no token and runs to its
        // end.
        dropbox_.cancelToken().check();
        report(kInventoryPhaseDisks, disksText(legacyDestination, destinationRoots), finished_,
               store_.loadInventorySessionCounters(session_).insertedFiles, 0);
        DiskTotals disks;
        if (!destinationRoots.empty()) {
            // Folders of one name on different roots become one total: 3 files on one disk and 2
            // on another give 5.
            for (const auto& [track, root] : destinationRoots) mergeDiskTotals(disks, hddTopLevelFolderTotals(root));
        } else if (legacyDestination) {
            disks = hddTopLevelFolderTotals(*legacyDestination);
        }
        std::vector<InventoryRow> rows = buildInventoryRows(store_.loadInventoryProjectSummaries(session_), disks);
        const InventorySessionCounters counters = store_.loadInventorySessionCounters(session_);
        // The disk walk and the building of rows are done by now, so the immediate transaction
        // covers the commit alone.
        store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
            store_.commitInventorySession(tx, session_, rows, counters.overlapDuplicateFiles,
                                          counters.overlapDuplicateBytes);
        });
        return rows;
    }

private:
    void listSource(const std::string& path) {
        const std::string key = InventoryService::sourceKey(configuration_, path);
        const std::string label = InventoryService::sourceLabel(path);
        // Under the plain key, no row means not started or only changes begun, an unfinished row
        // means a full listing under way, and a completed row means nothing is left to do.
        std::optional<InventoryCursorState> cursor = store_.loadInventoryCursor(session_, key);
        if (cursor && cursor->completed) {
            ++finished_;
            return;
        }
        bool listedChanges = false;
        if (!cursor) {
            const auto changes = store_.loadInventoryCursor(session_, SQLiteStore::inventoryChangesCursorKey(key));
            if (changes && changes->cursor) {
                // An unfinished listing of changes of this session goes on where it stopped.
                listedChanges = readChanges(path, key, label, *changes->cursor);
                if (!listedChanges) cursor.reset();
            } else if (basis_) {
                const auto basisCursor = basis_->cursors.find(key);
                if (basisCursor != basis_->cursors.end()) {
                    // The copy has to come before the changes are read: they describe only
                    // differences from the basis, and without its rows every unchanged file would
                    // be missing.
                    const std::int64_t copied = store_.reuseInventorySource(basis_->sessionID, session_, key);
                    report(kInventoryPhaseChanges, path, finished_, copied, 0);
                    listedChanges = readChanges(path, key, label, basisCursor->second);
                }
            }
        }
        if (listedChanges) {
            ++finished_;
            return;
        }
        // After a failed reading of changes the cursor is empty here, so the full listing starts
        // from the first page.
        listInFull(path, key, label, cursor ? cursor->cursor : std::nullopt);
        ++finished_;
        report(kInventoryPhaseSourceRead, path, finished_, store_.loadInventorySessionCounters(session_).insertedFiles,
               0);
    }

    // True when the changes were read to the end; false after a failure other than
    // cancellation, which has reset the source.
    bool readChanges(const std::string& path, const std::string& key, const std::string& label,
                     const std::string& from) {
        const std::string changesKey = SQLiteStore::inventoryChangesCursorKey(key);
        try {
            listOnePageAhead(
                [&](const DropboxClient::PageHandler& onPage) {
                    dropbox_.listFolderChanges(from, std::nullopt, onPage);
                },
                classifier(path, key, label),
                [&](const ListedPage& page) {
                    std::vector<std::string> deletedPaths;
                    for (const DropboxEntry& entry : page.entries) {
                        if (entry.tag != kDropboxTagDeleted) continue;
                        // An entry with neither path cannot be matched to rows and is passed over.
                        if (entry.pathLower) deletedPaths.push_back(*entry.pathLower);
                        else if (entry.pathDisplay) deletedPaths.push_back(unicode::lowercased(*entry.pathDisplay));
                    }
                    std::vector<std::string> identityKeys;
                    identityKeys.reserve(page.files.size());
                    for (const DiscoveredCloudFile& file : page.files)
                        identityKeys.push_back(SQLiteStore::inventoryIdentityKey(file.entry));
                    store_.inImmediateTransaction([&](SQLiteStore::Tx& tx) {
                        // Deletions are committed before the page and its cursor. If the run stops
                        // in between, the saved cursor has not moved past this page, so its
                        // deletions are met again; in the reverse order they could be lost. It
                        // also keeps rows staged from this page from being dropped by its own
                        // deletions.
                        store_.deleteStagedInventoryEntries(tx, deletedPaths, session_, key, identityKeys);
                    });
                    // Of three pages, the first two save their cursor under the changes key and
                    // the third under the plain key as completed. An interrupted reading of
                    // changes is thus never taken for a half-done full listing.
                    const InventorySessionCounters counters = store_.stageInventoryPage(
                        session_, page.isComplete ? key : changesKey, page.files, page.cursor, page.isComplete);
                    // Deletions count as well: 4 changed files and 2 deleted paths report 6.
                    report(kInventoryPhaseChanges, path, finished_, counters.insertedFiles,
                           static_cast<std::int64_t>(page.files.size() + deletedPaths.size()));
                },
                dropbox_.cancelToken());
            return true;
        } catch (...) {
            // Leaves before the reset, so the change pages staged so far remain for the next run.
            if (isCancellation(std::current_exception())) throw CancelledError();
        }
        // Reached after any other failure, a store error included. If the reset itself throws, the
        // run ends.
        store_.resetInventorySource(session_, key);
        return false;
    }

    void listInFull(const std::string& path, const std::string& key, const std::string& label,
                    std::optional<std::string> cursor) {
        const auto onPage = [&](const ListedPage& page) {
            const InventorySessionCounters counters =
                store_.stageInventoryPage(session_, key, page.files, page.cursor, page.isComplete);
            report(kInventoryPhaseStaging, path, finished_, counters.insertedFiles,
                   static_cast<std::int64_t>(page.files.size()));
        };
        bool restarted = false;
        while (true) {
            try {
                listOnePageAhead(
                    [&](const DropboxClient::PageHandler& handler) {
                        // The cursor is captured by reference and read anew on each pass, so
                        // clearing it below makes the second pass start at the beginning.
                        dropbox_.listFolderPages(path, std::nullopt, cursor, handler);
                    },
                    classifier(path, key, label), onPage, dropbox_.cancelToken());
                return;
            } catch (const DropboxAPIError& error) {
                // A second rejection in the same call is thrown on, which keeps the loop to two
                // passes.
                if (restarted || !isRejectedCursor(error)) throw;
            } catch (const std::exception& error) {
                // The request in flight was cancelled: the run was.
                if (isCancellation(error)) throw CancelledError();
                throw;
            }
            // The service no longer takes the listing's cursor: list the source again from
            // the start (its rows and cursor go first, in one transaction).
            restarted = true;
            store_.resetInventorySource(session_, key);
            cursor.reset();
        }
    }

    // The classification of a page of `path`'s listing, run on the listing's thread.
    ListingPageClassifier classifier(const std::string& path, const std::string& key, const std::string& label) const {
        // The callable holds references to the caller's strings and runs on the listing thread.
        // listOnePageAhead joins that thread before it returns or throws, so they live long
        // enough; the body should stay clear of the store and the run's counters.
        return [this, &path, &key, &label](const std::vector<DropboxEntry>& entries) {
            return discoveredCloudFiles(entries, label, key, path, configuration_);
        };
    }

    std::string disksText(const std::optional<std::filesystem::path>& legacyDestination,
                          const std::map<MediaTrack, std::filesystem::path>& destinationRoots) const {
        // Follows the same precedence as the totals in run, so the text names the folders that are
        // walked.
        if (!destinationRoots.empty()) {
            std::vector<std::string> roots;
            for (const auto& [track, root] : destinationRoots) roots.push_back(root.string());
            // The map is ordered by track; sorting makes the text depend on the paths alone, as in
            // "/Volumes/A + /Volumes/B".
            std::sort(roots.begin(), roots.end());
            return text::join(roots, " + ");
        }
        if (legacyDestination) return legacyDestination->string();
        return std::string(kInventoryNoDestinationText);
    }

    // `discovered` is a count for the session or the copied source, while `currentSourceFiles`
    // covers just the page at hand and is 0 between pages.
    void report(std::string_view phase, const std::string& source, std::int64_t completed, std::int64_t discovered,
                std::int64_t currentSourceFiles) const {
        // Calling an empty std::function would throw, so a run without a callback reports nothing.
        if (!progress_) return;
        InventoryProgress record;
        record.phase = std::string(phase);
        record.currentSource = source;
        record.completedSources = completed;
        record.totalSources = total_;
        record.discoveredFiles = discovered;
        record.currentSourceFiles = currentSourceFiles;
        record.updatedAt = toSystemTime(std::chrono::system_clock::now());
        record.warningCount = 0;
        progress_(record);
    }

    DropboxClient& dropbox_;
    SQLiteStore& store_;
    const SourceConfiguration& configuration_;
    const InventoryService::Progress& progress_;
    std::vector<std::string> paths_;
    std::int64_t total_ = 0;
    std::string session_;
    // Empty when no reusable session was found; sources without a cursor of their own are then
    // listed in full.
    std::optional<ReusableInventoryCursors> basis_;
    // Includes sources skipped because an earlier run completed them, so a resumed run can still
    // reach the total.
    std::int64_t finished_ = 0;
};

}  // namespace

std::vector<InventoryRow> InventoryService::runInventory(
    const SourceConfiguration& configuration, const std::optional<std::filesystem::path>& legacyDestination,
    const std::map<MediaTrack, std::filesystem::path>& destinationRoots, const Progress& progress) {
    // A new run object per call: nothing carries over in memory, and resuming relies on the store
    // alone.
    return InventoryRun(dropbox_, store_, configuration, progress).run(legacyDestination, destinationRoots);
}

// Cursors are saved and looked up under this key across runs, so a change to its format would
// leave the stored ones unfound.
std::string InventoryService::sourceKey(const SourceConfiguration& configuration, const std::string& path) {
    const std::string wanted = normalizeDropboxPath(path);
    for (const SourceFolderReference& folder : configuration.selectedFolders) {
        if (normalizeDropboxPath(folder.pathLower) == wanted) return "folder|" + folder.id;
    }
    // For a path matching no selected folder, "/Shoots/2024" gives "folder|/shoots/2024".
    return "folder|" + unicode::lowercased(path);
}

std::string InventoryService::sourceLabel(const std::string& path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    const auto slash = trimmed.rfind('/');
    // "/Shoots/2024/" has lost its final slash and goes on to give "2024". A lone "/" is returned
    // whole, since cutting after its slash would leave an empty label; text without a slash is
    // also kept as it is.
    if (slash == std::string_view::npos || trimmed.size() == 1) return std::string(trimmed);
    return std::string(trimmed.substr(slash + 1));
}

}  // namespace vandrel
