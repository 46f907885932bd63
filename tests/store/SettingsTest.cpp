/*
 * Checks how the store keeps its settings, the source configuration and the acceptance results in
 * SQLite. The tests go both ways: they save through the store and compare the raw rows, or plant
 * raw rows and load them through the store. Both sides work on one database file, so a planted row
 * has to show in the next load although the store was opened earlier. Settings are JSON text in
 * app_settings under a key, while job_history and audit_log receive the records that some saves
 * leave beside them. Where a save has several steps, a trigger makes one step abort, and the
 * surviving rows show whether the steps form one transaction.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"

namespace vandrel {
namespace {

using test::RawConnection;
using test::row;
using test::Rows;
using test::StoreTest;

class SettingsTest : public StoreTest {
protected:
    // Opening the store first also gives the raw connections a database with its tables in place;
    // the helpers below write to app_settings without creating it.
    void SetUp() override { store_ = openStore(); }

    // Gives the stored text as it is, so the tests compare the JSON character for character,
    // including number form and the absence of spaces. A row that does not exist shows as an empty
    // cell, which the tests check with has_value(). The key is pasted into the SQL unescaped and
    // must not contain a single quote.
    test::Cell setting(std::string_view key) const {
        return value("SELECT value_json FROM app_settings WHERE key='" + std::string(key) + "';");
    }
    // Goes around the store, so a test can plant text of its own choosing, even text that is not
    // JSON. Both arguments are pasted between single quotes and must not contain one. A row
    // already stored under the key is replaced, which lets one test plant several values in turn.
    void putSetting(std::string_view key, std::string_view valueJSON) {
        RawConnection(databaseFile())
            .exec("INSERT OR REPLACE INTO app_settings(key,value_json,updated_at) VALUES('" + std::string(key) + "','" +
                  std::string(valueJSON) + "','2020-01-01 00:00:00');");
    }
    // The value arrives as text and is parsed here. An empty cell counts as 0, so a query that
    // finds no row looks the same as a count of zero; the count(*) queries used here return a row
    // in either case.
    std::int64_t count(std::string_view sql) const { return std::stoll(value(sql).value_or("0")); }

    // Destroyed before the members of the base fixture, because a derived class's own members go
    // first.
    std::unique_ptr<SQLiteStore> store_;
};

// Builds both spellings of the path from one argument: "/Clients/Ivanov" stays as the display path
// and becomes "/clients/ivanov" as the lower-case one.
DropboxSourceFolder folder(std::string id, std::string name, std::string path) {
    DropboxSourceFolder f;
    f.id = std::move(id);
    f.name = std::move(name);
    f.pathDisplay = path;
    f.pathLower = path;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and a plain char above 127 may be negative. The conversion works byte by byte, so
    // it suits the ASCII paths used here.
    for (char& c : f.pathLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
}

// Selects the folders through setFolderSelected instead of filling selectedFolders directly, so
// that whatever the type does on a selection also happens here.
SourceConfiguration configurationWith(const std::vector<DropboxSourceFolder>& folders) {
    SourceConfiguration configuration;
    for (const auto& f : folders) configuration.setFolderSelected(f, true);
    return configuration;
}

// ---- Plain settings ------------------------------------------------------------------------

TEST_F(SettingsTest, BandwidthLimitRoundTripsInItsStoredForm) {
    EXPECT_EQ(store_->loadBandwidthLimit(), std::nullopt) << "no row means no limit";

    struct Case {
        std::optional<double> limit;
        const char* stored;
    };
    // The cases overwrite one another in the same row. The empty limit follows 12.5 on purpose of
    // order: it must replace the older number with an explicit null, not leave it standing. 50.0
    // keeps its ".0", and 0.1, which has no exact binary form, must be stored in its short form
    // and still load as the same double.
    for (const Case& c : {Case{50.0, R"({"mbps":50.0})"}, Case{12.5, R"({"mbps":12.5})"},
                          Case{std::nullopt, R"({"mbps":null})"}, Case{0.1, R"({"mbps":0.1})"}}) {
        store_->saveBandwidthLimit(c.limit);
        EXPECT_EQ(setting(setting_keys::kBandwidthLimit), c.stored);
        EXPECT_EQ(store_->loadBandwidthLimit(), c.limit);
    }
    putSetting(setting_keys::kBandwidthLimit, "{}");
    EXPECT_EQ(store_->loadBandwidthLimit(), std::nullopt) << "a missing member is no limit";
}

// JSON has no number for NaN or infinity, so the value has to be refused before the row is
// touched. The 20.0 saved first is what a late refusal would have overwritten.
TEST_F(SettingsTest, NonFiniteBandwidthLimitIsRefusedAndNothingIsWritten) {
    store_->saveBandwidthLimit(20.0);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(store_->saveBandwidthLimit(bad), StoreError);
        EXPECT_EQ(store_->loadBandwidthLimit(), 20.0);
    }
}

TEST_F(SettingsTest, QueueSwitchesAreOffUntilSavedOnAndRoundTrip) {
    EXPECT_FALSE(store_->loadContinuousQueueEnabled());
    EXPECT_FALSE(store_->loadAutoResumeEnabled());

    // The two switches get opposite values, then swap them below. A save or load that used the
    // other switch's key would show in either half.
    store_->saveContinuousQueueEnabled(true);
    store_->saveAutoResumeEnabled(false);
    EXPECT_EQ(setting(setting_keys::kContinuousQueue), R"({"enabled":true})");
    EXPECT_EQ(setting(setting_keys::kAutoResume), R"({"enabled":false})");
    EXPECT_TRUE(store_->loadContinuousQueueEnabled());
    EXPECT_FALSE(store_->loadAutoResumeEnabled());

    store_->saveContinuousQueueEnabled(false);
    store_->saveAutoResumeEnabled(true);
    EXPECT_FALSE(store_->loadContinuousQueueEnabled());
    EXPECT_TRUE(store_->loadAutoResumeEnabled());
}

// An absent row and a row without the member both read as on, the reverse of the queue switches'
// default. Turning grouping off therefore needs a stored 0; deleting the row would turn it on
// again. The flag is stored as the number 0 or 1, not as a JSON boolean.
TEST_F(SettingsTest, YearGroupingIsOnUnlessARowSaysZero) {
    EXPECT_TRUE(store_->loadDestinationYearGrouping()) << "new database";
    store_->saveDestinationYearGrouping(false);
    EXPECT_EQ(setting(setting_keys::kDestinationYearGrouping), R"({"enabled":0})");
    EXPECT_FALSE(store_->loadDestinationYearGrouping());
    store_->saveDestinationYearGrouping(true);
    EXPECT_EQ(setting(setting_keys::kDestinationYearGrouping), R"({"enabled":1})");
    EXPECT_TRUE(store_->loadDestinationYearGrouping());
    putSetting(setting_keys::kDestinationYearGrouping, "{}");
    EXPECT_TRUE(store_->loadDestinationYearGrouping()) << "a missing member counts as on";
}

TEST_F(SettingsTest, MarkerDateReadsSecondsSince1970) {
    EXPECT_EQ(store_->loadSettingMarkerDate(setting_keys::kAutoVacuum), std::nullopt);
    // The half second must survive the load, so the value is read as a fraction and not cut to
    // whole seconds. A null time, planted below, reads the same as no row.
    putSetting(setting_keys::kAutoVacuum, R"({"at":1700000000.5})");
    EXPECT_EQ(store_->loadSettingMarkerDate(setting_keys::kAutoVacuum), fromSecondsSince1970(1700000000.5));
    putSetting(setting_keys::kAutoVacuum, R"({"at":null})");
    EXPECT_EQ(store_->loadSettingMarkerDate(setting_keys::kAutoVacuum), std::nullopt);
}

TEST_F(SettingsTest, RetentionSelectionKeepsOnlyOutermostFolders) {
    EXPECT_TRUE(store_->loadRetentionFolderSelection().empty());
    const auto outer = folder("id:1", "Clients", "/Clients");
    const auto inner = folder("id:2", "Ivanov", "/Clients/Ivanov");
    const auto other = folder("id:3", "Other", "/Other");
    // The inner folder comes first, so the filter cannot rely on meeting a parent before its
    // child. "/clients/ivanov" lies below "/clients" and is dropped; the remaining two keep the
    // order in which they were given.
    store_->saveRetentionFolderSelection({inner, outer, other});
    EXPECT_EQ(store_->loadRetentionFolderSelection(), (std::vector<DropboxSourceFolder>{outer, other}));
}

// Covers JSON of the wrong shape, an unknown profile name and text that is no JSON. None of them
// may pass for a default, unlike a missing member of the plain settings above. The checks ask for
// std::exception, so they hold the store to throwing but not to one error type.
TEST_F(SettingsTest, UndecodableStoredValuesMakeTheLoadFail) {
    putSetting(setting_keys::kRetentionFolderSelection, R"({"id":"x"})");
    EXPECT_THROW(store_->loadRetentionFolderSelection(), std::exception);
    putSetting(setting_keys::kSourceConfiguration, R"({"mediaProfile":"nonsense"})");
    EXPECT_THROW(store_->loadSourceConfiguration(), std::exception);
    putSetting(setting_keys::kAcceptanceReport, "not json");
    EXPECT_THROW(store_->loadAcceptanceReport(), std::exception);
}

TEST_F(SettingsTest, ReadOnlyStoreRefusesEverySave) {
    SQLiteStore readOnly(databaseFile(), /*readOnly=*/true);
    EXPECT_THROW(readOnly.saveBandwidthLimit(5.0), StoreError);
    EXPECT_THROW(readOnly.saveDestinationYearGrouping(false), StoreError);
    EXPECT_THROW(readOnly.saveSourceConfiguration(configurationWith({folder("id:1", "A", "/A")})), StoreError);
    EXPECT_THROW(readOnly.saveAcceptanceReport(AcceptanceReport{}), StoreError);
    // Also relies on a new database having no settings rows: the fixture's own store has opened
    // the file by now, and the count is still zero.
    EXPECT_EQ(count("SELECT count(*) FROM app_settings;"), 0);
}

// ---- Source configuration --------------------------------------------------------------------

class SourceConfigurationTest : public SettingsTest {
protected:
    // Inventory invalidations are written to job_history under the fixed job id 'application', so
    // they can be counted apart from the rows of real jobs.
    std::int64_t invalidations() const {
        return count("SELECT count(*) FROM job_history WHERE job_id='application' AND event='inventory_invalidated';");
    }
    // Acts as a marker: a save that invalidates the inventory deletes this row, any other save
    // leaves it. The tests look at its presence, not at its content.
    void putPreview() { putSetting(setting_keys::kQueuePreview, R"({"eligibleFiles":1})"); }
};

TEST_F(SourceConfigurationTest, LoadWithoutRowGivesANewConfiguration) {
    const SourceConfiguration loaded = store_->loadSourceConfiguration();
    // The fingerprint does not cover everything, as a folder's display name leaves it unchanged.
    // The folders and the media profile are therefore checked on their own below.
    EXPECT_EQ(loaded.inventoryFingerprint(), SourceConfiguration{}.inventoryFingerprint());
    EXPECT_TRUE(loaded.selectedFolders.empty());
    EXPECT_EQ(loaded.mediaProfile, SourceConfiguration::MediaProfile::videoRaw);
}

// With no stored configuration to compare against, the save counts as a change. It removes the
// queue preview, raises the stale flag and writes one history row.
TEST_F(SourceConfigurationTest, FirstSaveInvalidatesTheInventory) {
    putPreview();
    const SourceConfiguration configuration = configurationWith({folder("id:1", "Shoots", "/Shoots")});
    store_->saveSourceConfiguration(configuration);

    EXPECT_EQ(store_->loadSourceConfiguration().inventoryFingerprint(), configuration.inventoryFingerprint());
    EXPECT_FALSE(setting(setting_keys::kQueuePreview).has_value());
    EXPECT_EQ(setting(setting_keys::kInventoryConfigurationStale), R"({"stale":true})");
    EXPECT_TRUE(store_->loadInventoryConfigurationStale());
    // The query has no WHERE clause, so the comparison also proves that the save added no second
    // history row.
    EXPECT_EQ(rows("SELECT job_id,file_id,event,reason,details_json,bytes,retries,duration_seconds FROM job_history;"),
              (Rows{row({"application", "NULL", "inventory_invalidated", "source_or_media_configuration_changed",
                         R"({"containsSecrets":false})", "NULL", "NULL", "NULL"})}));
}

TEST_F(SourceConfigurationTest, SameFingerprintTouchesOnlyTheConfigurationRow) {
    const auto shoots = folder("id:1", "Shoots", "/Shoots");
    // This first save invalidates once, which is why the count below has to stay at 1 and not at
    // 0.
    store_->saveSourceConfiguration(configurationWith({shoots}));
    // An inventory completed meanwhile and a new preview was prepared.
    RawConnection(databaseFile())
        .exec("DELETE FROM app_settings WHERE key='inventory_configuration_stale';"
              "UPDATE app_settings SET updated_at='2020-01-01 00:00:00' WHERE key='source_configuration';");
    // Planted after the first save, since that save would have deleted it.
    putPreview();

    // Saved again, once unchanged and once with only a new display name.
    auto renamed = shoots;
    // The id and the path stay the same, so only the display name differs and the fingerprint must
    // not move.
    renamed.name = "Съёмки";
    for (const auto& configuration : {configurationWith({shoots}), configurationWith({renamed})}) {
        store_->saveSourceConfiguration(configuration);
        EXPECT_EQ(invalidations(), 1);
        EXPECT_TRUE(setting(setting_keys::kQueuePreview).has_value());
        EXPECT_FALSE(setting(setting_keys::kInventoryConfigurationStale).has_value());
        // The row's time was set back to 2020 above, so a different time shows that even an
        // unchanged configuration is written. The first pass proves this; for the second pass the
        // proof is the new name loaded after the loop.
        EXPECT_NE(value("SELECT updated_at FROM app_settings WHERE key='source_configuration';"), "2020-01-01 00:00:00");
    }
    EXPECT_EQ(store_->loadSourceConfiguration().selectedFolders.at(0).name, "Съёмки");
}

TEST_F(SourceConfigurationTest, ChangedFingerprintInvalidatesAgain) {
    store_->saveSourceConfiguration(configurationWith({folder("id:1", "Shoots", "/Shoots")}));
    // The first save left the flag set. Without this delete the last check would pass even if the
    // second save raised nothing.
    RawConnection(databaseFile()).exec("DELETE FROM app_settings WHERE key='inventory_configuration_stale';");
    putPreview();

    store_->saveSourceConfiguration(
        configurationWith({folder("id:1", "Shoots", "/Shoots"), folder("id:2", "Weddings", "/Weddings")}));
    EXPECT_EQ(invalidations(), 2);
    EXPECT_FALSE(setting(setting_keys::kQueuePreview).has_value());
    EXPECT_TRUE(store_->loadInventoryConfigurationStale());
}

// Loading a broken row throws, but saving over it must work, or a damaged configuration could
// never be replaced. What cannot be decoded counts as different, so the save invalidates.
TEST_F(SourceConfigurationTest, UndecodableStoredConfigurationIsReplacedAndInvalidates) {
    putSetting(setting_keys::kSourceConfiguration, "{broken");
    putPreview();
    const auto configuration = configurationWith({folder("id:1", "Shoots", "/Shoots")});
    store_->saveSourceConfiguration(configuration);
    EXPECT_EQ(store_->loadSourceConfiguration().inventoryFingerprint(), configuration.inventoryFingerprint());
    EXPECT_EQ(invalidations(), 1);
    EXPECT_FALSE(setting(setting_keys::kQueuePreview).has_value());
}

TEST_F(SourceConfigurationTest, InvalidationStandsOrFallsAsOneTransaction) {
    putPreview();
    // Makes the history insert abort, one step among several in the save. Whatever ran before it
    // has to be rolled back: the configuration row, the deletion of the preview and the stale
    // flag.
    RawConnection(databaseFile())
        .exec("CREATE TRIGGER refuse_history BEFORE INSERT ON job_history "
              "BEGIN SELECT RAISE(ABORT,'history refused'); END;");
    try {
        store_->saveSourceConfiguration(configurationWith({folder("id:1", "Shoots", "/Shoots")}));
        FAIL() << "the history insert should have failed";
    } catch (const StoreError& error) {
        // The text given to RAISE must reach the caller unchanged as the error's message, which is
        // why the test catches the error itself.
        EXPECT_EQ(error.message(), "history refused");
    }
    EXPECT_FALSE(setting(setting_keys::kSourceConfiguration).has_value());
    EXPECT_TRUE(setting(setting_keys::kQueuePreview).has_value());
    EXPECT_FALSE(setting(setting_keys::kInventoryConfigurationStale).has_value());
}

TEST_F(SourceConfigurationTest, TextThatIsNotUTF8IsRefusedBeforeAnythingIsWritten) {
    auto configuration = configurationWith({folder("id:1", "Shoots", "/Shoots")});
    // 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF after it. 0x28 is a
    // plain "(", so the name is malformed.
    configuration.selectedFolders[0].name = "bad \xC3\x28 name";
    using Save = void (SQLiteStore::*)(const SourceConfiguration&);
    // Member pointers send both saves through the same checks, each with the message it must
    // report.
    const std::pair<Save, std::string_view> cases[] = {
        {&SQLiteStore::saveSourceConfiguration, SQLiteStore::kSourceConfigurationNotUTF8},
        {&SQLiteStore::saveSourceConfigurationMetadata, SQLiteStore::kSourceConfigurationMetadataNotUTF8},
    };
    for (const auto& [save, message] : cases) {
        try {
            ((*store_).*save)(configuration);
            ADD_FAILURE() << "saved text that is not UTF-8";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.kind(), StoreError::Kind::execute);
            EXPECT_EQ(error.message(), message);
        }
    }
    EXPECT_EQ(count("SELECT count(*) FROM app_settings;"), 0);
    EXPECT_EQ(invalidations(), 0);
}

// An ordinary save into an empty database invalidates. The metadata save starts from the same
// state and must write the configuration alone.
TEST_F(SourceConfigurationTest, MetadataSaveNeverInvalidates) {
    putPreview();
    store_->saveSourceConfigurationMetadata(configurationWith({folder("id:1", "Shoots", "/Shoots")}));
    EXPECT_TRUE(setting(setting_keys::kQueuePreview).has_value());
    EXPECT_FALSE(store_->loadInventoryConfigurationStale());
    EXPECT_EQ(invalidations(), 0);
    EXPECT_EQ(store_->loadSourceConfiguration().selectedFolders.size(), 1u);
}

// ---- Acceptance ------------------------------------------------------------------------------

AcceptanceReport report(std::string result) {
    AcceptanceReport r;
    r.generatedAt = "2026-05-01T10:00:00Z";
    r.appVersion = "1.0 (7)";
    r.fixtureIDHash = std::string(64, 'a');
    r.fixtureBytes = 1048576;
    r.rangeInterruptionForced = true;
    r.resumedFromOffset = 524288;
    r.sizeVerified = true;
    r.dropboxContentHashVerified = true;
    r.noFinalBeforeVerification = true;
    // The one false flag among the true ones, so the audit details contain both a 0 and a 1 and a
    // swapped pair of flags would be noticed.
    r.volumeUUIDMatched = false;
    r.result = std::move(result);
    r.notes = {"one", "two"};
    return r;
}

TEST_F(SettingsTest, AcceptanceReportIsStoredWithAnAuditRowOfItsResult) {
    EXPECT_EQ(store_->loadAcceptanceReport(), std::nullopt);
    for (const auto& [result, event] : {std::pair{"passed", "live_acceptance_passed"},
                                        std::pair{"failed", "live_acceptance_failed"}}) {
        const AcceptanceReport saved = report(result);
        store_->saveAcceptanceReport(saved);
        EXPECT_EQ(store_->loadAcceptanceReport(), saved);
        // Each save replaces the report but appends an audit row, so the newest row by id belongs
        // to the save just made.
        EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log "
                       "ORDER BY id DESC LIMIT 1;"),
                  (Rows{row({"system", event, "application", "NULL",
                             R"({"fixtureBytes":1048576,"resumeOffset":524288,"sizeVerified":1,"hashVerified":1,)"
                             R"("volumeUUIDMatched":0,"tokensIncluded":0})"})}));
    }
}

// The report is committed before the audit row is tried, so a failing audit insert throws and
// still leaves the report stored. This differs from the source configuration, whose steps are
// undone together.
TEST_F(SettingsTest, AcceptanceSavesAreNotAtomic) {
    RawConnection(databaseFile())
        .exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT,'audit refused'); END;");
    EXPECT_THROW(store_->saveAcceptanceReport(report("passed")), StoreError);
    EXPECT_TRUE(store_->loadAcceptanceReport().has_value()) << "the setting stays when the audit row fails";
}

// Leaves detachedAt and reattachedAt unset; the load test depends on this, because it expects
// those times to come from the audit rows.
PhysicalAcceptanceStatus physicalStatus(PhysicalAcceptancePhase phase) {
    PhysicalAcceptanceStatus status;
    status.phase = phase;
    status.expectedVolumeUUID = "5A1B2C3D-0000-4000-8000-000000000001";
    status.partialPath = "/media/test/Archive/.partial";
    status.durableOffset = 4096;
    status.message = "Отключите диск";
    // Counted from 2001-01-01 UTC, which is 978307200 in Unix time, so this is Unix second
    // 1778307200, on 9 May 2026.
    status.updatedAt = fromSecondsSince2001(800000000);
    return status;
}

TEST_F(SettingsTest, PhysicalAcceptanceAuditRowNamesThePhase) {
    const std::pair<PhysicalAcceptancePhase, const char*> cases[] = {
        {PhysicalAcceptancePhase::notStarted, "physical_acceptance_not_started"},
        {PhysicalAcceptancePhase::readyToDetach, "physical_acceptance_ready_to_detach"},
        {PhysicalAcceptancePhase::waitingForDisk, "physical_acceptance_waiting_for_disk"},
        {PhysicalAcceptancePhase::passed, "physical_acceptance_passed"},
        {PhysicalAcceptancePhase::failed, "physical_acceptance_failed"},
    };
    for (const auto& [phase, event] : cases) {
        store_->savePhysicalAcceptanceStatus(physicalStatus(phase));
        // The details hold just the offset and the token flag; the volume, the partial path and
        // the message of the status stay out of the audit row.
        EXPECT_EQ(rows("SELECT actor,event_type,entity_type,entity_id,details_json FROM audit_log "
                       "ORDER BY id DESC LIMIT 1;"),
                  (Rows{row({"system", event, "application", "NULL", R"({"durableOffset":4096,"tokensIncluded":0})"})}));
    }
}

TEST_F(SettingsTest, PhysicalAcceptanceLoadFillsMissingTimesFromTheAuditTrail) {
    EXPECT_EQ(store_->loadPhysicalAcceptanceStatus(), PhysicalAcceptanceStatus::initial());

    store_->savePhysicalAcceptanceStatus(physicalStatus(PhysicalAcceptancePhase::waitingForDisk));
    // Gives the audit row a known time, so the loaded detach time can be compared exactly. There
    // is no passed row yet, and the reattach time stays empty.
    RawConnection(databaseFile())
        .exec("UPDATE audit_log SET timestamp='2026-05-01 10:00:00' "
              "WHERE event_type='physical_acceptance_waiting_for_disk';");
    PhysicalAcceptanceStatus loaded = store_->loadPhysicalAcceptanceStatus();
    EXPECT_EQ(loaded.detachedAt, parseSqliteDateTime("2026-05-01 10:00:00"));
    EXPECT_EQ(loaded.reattachedAt, std::nullopt);
    EXPECT_EQ(loaded.message, "Отключите диск");

    // A time the status carries itself wins; a passed row fills the reattach time.
    PhysicalAcceptanceStatus passed = physicalStatus(PhysicalAcceptancePhase::passed);
    // Lies in January 2026, well away from the 1 May time of the waiting row, so the check shows
    // which of the two sources was used.
    passed.detachedAt = fromSecondsSince2001(790000000);
    store_->savePhysicalAcceptanceStatus(passed);
    RawConnection(databaseFile())
        .exec("UPDATE audit_log SET timestamp='2026-05-01 10:05:00' WHERE event_type='physical_acceptance_passed';");
    loaded = store_->loadPhysicalAcceptanceStatus();
    EXPECT_EQ(loaded.detachedAt, fromSecondsSince2001(790000000));
    EXPECT_EQ(loaded.reattachedAt, parseSqliteDateTime("2026-05-01 10:05:00"));
    EXPECT_EQ(count("SELECT count(*) FROM audit_log;"), 2) << "loading writes nothing";
}

}  // namespace
}  // namespace vandrel
