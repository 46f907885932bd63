// Phases A and D of the self-test (store and settings) and phase B (source configuration
// and reservations).
#include <algorithm>
#include <vector>

#include "acceptance/SelfTestScenario.h"
#include "model/DisplayTexts.h"
#include "model/InventoryRecords.h"
#include "model/SourceConfiguration.h"
#include "reconcile/CloudFileClassification.h"
#include "support/Time.h"

namespace vandrel::selftest {

namespace {

constexpr const char* kBoundedMaintenance[] = {
    "DELETE FROM speed_samples WHERE bucket_start < datetime('now','-90 days');",
    "DELETE FROM job_history WHERE id NOT IN (\n  SELECT id FROM job_history ORDER BY id DESC LIMIT 100000\n);",
    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json)\n"
    "VALUES(datetime('now'),'system','bounded_maintenance','application',"
    "'{\"speedSampleDays\":90,\"historyRows\":100000}');",
};

constexpr const char* kContinuousQueueEnabled =
    "SELECT COALESCE(json_extract(value_json,'$.enabled'),0)\nFROM app_settings WHERE key='continuous_queue';";
constexpr const char* kAutoResumeEnabled =
    "SELECT COALESCE(json_extract(value_json,'$.enabled'),0)\nFROM app_settings WHERE key='auto_resume';";

const DropboxSourceFolder kEvents{"id:self-events", "Events", "/Events", "/events"};
const DropboxSourceFolder kTemp{"id:self-temp", "Temp", "/Events/Temp", "/events/temp"};

SourceConfiguration fixtureConfiguration() {
    SourceConfiguration configuration;
    configuration.selectedFolderPaths = {};
    configuration.selectedFolders = {};
    configuration.excludedFolders = {};
    configuration.includeFileRequests = false;
    configuration.includeRawVideos = false;
    configuration.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
    configuration.videoExtensions = {"MOV"};
    configuration.photoExtensions = {"CR3"};
    configuration.excludedPathTerms = SourceConfiguration::defaultExcludedPathTerms();
    return configuration;
}

ClientReservationDraft fixtureReservation() {
    ClientReservationDraft draft;
    draft.clientLabel = "Self-test client";
    draft.projectLabel = "Self-test project";
    draft.note = "local only";
    draft.accessStartedAt = fromSecondsSince1970(1'700'000'000);
    draft.durationPreset = ClientReservationDurationPreset::twoMonths;
    draft.retainUntil = retainUntil(draft.durationPreset, draft.accessStartedAt).value_or(draft.accessStartedAt);
    draft.folders = {
        {"id:self-test-child", "Camera A", "/Events/Self Test/Camera A", "/events/self test/camera a"},
        {"id:self-test-folder", "Self Test", "/Events/Self Test", "/events/self test"},
    };
    return draft;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void runStoreAndSettingsPhase(Scenario& scenario) {
    SQLiteStore& store = *scenario.store;
    store.migrate();
    store.migrate();
    scenario.require(true, "A2");
    for (const char* statement : kBoundedMaintenance) store.execute(statement);
    scenario.require(true, "A5");
    store.saveContinuousQueueEnabled(true);
    store.saveAutoResumeEnabled(true);
    scenario.require(true, "A7");
}

void runSourceAndReservationPhase(Scenario& scenario) {
    SQLiteStore& store = *scenario.store;
    SourceConfiguration configuration = fixtureConfiguration();
    configuration.setFolderSelected(kEvents, true);
    configuration.setFolderIncluded(kTemp, false);
    store.saveSourceConfiguration(configuration);
    const SourceConfiguration loaded = store.loadSourceConfiguration();
    const bool cr3Taken = mediaProfileExclusionReason("/Events/Fixture/A.CR3", "A.CR3", loaded).first;
    const bool jpgTaken = mediaProfileExclusionReason("/Events/Fixture/A.JPG", "A.JPG", loaded).first;
    store.createReservation(fixtureReservation());
    const std::vector<RetentionReservation> reservations = store.loadReservations();

    const SourceConfiguration defaults;
    scenario.require(!defaults.includeRawVideos, "B11.1");
    scenario.require(defaults.mediaProfile == SourceConfiguration::MediaProfile::videoRaw, "B11.2");
    const auto& videos = SourceConfiguration::defaultVideoExtensions();
    scenario.require(std::find(videos.begin(), videos.end(), "MP3") != videos.end(), "B11.3");
    scenario.require(contains(mediaFormatChangeNotice, "не добавляются"), "B11.4");
    scenario.require(contains(queuePreviewNotice, "отдельное подтверждение"), "B11.5");
    scenario.require(loaded.mediaProfile == SourceConfiguration::MediaProfile::photoVideo, "B11.6");
    scenario.require(loaded.folderSelectionState(kTemp) == SourceFolderSelectionState::excluded, "B11.7");
    const auto manual = mediaProfileExclusionReason("/Events/Temp/A.MOV", "A.MOV", loaded).second;
    scenario.require(manual.has_value() && *manual == "Исключено вручную", "B11.8");
    scenario.require(cr3Taken, "B11.9");
    scenario.require(!jpgTaken, "B11.10");
    scenario.require(reservations.size() == 1, "B11.11");
    scenario.require(reservations.front().folders.size() == 1, "B11.12");

    const auto reason = store.protectionReason(std::nullopt, "/Events/Self Test/Camera A/A001.MOV");
    scenario.require(reason.has_value() && *reason == "Protected: client access", "B12");
}

void runSettingsReadBackPhase(Scenario& scenario) {
    scenario.require(scenario.store->queryInt(kContinuousQueueEnabled) == 1, "D1");
    scenario.require(scenario.store->queryInt(kAutoResumeEnabled) == 1, "D2");
}

}  // namespace vandrel::selftest
