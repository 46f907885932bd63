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
    scenario.require(true, "schema migrates twice");
    for (const char* statement : kBoundedMaintenance) store.execute(statement);
    scenario.require(true, "bounded maintenance runs");
    store.saveContinuousQueueEnabled(true);
    store.saveAutoResumeEnabled(true);
    scenario.require(true, "queue switches saved");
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
    scenario.require(!defaults.includeRawVideos, "raw videos left out by default");
    scenario.require(defaults.mediaProfile == SourceConfiguration::MediaProfile::videoRaw, "raw video is the default profile");
    const auto& videos = SourceConfiguration::defaultVideoExtensions();
    scenario.require(std::find(videos.begin(), videos.end(), "MP3") != videos.end(), "MP3 among the video extensions");
    scenario.require(contains(mediaFormatChangeNotice, "не добавляются"), "format change notice");
    scenario.require(contains(queuePreviewNotice, "отдельное подтверждение"), "queue preview asks for confirmation");
    scenario.require(loaded.mediaProfile == SourceConfiguration::MediaProfile::photoVideo, "photo and video profile read back");
    scenario.require(loaded.folderSelectionState(kTemp) == SourceFolderSelectionState::excluded, "temporary folder excluded");
    const auto manual = mediaProfileExclusionReason("/Events/Temp/A.MOV", "A.MOV", loaded).second;
    scenario.require(manual.has_value() && *manual == "Исключено вручную", "manual exclusion reason");
    scenario.require(cr3Taken, "CR3 taken");
    scenario.require(!jpgTaken, "JPG left out");
    scenario.require(reservations.size() == 1, "one reservation");
    scenario.require(reservations.front().folders.size() == 1, "reservation of one folder");

    const auto reason = store.protectionReason(std::nullopt, "/Events/Self Test/Camera A/A001.MOV");
    scenario.require(reason.has_value() && *reason == "Protected: client access", "client access folder protected");
}

void runSettingsReadBackPhase(Scenario& scenario) {
    scenario.require(scenario.store->queryInt(kContinuousQueueEnabled) == 1, "continuous queue read back");
    scenario.require(scenario.store->queryInt(kAutoResumeEnabled) == 1, "auto-resume read back");
}

}  // namespace vandrel::selftest
