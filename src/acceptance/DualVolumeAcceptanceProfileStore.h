#pragma once
// The isolated profile database of the dual-volume acceptance: its own SQLite file and
// connection, never the application's database. It is itself a TransferJournal: one
// checkpoint row per (file id, partial path), overwritten by every recorded chunk; the
// transfer events and the last report are written for inspection only.
//
// Every value reaches SQL bound as a statement parameter; the SQL texts are constant.
// Errors: StoreError::open (the file cannot be opened), StoreError::execute (a migration
// step, a prepare or a step failed; earlier statements stay applied, nothing runs in a
// transaction), the file system's error when the parent folder cannot be made, JsonError
// when a report cannot be encoded (nothing written then).
//
// Concurrency: one mutex serialises the store's operations, so recordChunk's read of the
// previous durable offset and its write are one step for the other callers of this store.
// The connection is opened in full-mutex mode with a 10000 ms busy timeout; a second store
// on the same file (a restart) waits for the other's locks; WAL serves readers.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "acceptance/DualVolumeRecords.h"
#include "model/TransferContracts.h"
#include "support/Codec.h"

struct sqlite3;

namespace vandrel {

class Statement;

class DualVolumeAcceptanceProfileStore final : public TransferJournal {
public:
    // A value bound to a statement: NULL, text, a 64-bit integer or a blob.
    using Value = std::variant<std::monostate, std::string, std::int64_t, Bytes>;

    // The live profile: $XDG_DATA_HOME/VandrelAcceptance/dual-volume-v0.9.2.sqlite3 (the
    // data folder created when missing, VandrelAcceptance by the constructor). Throws the
    // file system's error when the data folder cannot be made.
    static std::filesystem::path liveProfileURL();
    // The simulated scenario's file name.
    static constexpr std::string_view kSimulatedProfileName = "dual-volume-acceptance.sqlite3";

    // Creates the parent folder (with intermediate folders) and opens the file read-write,
    // created when missing. Callers migrate once before any other use.
    explicit DualVolumeAcceptanceProfileStore(const std::filesystem::path& file);
    ~DualVolumeAcceptanceProfileStore() override;
    DualVolumeAcceptanceProfileStore(const DualVolumeAcceptanceProfileStore&) = delete;
    DualVolumeAcceptanceProfileStore& operator=(const DualVolumeAcceptanceProfileStore&) = delete;

    // WAL, synchronous FULL, then the four tables and the schema row; repeating it
    // changes nothing (the schema row keeps its first time).
    void migrate();

    // ---- TransferJournal. Relocation and the telemetry keep the protocol's defaults.
    // 0 without a row.
    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override;
    // The recorded revision, hash and size with the given id, an empty path and no
    // namespace; nullopt without a row.
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string& fileID,
                                                         const std::string& partialPath) override;
    void resetCheckpoint(const std::string& fileID, const std::string& partialPath) override;
    // Upserts the row; its durable offset moves to `offset` only for the states queued
    // and verifying, any other state carries the previous one forward (0 for a new row).
    // The length is not stored.
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t length, TransferState state, std::int64_t retries,
                     const std::optional<std::string>& lastError) override;
    void recordTransferEvent(const std::string& fileID, const std::string& event, std::int64_t bytes,
                             const std::optional<std::string>& reason) override;

    // The one report row: compact JSON (ISO 8601 dates) as a blob.
    void saveReport(const DualVolumeAcceptanceReport& report);

    // ---- Statements.
    // sqlite3_exec of the text.
    void execute(std::string_view sql);
    // One statement with `values` bound at 1, 2, …; it must finish without a row.
    void run(std::string_view sql, const std::vector<Value>& values);
    // Column 0 of the first row as a 64-bit integer; 0 without a row or when the step fails.
    std::int64_t queryInt(std::string_view sql, const std::vector<Value>& values);
    // Binds one value at the 1-based `position`.
    static void bind(const Value& value, Statement& statement, int position);

private:
    void executeLocked(std::string_view sql);
    void runLocked(std::string_view sql, const std::vector<Value>& values);
    std::int64_t queryIntLocked(std::string_view sql, const std::vector<Value>& values);
    std::int64_t durableOffsetLocked(const std::string& fileID, const std::string& partialPath);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace vandrel
