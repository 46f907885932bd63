#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/CatalogSyncError.h"
#include "model/DiagnosticCodes.h"
#include "model/DiagnosticsLog.h"
#include "platform/KeyValueStore.h"
#include "support/Cancel.h"
#include "support/TempDir.h"
#include "support/UrlError.h"

namespace vandrel {
namespace {

using platform::DefaultsArray;
using platform::DefaultsDictionary;
using platform::DefaultsValue;
using platform::FileKeyValueStore;
using platform::MemoryKeyValueStore;

SystemTime at(std::int64_t seconds, std::int64_t millis = 0) {
    return SystemTime(std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(unit);
    return out;
}

// 2025-03-01T10:20:30Z
constexpr std::int64_t kT0 = 1740824430;

// ---------------------------------------------------------------- codes

TEST(DiagnosticCodeTest, RawValuesInDeclarationOrderAndExactParsing) {
    const std::vector<std::string> expected = {
        "invalid_request", "invalid_origin", "invalid_scope", "invalid_token", "expired_token", "refresh_reuse",
        "inactive_membership", "revoked_device", "revoked_grant", "cross_org", "version_conflict",
        "idempotency_mismatch", "expired_code", "payload_too_large", "slow_down", "rate_limited",
        "catalog_disabled_fail_closed", "catalog_credential_missing", "catalog_server_unreachable",
        "catalog_response_invalid", "dropbox_credential_missing", "dropbox_request_denied",
        "update_download_failed", "update_install_failed", "update_signature_invalid", "scan_stopped_early",
        "scan_volume_missing", "queue_blocked_needs_attention", "disk_full", "disk_read_error",
        "keychain_unavailable", "app_error"};
    const auto& all = allDiagnosticCodes();
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all[i]), expected[i]) << i;
        EXPECT_EQ(parseDiagnosticCode(expected[i]), all[i]);
    }
    EXPECT_EQ(all.front(), DiagnosticCode::invalidRequest);
    EXPECT_EQ(all.back(), DiagnosticCode::appError);
    for (const char* text : {"", "APP_ERROR", "app_error ", "app-error", "appError", "unknown_code"})
        EXPECT_FALSE(parseDiagnosticCode(text)) << text;
}

// ---------------------------------------------------------------- counters

TEST(DiagnosticsLogTest, CountsOccurrencesAndKeepsLatestTime) {
    MemoryKeyValueStore store;
    DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0), store);
    DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0 + 5, 250), store);
    DiagnosticsLog::record(DiagnosticCode::appError, at(kT0 + 1), store);

    const std::vector<DiagnosticsLog::Entry> expected = {
        {DiagnosticCode::appError, 1, at(kT0 + 1)},  // sorted by raw value: "app_error" < "disk_full"
        {DiagnosticCode::diskFull, 2, at(kT0 + 5, 250)},
    };
    EXPECT_EQ(DiagnosticsLog::counters(store), expected);

    // Stored shape: exactly "count" (integer) and "lastAt" (real, seconds since 1970).
    const auto stored = store.value(DiagnosticsLog::kCountersKey);
    ASSERT_TRUE(stored && stored->asDictionary());
    const DefaultsDictionary& entry = *stored->asDictionary()->at("disk_full").asDictionary();
    EXPECT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry.at("count"), DefaultsValue(std::int64_t(2)));
    EXPECT_EQ(entry.at("lastAt"), DefaultsValue(double(kT0 + 5) + 0.25));
}

TEST(DiagnosticsLogTest, CountIsCappedAtOneMillion) {
    struct Case {
        DefaultsValue storedCount;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {DefaultsValue(std::int64_t(999'999)), 1'000'000},
        {DefaultsValue(std::int64_t(1'000'000)), 1'000'000},
        {DefaultsValue(std::int64_t(5'000'000)), 1'000'000},  // written by another version
        {DefaultsValue(std::numeric_limits<std::int64_t>::max()), 1'000'000},
        {DefaultsValue(3.0), 1},           // not an integer: counts from 0
        {DefaultsValue("7"), 1},
    };
    for (const auto& c : cases) {
        MemoryKeyValueStore store;
        store.set(DiagnosticsLog::kCountersKey,
                  DefaultsDictionary{{"disk_full", DefaultsDictionary{{"count", c.storedCount},
                                                                      {"lastAt", DefaultsValue(1.0)},
                                                                      {"extra", DefaultsValue("dropped")}}}});
        DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0), store);
        const auto entries = DiagnosticsLog::counters(store);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].count, c.expected);
        EXPECT_EQ(store.value(DiagnosticsLog::kCountersKey)->asDictionary()->at("disk_full").asDictionary()->size(),
                  2u);
    }

    MemoryKeyValueStore store;
    for (int i = 0; i < 3; ++i) DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0 + i), store);
    EXPECT_EQ(DiagnosticsLog::counters(store).at(0).count, 3);
}

TEST(DiagnosticsLogTest, AtMostSixtyFourKeysIncludingForeignOnes) {
    MemoryKeyValueStore store;
    DefaultsDictionary counters;
    // 24 codes of this version and 40 keys written by another version.
    for (std::size_t i = 0; i < 24; ++i)
        counters[std::string(rawValue(allDiagnosticCodes()[i]))] =
            DefaultsDictionary{{"count", DefaultsValue(std::int64_t(1))}, {"lastAt", DefaultsValue(1.0)}};
    for (int i = 0; i < 40; ++i)
        counters["future_code_" + std::to_string(i)] =
            DefaultsDictionary{{"count", DefaultsValue(std::int64_t(1))}, {"lastAt", DefaultsValue(1.0)}};
    store.set(DiagnosticsLog::kCountersKey, counters);

    DiagnosticsLog::record(DiagnosticCode::appError, at(kT0), store);  // not among them: not admitted
    EXPECT_EQ(*store.value(DiagnosticsLog::kCountersKey), DefaultsValue(counters));

    DiagnosticsLog::record(DiagnosticCode::invalidRequest, at(kT0), store);  // among them: counted
    const auto entries = DiagnosticsLog::counters(store);
    ASSERT_EQ(entries.size(), 24u);  // foreign keys are never returned
    EXPECT_EQ(entries.front().code, DiagnosticCode::catalogCredentialMissing);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.count, entry.code == DiagnosticCode::invalidRequest ? 2 : 1);
    }
    EXPECT_EQ(store.value(DiagnosticsLog::kCountersKey)->asDictionary()->size(), 64u);
    EXPECT_TRUE(store.value(DiagnosticsLog::kCountersKey)->asDictionary()->count("future_code_7"));
}

TEST(DiagnosticsLogTest, MalformedStoredValuesReadAsEmptyAndAreReplaced) {
    MemoryKeyValueStore store;
    store.set(DiagnosticsLog::kCountersKey,
              DefaultsDictionary{{"disk_full", DefaultsDictionary{{"count", DefaultsValue(std::int64_t(4))},
                                                                  {"lastAt", DefaultsValue(1.0)}}},
                                 {"app_error", DefaultsValue("not a dictionary")}});
    store.set(DiagnosticsLog::kDumpsKey,
              DefaultsArray{DefaultsDictionary{{"code", DefaultsValue("disk_full")},
                                               {"message", DefaultsValue("old")},
                                               {"at", DefaultsValue(1.0)}},
                            DefaultsValue(std::int64_t(5))});
    EXPECT_TRUE(DiagnosticsLog::counters(store).empty());
    EXPECT_TRUE(DiagnosticsLog::dumps(store).empty());

    DiagnosticsLog::recordDump(DiagnosticCode::diskReadError, "новая ошибка", std::nullopt, at(kT0), store);
    EXPECT_EQ(DiagnosticsLog::counters(store),
              (std::vector<DiagnosticsLog::Entry>{{DiagnosticCode::diskReadError, 1, at(kT0)}}));
    EXPECT_EQ(DiagnosticsLog::dumps(store),
              (std::vector<DiagnosticsLog::Dump>{{DiagnosticCode::diskReadError, "новая ошибка", std::nullopt, at(kT0)}}));
}

TEST(DiagnosticsLogTest, ReadersSkipInvalidElements) {
    MemoryKeyValueStore store;
    store.set(DiagnosticsLog::kCountersKey,
              DefaultsDictionary{
                  {"disk_full", DefaultsDictionary{{"count", DefaultsValue(std::int64_t(2))},
                                                   {"lastAt", DefaultsValue(std::int64_t(kT0))}}},  // integer time
                  {"app_error", DefaultsDictionary{{"count", DefaultsValue(std::int64_t(0))}, {"lastAt", DefaultsValue(1.0)}}},
                  {"slow_down", DefaultsDictionary{{"count", DefaultsValue(std::int64_t(1))}}},
                  {"cross_org", DefaultsDictionary{{"count", DefaultsValue(2.0)}, {"lastAt", DefaultsValue(1.0)}}},
              });
    store.set(DiagnosticsLog::kDumpsKey,
              DefaultsArray{
                  DefaultsDictionary{{"code", DefaultsValue("bogus")}, {"message", DefaultsValue("a")}, {"at", DefaultsValue(1.0)}},
                  DefaultsDictionary{{"code", DefaultsValue("disk_full")}, {"at", DefaultsValue(1.0)}},
                  DefaultsDictionary{{"code", DefaultsValue("disk_full")},
                                     {"message", DefaultsValue("kept")},
                                     {"at", DefaultsValue(std::int64_t(kT0))},
                                     {"context", DefaultsValue(std::int64_t(1))}},  // non-text context: absent
              });
    EXPECT_EQ(DiagnosticsLog::counters(store),
              (std::vector<DiagnosticsLog::Entry>{{DiagnosticCode::diskFull, 2, at(kT0)}}));
    EXPECT_EQ(DiagnosticsLog::dumps(store),
              (std::vector<DiagnosticsLog::Dump>{{DiagnosticCode::diskFull, "kept", std::nullopt, at(kT0)}}));
}

// ---------------------------------------------------------------- dumps

TEST(DiagnosticsLogTest, BlankMessageRecordsNothing) {
    MemoryKeyValueStore store;
    DiagnosticsLog::recordDump(DiagnosticCode::appError, " \n\t \r\n ", std::string("errorMessage"), at(kT0), store);
    EXPECT_FALSE(store.value(DiagnosticsLog::kCountersKey));
    EXPECT_FALSE(store.value(DiagnosticsLog::kDumpsKey));
}

TEST(DiagnosticsLogTest, MessageAndContextAreTrimmedAndCutByCharacters) {
    MemoryKeyValueStore store;
    // Multi-byte characters: the limits count user-perceived characters, not bytes.
    const std::string message = "  \n" + repeat("ж", 2499) + "👍🏽" + "\n ";
    DiagnosticsLog::recordDump(DiagnosticCode::appError, message, "  " + repeat("é", 800), at(kT0), store);
    DiagnosticsLog::recordDump(DiagnosticCode::appError, "short", std::string(" \n "), at(kT0 + 1), store);
    DiagnosticsLog::recordDump(DiagnosticCode::appError, "ещё", std::string("  queuePreparationError \n"),
                               at(kT0 + 2), store);

    const auto dumps = DiagnosticsLog::dumps(store);
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_EQ(dumps[0].message, repeat("ж", 2000));
    EXPECT_EQ(dumps[0].context, repeat("é", 500));
    EXPECT_EQ(dumps[1].message, "short");
    EXPECT_EQ(dumps[1].context, std::nullopt);  // blank context is not stored
    EXPECT_EQ(dumps[2].context, "queuePreparationError");
    EXPECT_EQ(DiagnosticsLog::counters(store).at(0).count, 3);

    // A dump without context has no "context" key in the store.
    const auto storedValue = store.value(DiagnosticsLog::kDumpsKey);
    const DefaultsArray& stored = *storedValue->asArray();
    EXPECT_FALSE(stored[1].asDictionary()->count("context"));
    EXPECT_EQ(stored[1].asDictionary()->size(), 3u);
}

TEST(DiagnosticsLogTest, KeepsTheFiftyNewestDumps) {
    MemoryKeyValueStore store;
    for (int i = 0; i < 51; ++i)
        DiagnosticsLog::recordDump(DiagnosticCode::diskFull, "dump " + std::to_string(i), std::nullopt, at(kT0 + i), store);
    const auto dumps = DiagnosticsLog::dumps(store);
    ASSERT_EQ(dumps.size(), 50u);
    EXPECT_EQ(dumps.front().message, "dump 1");
    EXPECT_EQ(dumps.back().message, "dump 50");
    EXPECT_EQ(DiagnosticsLog::counters(store).at(0).count, 51);
}

class DiagnosticsLogHomeTest : public test::TempHomeTest {};

TEST_F(DiagnosticsLogHomeTest, DumpsAreStoredRedacted) {
    MemoryKeyValueStore store;
    const std::string home = this->home().string();
    DiagnosticsLog::recordDump(DiagnosticCode::catalogServerUnreachable,
                               "request failed: Authorization: Bearer abcdefghijklmnopqrstuvwx; file " + home +
                                   "/Library/x.sqlite3",
                               "refresh_token=0123456789abcdef&client=1", at(kT0), store);
    const auto dumps = DiagnosticsLog::dumps(store);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].message, "request failed: Authorization: Bearer «скрыто»; file ~/Library/x.sqlite3");
    EXPECT_EQ(dumps[0].context, "refresh_token=«скрыто»&client=1");

    const std::string body = DiagnosticsLog::reportPayload(DiagnosticsLog::counters(store), std::nullopt, dumps);
    EXPECT_EQ(body.find("abcdefghijklmnop"), std::string::npos);
    EXPECT_EQ(body.find(home), std::string::npos);
}

TEST_F(DiagnosticsLogHomeTest, LimitsHoldAcrossAReopen) {
    const auto file = home() / "defaults.json";
    {
        FileKeyValueStore store(file);
        for (int i = 0; i < 55; ++i)
            DiagnosticsLog::recordDump(DiagnosticCode::diskFull, "dump " + std::to_string(i),
                                       i % 2 ? std::optional<std::string>("ctx") : std::nullopt, at(kT0 + i, 250),
                                       store);
        DiagnosticsLog::record(DiagnosticCode::slowDown, at(kT0, 500), store);
    }
    FileKeyValueStore reopened(file);
    const auto counters = DiagnosticsLog::counters(reopened);
    EXPECT_EQ(counters, (std::vector<DiagnosticsLog::Entry>{{DiagnosticCode::diskFull, 55, at(kT0 + 54, 250)},
                                                            {DiagnosticCode::slowDown, 1, at(kT0, 500)}}));
    const auto dumps = DiagnosticsLog::dumps(reopened);
    ASSERT_EQ(dumps.size(), 50u);
    EXPECT_EQ(dumps.front(), (DiagnosticsLog::Dump{DiagnosticCode::diskFull, "dump 5", "ctx", at(kT0 + 5, 250)}));
    EXPECT_EQ(dumps.back(), (DiagnosticsLog::Dump{DiagnosticCode::diskFull, "dump 54", std::nullopt, at(kT0 + 54, 250)}));

    // Another record after the reopen keeps the window at 50 and the counter growing.
    DiagnosticsLog::recordDump(DiagnosticCode::diskFull, "dump 55", std::nullopt, at(kT0 + 55), reopened);
    FileKeyValueStore again(file);
    EXPECT_EQ(DiagnosticsLog::dumps(again).size(), 50u);
    EXPECT_EQ(DiagnosticsLog::dumps(again).front().message, "dump 6");
    EXPECT_EQ(DiagnosticsLog::counters(again).front().count, 56);
}

TEST_F(DiagnosticsLogHomeTest, CounterLimitsHoldAcrossAReopen) {
    const auto file = home() / "defaults.json";
    {
        FileKeyValueStore store(file);
        DefaultsDictionary counters;
        for (int i = 0; i < 63; ++i)
            counters["other_version_" + std::to_string(i)] =
                DefaultsDictionary{{"count", DefaultsValue(std::int64_t(1))}, {"lastAt", DefaultsValue(1.0)}};
        counters["disk_full"] =
            DefaultsDictionary{{"count", DefaultsValue(std::int64_t(999'999))}, {"lastAt", DefaultsValue(1.0)}};
        store.set(DiagnosticsLog::kCountersKey, counters);
    }
    {
        FileKeyValueStore store(file);
        DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0), store);
        DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0 + 1), store);
        DiagnosticsLog::record(DiagnosticCode::appError, at(kT0 + 2), store);  // a 65th key
    }
    FileKeyValueStore reopened(file);
    EXPECT_EQ(DiagnosticsLog::counters(reopened),
              (std::vector<DiagnosticsLog::Entry>{{DiagnosticCode::diskFull, 1'000'000, at(kT0 + 1)}}));
    EXPECT_EQ(reopened.value(DiagnosticsLog::kCountersKey)->asDictionary()->size(), 64u);
}

TEST(DiagnosticsLogTest, ConcurrentRecordersLoseNothing) {
    MemoryKeyValueStore store;
    constexpr int kPerThread = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (t % 2)
                    DiagnosticsLog::record(DiagnosticCode::rateLimited, at(kT0 + i), store);
                else
                    DiagnosticsLog::recordDump(DiagnosticCode::appError, "m", std::nullopt, at(kT0 + i), store);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto counters = DiagnosticsLog::counters(store);
    ASSERT_EQ(counters.size(), 2u);
    EXPECT_EQ(counters[0].count, 2 * kPerThread);
    EXPECT_EQ(counters[1].count, 2 * kPerThread);
    EXPECT_EQ(DiagnosticsLog::dumps(store).size(), DiagnosticsLog::kMaxDumps);
}

// ---------------------------------------------------------------- report body

TEST(DiagnosticsReportTest, BodyMatchesGoldenBytes) {
    CatalogDeviceStatus status;
    status.appBuild = 42;
    status.systemMajor = 14;
    status.systemMinor = 2;
    status.scanPhase = CatalogDeviceStatus::ScanPhase::contentIndexing;
    status.scanDoneFiles = 10;
    status.scanTotalFiles = 250;
    status.scanElapsedSeconds = 61;
    status.volumeFreeBytes = 0;
    status.volumeTotalBytes = 0;
    status.volumeFilesystem = CatalogDeviceStatus::Filesystem::exfat;
    status.queuePending = 3;
    status.queueActive = 1;
    status.queueBlocked = 0;
    status.catalogEnabled = true;

    const std::vector<DiagnosticsLog::Entry> entries = {
        {DiagnosticCode::versionConflict, 2, at(kT0, 750)},  // the fraction is not written
        {DiagnosticCode::appError, 1, at(kT0 + 60)},         // order as given
    };
    const std::vector<DiagnosticsLog::Dump> dumps = {
        {DiagnosticCode::appError, "Диск \"A/B\" недоступен", std::string("errorMessage"), at(kT0 + 61)},
        {DiagnosticCode::versionConflict, "conflict", std::nullopt, at(kT0 + 3600)},
    };
    const std::string expected =
        R"({"dumps":[{"at":"2025-03-01T10:21:31Z","code":"app_error","context":"errorMessage",)"
        R"("message":"Диск \"A\/B\" недоступен"},{"at":"2025-03-01T11:20:30Z","code":"version_conflict",)"
        R"("message":"conflict"}],"entries":[{"code":"version_conflict","count":2,"lastAt":"2025-03-01T10:20:30Z"},)"
        R"({"code":"app_error","count":1,"lastAt":"2025-03-01T10:21:30Z"}],"snapshot":{"appBuild":42,)"
        R"("catalogEnabled":true,"queueActive":1,"queueBlocked":0,"queuePending":3,"scanDoneFiles":10,)"
        R"("scanElapsedSeconds":61,"scanPhase":"content_indexing","scanTotalFiles":250,"systemMajor":14,)"
        R"("systemMinor":2,"volumeFilesystem":"exfat","volumeFreeBytes":0,"volumeTotalBytes":0}})";
    EXPECT_EQ(DiagnosticsLog::reportPayload(entries, status, dumps), expected);
}

TEST(DiagnosticsReportTest, OptionalPartsAreLeftOut) {
    EXPECT_EQ(DiagnosticsLog::reportPayload({}, std::nullopt, {}), R"({"entries":[]})");
    EXPECT_EQ(DiagnosticsLog::reportPayload({}, std::nullopt, {{DiagnosticCode::diskFull, "x", std::nullopt, at(kT0)}}),
              R"({"dumps":[{"at":"2025-03-01T10:20:30Z","code":"disk_full","message":"x"}],"entries":[]})");
}

TEST(DiagnosticsReportTest, DeviceStatusDictionaryAndFilesystemParsing) {
    json form = CatalogDeviceStatus{};
    EXPECT_EQ(form.size(), 14u);
    EXPECT_EQ(form.at("scanPhase"), "idle");
    EXPECT_EQ(form.at("volumeFilesystem"), "other");
    EXPECT_TRUE(form.at("catalogEnabled").is_boolean());

    const std::vector<std::pair<CatalogDeviceStatus::ScanPhase, std::string>> phases = {
        {CatalogDeviceStatus::ScanPhase::idle, "idle"},
        {CatalogDeviceStatus::ScanPhase::discovering, "discovering"},
        {CatalogDeviceStatus::ScanPhase::matching, "matching"},
        {CatalogDeviceStatus::ScanPhase::contentIndexing, "content_indexing"},
        {CatalogDeviceStatus::ScanPhase::done, "done"}};
    for (const auto& [phase, raw] : phases) EXPECT_EQ(rawValue(phase), raw);

    for (const char* raw : {"apfs", "hfs", "exfat", "ntfs", "other"}) {
        const auto parsed = CatalogDeviceStatus::parseFilesystem(raw);
        ASSERT_TRUE(parsed) << raw;
        EXPECT_EQ(rawValue(*parsed), raw);
    }
    for (const char* raw : {"APFS", " apfs", "ext4", ""}) EXPECT_FALSE(CatalogDeviceStatus::parseFilesystem(raw)) << raw;
}

// ---------------------------------------------------------------- removal after a report

TEST(DiagnosticsLogTest, RemovingReportedCountersSubtractsExactlyWhatWasSent) {
    MemoryKeyValueStore store;
    for (int i = 0; i < 5; ++i) DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0 + i), store);
    for (int i = 0; i < 2; ++i) DiagnosticsLog::record(DiagnosticCode::slowDown, at(kT0 + i), store);
    DiagnosticsLog::record(DiagnosticCode::appError, at(kT0), store);

    const std::vector<DiagnosticsLog::Entry> reported = {
        {DiagnosticCode::diskFull, 3, at(kT0 + 2)},  // 5 - 3 = 2 remain with the stored lastAt
        {DiagnosticCode::slowDown, 7, at(kT0)},      // more than stored: removed
        {DiagnosticCode::appError, 1, at(kT0)},      // equal: removed
        {DiagnosticCode::crossOrg, 1, at(kT0)},      // not stored: skipped
    };
    DiagnosticsLog::removeReportedCounters(reported, store);
    EXPECT_EQ(DiagnosticsLog::counters(store),
              (std::vector<DiagnosticsLog::Entry>{{DiagnosticCode::diskFull, 2, at(kT0 + 4)}}));
}

TEST(DiagnosticsLogTest, CountsRecordedWhileAReportIsInFlightSurvive) {
    MemoryKeyValueStore store;
    for (int i = 0; i < 4; ++i) DiagnosticsLog::record(DiagnosticCode::rateLimited, at(kT0 + i), store);
    const auto sent = DiagnosticsLog::counters(store);
    // Two more occurrences arrive before the server answers.
    DiagnosticsLog::record(DiagnosticCode::rateLimited, at(kT0 + 10), store);
    DiagnosticsLog::record(DiagnosticCode::rateLimited, at(kT0 + 11), store);
    DiagnosticsLog::record(DiagnosticCode::diskFull, at(kT0 + 12), store);

    DiagnosticsLog::removeReportedCounters(sent, store);
    EXPECT_EQ(DiagnosticsLog::counters(store),
              (std::vector<DiagnosticsLog::Entry>{{DiagnosticCode::diskFull, 1, at(kT0 + 12)},
                                                  {DiagnosticCode::rateLimited, 2, at(kT0 + 11)}}));
}

TEST(DiagnosticsLogTest, RemovingReportedDumpsMatchesCodeTimeAndMessage) {
    MemoryKeyValueStore store;
    // A time with a fraction that is not a short decimal: the stored real must match exactly.
    const SystemTime fractional = SystemTime(std::chrono::seconds(kT0) + std::chrono::microseconds(123'457));
    DiagnosticsLog::recordDump(DiagnosticCode::diskFull, "same", std::nullopt, at(kT0), store);
    DiagnosticsLog::recordDump(DiagnosticCode::diskFull, "same", std::string("other context"), at(kT0), store);
    DiagnosticsLog::recordDump(DiagnosticCode::appError, "fractional", std::nullopt, fractional, store);
    DiagnosticsLog::recordDump(DiagnosticCode::appError, "not sent", std::nullopt, at(kT0 + 1), store);
    auto sent = DiagnosticsLog::dumps(store);
    sent.pop_back();  // the last one was not part of the report
    // Recorded after the report was built: same code and message, another time.
    DiagnosticsLog::recordDump(DiagnosticCode::diskFull, "same", std::nullopt, at(kT0, 250), store);

    DiagnosticsLog::removeReportedDumps(sent, store);
    EXPECT_EQ(DiagnosticsLog::dumps(store),
              (std::vector<DiagnosticsLog::Dump>{{DiagnosticCode::appError, "not sent", std::nullopt, at(kT0 + 1)},
                                                 {DiagnosticCode::diskFull, "same", std::nullopt, at(kT0, 250)}}));
}

TEST(DiagnosticsLogTest, RemovalRunsOnStoredElementsWithMissingFields) {
    MemoryKeyValueStore store;
    store.set(DiagnosticsLog::kDumpsKey,
              DefaultsArray{DefaultsDictionary{{"message", DefaultsValue("no code")}},
                            DefaultsDictionary{{"code", DefaultsValue("disk_full")},
                                               {"message", DefaultsValue("m")},
                                               {"at", DefaultsValue(std::int64_t(kT0))}},
                            // Written by another writer with a time finer than the clock's tick.
                            DefaultsDictionary{{"code", DefaultsValue("disk_full")},
                                               {"message", DefaultsValue("fine")},
                                               {"at", DefaultsValue(double(kT0) + 0.1234567891)}}});
    const auto sent = DiagnosticsLog::dumps(store);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (DiagnosticsLog::Dump{DiagnosticCode::diskFull, "m", std::nullopt, at(kT0)}));
    DiagnosticsLog::removeReportedDumps(sent, store);
    const auto leftValue = store.value(DiagnosticsLog::kDumpsKey);
    const DefaultsArray& left = *leftValue->asArray();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].asDictionary()->at("message"), DefaultsValue("no code"));
}

// ---------------------------------------------------------------- catalog errors

TEST(CatalogSyncErrorTest, TextsOfEveryCase) {
    using Kind = CatalogSyncError::Kind;
    struct Case {
        CatalogSyncError error;
        Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {CatalogSyncError::disabled("идёт обновление"), Kind::disabled, "Онлайн-каталог отключён: идёт обновление"},
        {CatalogSyncError::remoteConflict(7, 9), Kind::remoteConflict,
         "Каталог изменён другим устройством: ожидалась версия 7, сервер сообщает 9. Автоматическая отправка "
         "остановлена."},
        {CatalogSyncError::httpsRequired(), Kind::httpsRequired, "Онлайн-каталог принимает только HTTPS."},
        {CatalogSyncError::untrustedServer("https://catalog.example.com"), Kind::untrustedServer,
         "Разрешён только официальный адрес https://catalog.example.com."},
        {CatalogSyncError::credentialMissing(), Kind::credentialMissing,
         "Это устройство ещё не подключено к онлайн-каталогу."},
        {CatalogSyncError::invalidCredential(), Kind::invalidCredential,
         "Доступ устройства отозван или устарел. Подключите устройство заново."},
        {CatalogSyncError::invalidResponse(), Kind::invalidResponse, "Сервер каталога вернул некорректный ответ."},
        {CatalogSyncError::responseTooLarge(), Kind::responseTooLarge,
         "Ответ сервера каталога превышает безопасный лимит."},
        {CatalogSyncError::authorizationPending(), Kind::authorizationPending,
         "Подтверждение устройства ещё не завершено."},
        {CatalogSyncError::authorizationDenied(), Kind::authorizationDenied, "Подключение устройства отклонено."},
        {CatalogSyncError::authorizationExpired(), Kind::authorizationExpired, "Код подключения устройства истёк."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(std::string(c.error.what()), c.text);
    }
    EXPECT_EQ(CatalogSyncError::remoteConflict(-3, 1234567890123).what(),
              std::string("Каталог изменён другим устройством: ожидалась версия -3, сервер сообщает 1234567890123. "
                          "Автоматическая отправка остановлена."));
}

TEST(CatalogSyncErrorTest, EqualityComparesKindAndPayload) {
    EXPECT_EQ(CatalogSyncError::disabled("a"), CatalogSyncError::disabled("a"));
    EXPECT_NE(CatalogSyncError::disabled("a"), CatalogSyncError::disabled("b"));
    EXPECT_NE(CatalogSyncError::remoteConflict(1, 2), CatalogSyncError::remoteConflict(1, 3));
    EXPECT_EQ(CatalogSyncError::untrustedServer("https://x"), CatalogSyncError::untrustedServer("https://x"));
    EXPECT_NE(CatalogSyncError::invalidResponse(), CatalogSyncError::responseTooLarge());
}

TEST(DiagnosticsLogTest, CodeForError) {
    struct Case {
        CatalogSyncError error;
        std::optional<DiagnosticCode> code;
    };
    const std::vector<Case> cases = {
        {CatalogSyncError::disabled("x"), std::nullopt},
        {CatalogSyncError::remoteConflict(1, 2), DiagnosticCode::versionConflict},
        {CatalogSyncError::httpsRequired(), DiagnosticCode::catalogServerUnreachable},
        {CatalogSyncError::untrustedServer("https://x"), DiagnosticCode::catalogServerUnreachable},
        {CatalogSyncError::credentialMissing(), DiagnosticCode::catalogCredentialMissing},
        {CatalogSyncError::invalidCredential(), DiagnosticCode::catalogCredentialMissing},
        {CatalogSyncError::invalidResponse(), DiagnosticCode::catalogResponseInvalid},
        {CatalogSyncError::responseTooLarge(), DiagnosticCode::catalogResponseInvalid},
        {CatalogSyncError::authorizationPending(), std::nullopt},
        {CatalogSyncError::authorizationDenied(), DiagnosticCode::revokedDevice},
        {CatalogSyncError::authorizationExpired(), DiagnosticCode::expiredCode},
    };
    for (const auto& c : cases) {
        // Caught through the base class, as callers do.
        const std::exception& base = c.error;
        EXPECT_EQ(DiagnosticsLog::codeForError(base), c.code) << c.error.what();
    }
    EXPECT_EQ(DiagnosticsLog::codeForError(std::runtime_error("other")), std::nullopt);
    EXPECT_EQ(DiagnosticsLog::codeForError(CancelledError()), std::nullopt);


    // Transport failures reach the same mapper through the base class.
    EXPECT_EQ(DiagnosticsLog::codeForError(UrlError(urlerror::cancelled)), std::nullopt);
    for (int code : {urlerror::timedOut, urlerror::cannotFindHost, urlerror::networkConnectionLost,
                     urlerror::notConnectedToInternet, urlerror::secureConnectionFailed}) {
        const std::exception& base = UrlError(code, "detail");
        EXPECT_EQ(DiagnosticsLog::codeForError(base), DiagnosticCode::catalogServerUnreachable) << code;
    }
}

}  // namespace
}  // namespace vandrel
