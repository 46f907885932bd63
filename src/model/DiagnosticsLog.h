#pragma once
// The small failure log kept in the user defaults and sent with the device report:
// a counter per diagnostic code ("diagnosticCodeCounters") and the 50 newest failure
// dumps ("diagnosticDumps"). Every read-modify-write of a key runs under the store's lock,
// so concurrent callers never lose each other's changes.
#include <cstdint>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DiagnosticCodes.h"
#include "platform/KeyValueStore.h"
#include "support/Json.h"
#include "support/Time.h"

namespace vandrel {

// The device status carried by the report under "snapshot".
struct CatalogDeviceStatus {
    enum class ScanPhase { idle, discovering, matching, contentIndexing, done };
    enum class Filesystem { apfs, hfs, exfat, ntfs, other };

    std::int64_t appBuild = 0;
    std::int64_t systemMajor = 0;
    std::int64_t systemMinor = 0;
    ScanPhase scanPhase = ScanPhase::idle;
    std::int64_t scanDoneFiles = 0;
    std::int64_t scanTotalFiles = 0;
    std::int64_t scanElapsedSeconds = 0;
    std::int64_t volumeFreeBytes = 0;
    std::int64_t volumeTotalBytes = 0;
    Filesystem volumeFilesystem = Filesystem::other;
    std::int64_t queuePending = 0;
    std::int64_t queueActive = 0;
    std::int64_t queueBlocked = 0;
    bool catalogEnabled = false;

    bool operator==(const CatalogDeviceStatus&) const = default;

    // Exact, case-sensitive match against "apfs", "hfs", "exfat", "ntfs", "other".
    static std::optional<Filesystem> parseFilesystem(std::string_view text);
};

std::string_view rawValue(CatalogDeviceStatus::ScanPhase phase);  // "idle" … "content_indexing", "done"
std::string_view rawValue(CatalogDeviceStatus::Filesystem filesystem);

// The dictionary form: exactly the 14 field names as keys; enumerations as raw values.
void to_json(json& out, const CatalogDeviceStatus& status);

namespace DiagnosticsLog {

inline constexpr const char* kCountersKey = "diagnosticCodeCounters";
inline constexpr const char* kDumpsKey = "diagnosticDumps";
inline constexpr std::size_t kMaxCounterKeys = 64;
inline constexpr std::int64_t kMaxCount = 1'000'000;
inline constexpr std::size_t kMaxDumps = 50;
inline constexpr std::size_t kMaxMessageCharacters = 2000;
inline constexpr std::size_t kMaxContextCharacters = 500;

struct Entry {
    DiagnosticCode code;
    std::int64_t count = 0;
    SystemTime lastAt;
    bool operator==(const Entry&) const = default;
};

struct Dump {
    DiagnosticCode code;
    std::string message;
    std::optional<std::string> context;
    SystemTime at;
    bool operator==(const Dump&) const = default;
};

// Counts one occurrence of `code` at `at`. Never fails.
void record(DiagnosticCode code, SystemTime at, platform::KeyValueStore& store) noexcept;

// Counts the code and keeps a dump. The message and context are trimmed, redacted (home
// folder, tokens, secrets) and cut to 2000 and 500 characters; a message that is empty after
// trimming records nothing at all. Never fails.
void recordDump(DiagnosticCode code, std::string_view message, const std::optional<std::string>& context,
                SystemTime at, platform::KeyValueStore& store) noexcept;

// Stored counters of known codes, sorted by raw value.
std::vector<Entry> counters(const platform::KeyValueStore& store);
// Stored dumps, oldest first.
std::vector<Dump> dumps(const platform::KeyValueStore& store);

// The JSON body of the device report: sorted compact JSON with "entries" (always),
// "snapshot" (when a status is given) and "dumps" (when there are any); times in ISO 8601 UTC.
// Throws only what the JSON writer throws.
std::string reportPayload(const std::vector<Entry>& entries, const std::optional<CatalogDeviceStatus>& status,
                          const std::vector<Dump>& dumps);

// After the server accepted a report: subtracts exactly the reported counts (occurrences
// recorded meanwhile survive) and removes exactly the reported dumps.
void removeReportedCounters(const std::vector<Entry>& entries, platform::KeyValueStore& store);
void removeReportedDumps(const std::vector<Dump>& dumps, platform::KeyValueStore& store);

// The code under which an error is counted: CatalogSyncError by its kind; a transport
// failure (UrlError) none when cancelled, otherwise catalog_server_unreachable; any other
// error gives none.
std::optional<DiagnosticCode> codeForError(const std::exception& error);

}  // namespace DiagnosticsLog

}  // namespace vandrel
