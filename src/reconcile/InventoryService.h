#pragma once
// InventoryService: one inventory of the chosen cloud folders, built for one run over a
// cloud client and the read-write store and dropped afterwards.
//
// runInventory opens (or resumes) the inventory session of the configuration's
// fingerprint, lists every selected folder page by page into it (each page durable with
// its cursor, so an interrupted run resumes after its last staged page), totals the
// destinations' top-level folders, builds one row per project, commits the session and
// returns the rows (dated first by date, then undated by name).
//
// Per source (a selected folder), in order:
// - its cursor row says completed: skipped;
// - it has an unfinished listing of changes in this session ("changes|" cursor row):
//   the changes are read on from there;
// - it has no cursor here and a completed session of the same fingerprint that started
//   within 14 days holds one: that session's rows of the source are copied and only the
//   changes since its final cursor are read (deleted entries drop the rows at or under
//   their paths, changed files replace their rows);
// - otherwise a full listing, from the saved cursor when there is one.
// A listing of changes that fails other than by cancellation resets the source (its rows
// and both cursor rows, in one transaction) and lists it in full in the same run. A full
// listing whose cursor the service rejects (list_folder/continue answering 400, or 409
// with a summary beginning "reset") resets the source and starts it again, once per
// source per run; any other failure of a full listing ends the run and the next run
// continues from the last staged cursor.
//
// Errors: InventoryError::noSourcesSelected before anything is written; CancelledError
// (checked before each source, after the last one, and by the client before each page; a
// request cancelled in flight, DropboxNetworkError -999, during a listing of changes is
// thrown as CancelledError too, without a reset); the store's and the client's errors
// unchanged. A failed page leaves nothing of itself; a failed commit is rolled back and
// leaves the session in progress with all its pages.
//
// Progress goes to a plain callback, called on the running thread, before the run goes
// on: "Dropbox · подготовка", per source and page, and "HDD · быстрая сверка верхнего
// уровня" before the disks are totalled. Pages are handled one after another; one page
// is held in memory at a time.
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/DropboxClient.h"
#include "model/InventoryRecords.h"
#include "model/MediaTrack.h"
#include "model/SourceConfiguration.h"
#include "store/InventoryRow.h"
#include "store/SQLiteStore.h"

namespace vandrel {

class InventoryError : public std::exception {
public:
    enum class Kind { noSourcesSelected };
    static constexpr std::string_view kNoSourcesSelectedText =
        "Не выбран ни один источник. Включите хотя бы одну Dropbox-папку или File Requests.";

    static InventoryError noSourcesSelected() { return InventoryError(Kind::noSourcesSelected); }
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return kNoSourcesSelectedText.data(); }
    bool operator==(const InventoryError& other) const noexcept { return kind_ == other.kind_; }

private:
    explicit InventoryError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// Progress texts (the middle dot is U+00B7).
inline constexpr std::string_view kInventoryPhasePreparing = "Dropbox · подготовка";
inline constexpr std::string_view kInventoryPhaseChanges = "Dropbox · изменения с прошлого раза";
inline constexpr std::string_view kInventoryPhaseStaging = "Dropbox · сохраняем metadata";
inline constexpr std::string_view kInventoryPhaseSourceRead = "Dropbox · папка прочитана";
inline constexpr std::string_view kInventoryPhaseDisks = "HDD · быстрая сверка верхнего уровня";
inline constexpr std::string_view kInventoryNoDestinationText = "папка не выбрана";

class InventoryService {
public:
    using Progress = std::function<void(const InventoryProgress&)>;
    // How long a completed session serves as the basis of a listing of changes.
    static constexpr std::int64_t kDeltaBasisDays = 14;

    // Both must outlive the service. The client's cancel token is the run's.
    InventoryService(DropboxClient& dropbox, SQLiteStore& store) : dropbox_(dropbox), store_(store) {}

    // `destinationRoots`: the resolved folder of each track's destination (may be empty);
    // `legacyDestination` is totalled only when it is. See the file comment.
    std::vector<InventoryRow> runInventory(const SourceConfiguration& configuration,
                                           const std::optional<std::filesystem::path>& legacyDestination,
                                           const std::map<MediaTrack, std::filesystem::path>& destinationRoots,
                                           const Progress& progress);

    // "folder|" + the id of the first selected folder whose lower-case path has the same
    // path key as `path`, else "folder|" + `path` lower-cased.
    static std::string sourceKey(const SourceConfiguration& configuration, const std::string& path);
    // The last component of `path` ("/Shoots/2024" -> "2024").
    static std::string sourceLabel(const std::string& path);

private:
    DropboxClient& dropbox_;
    SQLiteStore& store_;
};

}  // namespace vandrel
