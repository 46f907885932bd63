/*
 * Keeps a count per failure code and a short list of failure dumps in a key-value store, builds a
 * report body from them and takes off what a report carried. Writers and removers change a key
 * inside one store.update call: they move the stored value out, edit it and put it back. Readers
 * copy the value and skip entries they cannot interpret, without deleting them. Removal has to get
 * the same entries and dumps that went into reportPayload, since counts are subtracted and dumps
 * are matched by code, time and message.
 */
#include "model/DiagnosticsLog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>

#include "model/CatalogSyncError.h"
#include "model/Redaction.h"
#include "support/Numbers.h"
#include "support/Unicode.h"
#include "support/UrlError.h"

namespace vandrel {

using platform::DefaultsArray;
using platform::DefaultsDictionary;
using platform::DefaultsValue;
using platform::KeyValueStore;

namespace {

// Both tables are indexed by the enumerator's number, so their order must follow ScanPhase and
// Filesystem: contentIndexing is 3 and finds "content_indexing".
constexpr std::array<std::string_view, 5> kScanPhaseRaw = {"idle", "discovering", "matching", "content_indexing",
                                                           "done"};
constexpr std::array<std::string_view, 5> kFilesystemRaw = {"apfs", "hfs", "exfat", "ntfs", "other"};

// Times are stored as seconds since 1970 (reals). The conversions split whole seconds from
// the sub-second ticks of the clock, so that a time written as a real and read back is the
// very same time, and a real read into a time and written again is the very same real
// (the removal of reported dumps compares those texts).
using Ticks = SystemTime::duration;
constexpr std::int64_t kTicksPerSecond = std::chrono::duration_cast<Ticks>(std::chrono::seconds(1)).count();
// Far beyond any real moment, well inside the clock's 64-bit tick count.
constexpr double kMaxStoredSeconds = 1e11;

// Integer division rounds toward zero, so for a time before 1970 the negative rest is lifted by
// one second and the whole seconds are lowered by one. With 1,000 ticks per second, -1500 splits
// into -1 and -500, becomes -2 and 500, and returns -1.5.
double toSeconds1970(SystemTime t) {
    const std::int64_t ticks = t.time_since_epoch().count();
    std::int64_t seconds = ticks / kTicksPerSecond;
    std::int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    return double(seconds) + double(rest) / double(kTicksPerSecond);
}

// NaN, infinities and reals beyond the limit are refused first, because casting a double that
// int64 cannot hold is undefined. The floor keeps the fraction at 0 or above for negative input
// too: -1.5 gives -2 and 0.5.
std::optional<SystemTime> fromSeconds1970(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kMaxStoredSeconds) return std::nullopt;
    const double whole = std::floor(value);
    auto seconds = static_cast<std::int64_t>(whole);
    auto ticks = static_cast<std::int64_t>(std::llround((value - whole) * double(kTicksPerSecond)));
    if (ticks >= kTicksPerSecond) {
        ++seconds;
        ticks -= kTicksPerSecond;
    }
    return SystemTime(Ticks(seconds * kTicksPerSecond + ticks));
}

// A stored time as the same real that a dump read back from the store reports: stored reals
// finer than the clock's tick compare by the tick they are read as.
double normalizedSeconds(double stored) {
    const std::optional<SystemTime> time = fromSeconds1970(stored);
    // A real that cannot be turned into a time is compared as stored.
    return time ? toSeconds1970(*time) : stored;
}

// A stored number: integers are numbers too.
std::optional<double> numberValue(const DefaultsValue& value) {
    if (const double* real = value.asReal()) return *real;
    if (const std::int64_t* integer = value.asInteger()) return double(*integer);
    return std::nullopt;
}

const DefaultsValue* member(const DefaultsDictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

// One value that is not a dictionary rules out the whole set; an empty dictionary passes. Code
// that got its counters from readCounters or takeCounters relies on this and dereferences
// asDictionary() of a value without a test. isDumpsShape gives the same promise for the elements
// of the dump list.
bool isCountersShape(const DefaultsValue& value) {
    const DefaultsDictionary* dictionary = value.asDictionary();
    if (!dictionary) return false;
    for (const auto& [key, entry] : *dictionary) {
        if (!entry.asDictionary()) return false;
    }
    return true;
}

bool isDumpsShape(const DefaultsValue& value) {
    const DefaultsArray* array = value.asArray();
    if (!array) return false;
    for (const auto& element : *array) {
        if (!element.asDictionary()) return false;
    }
    return true;
}

// The counters dictionary; empty when absent or of the wrong shape (itself or any value not
// a dictionary).
DefaultsDictionary readCounters(const std::optional<DefaultsValue>& stored) {
    if (!stored || !isCountersShape(*stored)) return {};
    return *stored->asDictionary();
}

// The dump array; empty when absent, not an array, or any element not a dictionary.
DefaultsArray readDumps(const std::optional<DefaultsValue>& stored) {
    if (!stored || !isDumpsShape(*stored)) return {};
    return *stored->asArray();
}

// The same, moved out of the working copy that KeyValueStore::update hands to its body.
DefaultsDictionary takeCounters(KeyValueStore::Map& values) {
    // The dictionary is moved out and a hollow value stays under the key, so the caller must
    // assign kCountersKey again on every path. A value of the wrong shape yields an empty
    // dictionary, and that assignment then replaces it.
    auto it = values.find(DiagnosticsLog::kCountersKey);
    if (it == values.end() || !isCountersShape(it->second)) return {};
    return std::move(std::get<DefaultsDictionary>(it->second.value));
}

// Same contract as takeCounters: the caller must store a list under kDumpsKey again before the
// update ends.
DefaultsArray takeDumps(KeyValueStore::Map& values) {
    auto it = values.find(DiagnosticsLog::kDumpsKey);
    if (it == values.end() || !isDumpsShape(it->second)) return {};
    return std::move(std::get<DefaultsArray>(it->second.value));
}

// The identity of a dump is its code, time and message; the context takes no part. The time is
// compared as text, so both sides must pass through toSeconds1970 or normalizedSeconds to give
// equal digits.
std::string dumpKey(std::string_view code, double at, std::string_view message) {
    std::string key(code);
    key += '|';
    key += numbers::formatDouble(at);
    key += '|';
    key.append(message);
    return key;
}

// Builds the key of a dump as it lies in the store. A missing or mistyped field counts as an empty
// text or 0 instead of an error, so one damaged dump does not stop the removal of others.
std::string storedDumpKey(const DefaultsDictionary& dump) {
    const DefaultsValue* code = member(dump, "code");
    const DefaultsValue* at = member(dump, "at");
    const DefaultsValue* message = member(dump, "message");
    const std::string* codeText = code ? code->asString() : nullptr;
    const std::string* messageText = message ? message->asString() : nullptr;
    const std::optional<double> seconds = at ? numberValue(*at) : std::nullopt;
    return dumpKey(codeText ? *codeText : std::string_view(), normalizedSeconds(seconds.value_or(0.0)),
                   messageText ? *messageText : std::string_view());
}

}  // namespace

std::optional<CatalogDeviceStatus::Filesystem> CatalogDeviceStatus::parseFilesystem(std::string_view text) {
    for (std::size_t i = 0; i < kFilesystemRaw.size(); ++i) {
        if (kFilesystemRaw[i] == text) return static_cast<Filesystem>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(CatalogDeviceStatus::ScanPhase phase) {
    const auto index = static_cast<std::size_t>(phase);
    return index < kScanPhaseRaw.size() ? kScanPhaseRaw[index] : std::string_view();
}

std::string_view rawValue(CatalogDeviceStatus::Filesystem filesystem) {
    const auto index = static_cast<std::size_t>(filesystem);
    return index < kFilesystemRaw.size() ? kFilesystemRaw[index] : std::string_view();
}

void to_json(json& out, const CatalogDeviceStatus& status) {
    out = json::object();
    out["appBuild"] = status.appBuild;
    out["systemMajor"] = status.systemMajor;
    out["systemMinor"] = status.systemMinor;
    out["scanPhase"] = std::string(rawValue(status.scanPhase));
    out["scanDoneFiles"] = status.scanDoneFiles;
    out["scanTotalFiles"] = status.scanTotalFiles;
    out["scanElapsedSeconds"] = status.scanElapsedSeconds;
    out["volumeFreeBytes"] = status.volumeFreeBytes;
    out["volumeTotalBytes"] = status.volumeTotalBytes;
    out["volumeFilesystem"] = std::string(rawValue(status.volumeFilesystem));
    out["queuePending"] = status.queuePending;
    out["queueActive"] = status.queueActive;
    out["queueBlocked"] = status.queueBlocked;
    out["catalogEnabled"] = status.catalogEnabled;
}

namespace DiagnosticsLog {

// Reads the old count, adds one and writes the entry anew, with `at` as lastAt even if an earlier
// call passed a later time. The function is noexcept, so the catch is needed: an exception that
// left it would end the process.
void record(DiagnosticCode code, SystemTime at, KeyValueStore& store) noexcept {
    try {
        const std::string raw(rawValue(code));
        const double seconds = toSeconds1970(at);
        store.update([&](KeyValueStore::Map& values) {
            DefaultsDictionary counters = takeCounters(values);
            auto existing = counters.find(raw);
            // The cap holds back new keys only; a code already present goes on counting. The 32
            // known codes cannot fill 64 places, so it matters when the stored dictionary also
            // holds other keys.
            if (existing == counters.end() && counters.size() >= kMaxCounterKeys) {
                // takeCounters emptied the stored value, so even this refusal must put the
                // dictionary back, or the counters would be lost.
                values[kCountersKey] = DefaultsValue(std::move(counters));  // not admitted: unchanged
                return;
            }

            // A count that is missing or not an integer starts over from 0, so this call stores 1.
            std::int64_t previous = 0;
            if (existing != counters.end()) {
                const DefaultsValue* count = member(*existing->second.asDictionary(), "count");
                if (count && count->asInteger()) previous = *count->asInteger();
            }
            // The count stops at the cap: 999,999 becomes 1,000,000 and stays there, while lastAt
            // goes on changing.
            const std::int64_t next = previous >= kMaxCount ? kMaxCount : previous + 1;
            counters[raw] = DefaultsDictionary{{"count", DefaultsValue(next)}, {"lastAt", DefaultsValue(seconds)}};
            values[kCountersKey] = DefaultsValue(std::move(counters));
        });
    } catch (...) {
        // The log never disturbs its caller.
    }
}

void recordDump(DiagnosticCode code, std::string_view message, const std::optional<std::string>& context,
                SystemTime at, KeyValueStore& store) noexcept {
    try {
        // The empty test comes before record(), so a message of white space alone adds neither a
        // count nor a dump.
        const std::string trimmedMessage = unicode::trimmed(message);
        if (trimmedMessage.empty()) return;
        // Redact before cutting, so a secret on the cut is not left half visible.
        const std::string storedMessage = unicode::graphemePrefix(redactSecrets(trimmedMessage), kMaxMessageCharacters);
        std::optional<std::string> storedContext;
        if (context) {
            const std::string trimmedContext = unicode::trimmed(*context);
            if (!trimmedContext.empty())
                storedContext = unicode::graphemePrefix(redactSecrets(trimmedContext), kMaxContextCharacters);
        }

        // This is an update of its own ahead of the dump's, so the count can be saved even when
        // storing the dump fails. record() swallows its own failures, and the dump is tried
        // regardless.
        record(code, at, store);

        DefaultsDictionary dump{{"code", DefaultsValue(std::string(rawValue(code)))},
                                {"message", DefaultsValue(storedMessage)},
                                {"at", DefaultsValue(toSeconds1970(at))}};
        if (storedContext) dump["context"] = DefaultsValue(*storedContext);

        store.update([&](KeyValueStore::Map& values) {
            DefaultsArray list = takeDumps(values);
            list.push_back(DefaultsValue(std::move(dump)));
            // New dumps go to the back, so the oldest are at the front: with 51 elements the range
            // to erase is the first one, which leaves 50.
            if (list.size() > kMaxDumps) list.erase(list.begin(), list.end() - std::ptrdiff_t(kMaxDumps));
            values[kDumpsKey] = DefaultsValue(std::move(list));
        });
    } catch (...) {
        // The log never disturbs its caller.
    }
}

std::vector<Entry> counters(const KeyValueStore& store) {
    const DefaultsDictionary stored = readCounters(store.value(kCountersKey));
    std::vector<Entry> entries;
    for (const auto& [key, value] : stored) {
        const std::optional<DiagnosticCode> code = parseDiagnosticCode(key);
        // A key outside the known codes is skipped here but stays in the store, where it still
        // takes one of the 64 places.
        if (!code) continue;
        const DefaultsDictionary& entry = *value.asDictionary();
        const DefaultsValue* count = member(entry, "count");
        const DefaultsValue* lastAt = member(entry, "lastAt");
        if (!count || !count->asInteger() || *count->asInteger() <= 0 || !lastAt) continue;
        const std::optional<double> seconds = numberValue(*lastAt);
        if (!seconds) continue;
        const std::optional<SystemTime> time = fromSeconds1970(*seconds);
        if (!time) continue;
        entries.push_back({*code, *count->asInteger(), *time});
    }
    // Sorted by text, not by enum order, so app_error comes before invalid_request.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return rawValue(a.code) < rawValue(b.code); });
    return entries;
}

std::vector<Dump> dumps(const KeyValueStore& store) {
    const DefaultsArray stored = readDumps(store.value(kDumpsKey));
    std::vector<Dump> out;
    for (const auto& element : stored) {
        const DefaultsDictionary& dump = *element.asDictionary();
        const DefaultsValue* code = member(dump, "code");
        const DefaultsValue* message = member(dump, "message");
        const DefaultsValue* at = member(dump, "at");
        // Code, message and time are required; a dump without a readable one of them is skipped. A
        // context of the wrong type is only left out and the dump is kept.
        if (!code || !code->asString() || !message || !message->asString() || !at) continue;
        const std::optional<DiagnosticCode> parsed = parseDiagnosticCode(*code->asString());
        const std::optional<double> seconds = numberValue(*at);
        if (!parsed || !seconds) continue;
        const std::optional<SystemTime> time = fromSeconds1970(*seconds);
        if (!time) continue;
        std::optional<std::string> context;
        if (const DefaultsValue* stored = member(dump, "context"); stored && stored->asString())
            context = *stored->asString();
        out.push_back({*parsed, *message->asString(), std::move(context), *time});
    }
    return out;
}

// Builds the body from its arguments alone and leaves the store as it is. An empty list of entries
// still gives an empty "entries" array, while an absent status, an empty dump list and an absent
// context leave their keys out instead of writing null.
std::string reportPayload(const std::vector<Entry>& entries, const std::optional<CatalogDeviceStatus>& status,
                          const std::vector<Dump>& dumps) {
    json body = json::object();
    json entryList = json::array();
    for (const auto& entry : entries) {
        entryList.push_back(json{{"code", std::string(rawValue(entry.code))},
                                 {"count", entry.count},
                                 {"lastAt", formatIso8601(entry.lastAt)}});
    }
    body["entries"] = std::move(entryList);
    if (status) body["snapshot"] = *status;
    if (!dumps.empty()) {
        json dumpList = json::array();
        for (const auto& dump : dumps) {
            json item{{"code", std::string(rawValue(dump.code))},
                      {"message", dump.message},
                      {"at", formatIso8601(dump.at)}};
            if (dump.context) item["context"] = *dump.context;
            dumpList.push_back(std::move(item));
        }
        body["dumps"] = std::move(dumpList);
    }
    return jsonutil::sortedCompact(body);
}

// Subtracts instead of simply erasing, so that what was counted after the report was read remains:
// reported 5 with 7 stored leaves 2, reported 5 with 5 stored erases the entry. A code that is no
// longer stored is passed over.
void removeReportedCounters(const std::vector<Entry>& entries, KeyValueStore& store) {
    store.update([&](KeyValueStore::Map& values) {
        DefaultsDictionary counters = takeCounters(values);
        for (const auto& reported : entries) {
            auto it = counters.find(std::string(rawValue(reported.code)));
            if (it == counters.end()) continue;
            DefaultsDictionary& stored = std::get<DefaultsDictionary>(it->second.value);
            auto count = stored.find("count");
            if (count == stored.end() || !count->second.asInteger()) continue;
            const std::int64_t storedCount = *count->second.asInteger();
            if (reported.count >= storedCount) {
                counters.erase(it);
            } else {
                count->second = DefaultsValue(storedCount - reported.count);
            }
        }
        values[kCountersKey] = DefaultsValue(std::move(counters));
    });
}

void removeReportedDumps(const std::vector<Dump>& reported, KeyValueStore& store) {
    std::set<std::string> keys;
    // The keys are built before the update, so the store's lock is not held for this work.
    for (const auto& dump : reported) keys.insert(dumpKey(rawValue(dump.code), toSeconds1970(dump.at), dump.message));

    store.update([&](KeyValueStore::Map& values) {
        DefaultsArray list = takeDumps(values);
        DefaultsArray kept;
        kept.reserve(list.size());
        for (auto& element : list) {
            if (!keys.count(storedDumpKey(*element.asDictionary()))) kept.push_back(std::move(element));
        }
        values[kDumpsKey] = DefaultsValue(std::move(kept));
    });
}

std::optional<DiagnosticCode> codeForError(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const UrlError*>(&error)) {
        if (transport->code() == urlerror::cancelled) return std::nullopt;
        return DiagnosticCode::catalogServerUnreachable;
    }
    const auto* catalog = dynamic_cast<const CatalogSyncError*>(&error);
    if (!catalog) return std::nullopt;
    using Kind = CatalogSyncError::Kind;
    // Without a default label, GCC and Clang can warn (-Wswitch) about a kind that is not handled.
    // Several kinds share one code, so the count does not tell them apart.
    switch (catalog->kind()) {
        case Kind::remoteConflict:
            return DiagnosticCode::versionConflict;
        case Kind::httpsRequired:
        case Kind::untrustedServer:
            return DiagnosticCode::catalogServerUnreachable;
        case Kind::credentialMissing:
        case Kind::invalidCredential:
            return DiagnosticCode::catalogCredentialMissing;
        case Kind::invalidResponse:
        case Kind::responseTooLarge:
            return DiagnosticCode::catalogResponseInvalid;
        case Kind::authorizationDenied:
            return DiagnosticCode::revokedDevice;
        case Kind::authorizationExpired:
            return DiagnosticCode::expiredCode;
        // Waiting for approval and a sync that is switched off are states, not failures, so they
        // give no code.
        case Kind::authorizationPending:
        case Kind::disabled:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace DiagnosticsLog

}  // namespace vandrel
