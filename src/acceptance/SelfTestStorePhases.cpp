// The self-test's store and settings phases (the settings saved first, read back later) and
// its source configuration and reservation phase.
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

// Covers the store's round trips: migration, maintenance, queue switches, source rules and
// reservations. Settings written by runStoreAndSettingsPhase are read back by
// runSettingsReadBackPhase, so that one must run later on the same store. The source phase saves a
// configuration and a reservation, loads them again and applies the rules to the loaded copies, so
// a value lost on the way shows up as a wrong decision.
constexpr const char* kBoundedMaintenance[] = {
    "DELETE FROM speed_samples WHERE bucket_start < datetime('now','-90 days');",
    "DELETE FROM job_history WHERE id NOT IN (\n  SELECT id FROM job_history ORDER BY id DESC LIMIT 100000\n);",
    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json)\n"
    "VALUES(datetime('now'),'system','bounded_maintenance','application',"
    "'{\"speedSampleDays\":90,\"historyRows\":100000}');",
};

// json_extract turns a JSON true into 1. A value without "enabled" gives NULL, which COALESCE
// makes 0, so the read-back check fails instead of passing on a gap.
constexpr const char* kContinuousQueueEnabled =
    "SELECT COALESCE(json_extract(value_json,'$.enabled'),0)\nFROM app_settings WHERE key='continuous_queue';";
constexpr const char* kAutoResumeEnabled =
    "SELECT COALESCE(json_extract(value_json,'$.enabled'),0)\nFROM app_settings WHERE key='auto_resume';";

const DropboxSourceFolder kEvents{"id:self-events", "Events", "/Events", "/events"};
// Lies below kEvents, so excluding it tests an exception inside a selected folder.
const DropboxSourceFolder kTemp{"id:self-temp", "Temp", "/Events/Temp", "/events/temp"};

SourceConfiguration fixtureConfiguration() {
    SourceConfiguration configuration;
    configuration.selectedFolderPaths = {};
    configuration.selectedFolders = {};
    configuration.excludedFolders = {};
    configuration.includeFileRequests = false;
    configuration.includeRawVideos = false;
    // Differs from the default profile, videoRaw, so reading it back shows that the saved value
    // was loaded and not a default.
    configuration.mediaProfile = SourceConfiguration::MediaProfile::photoVideo;
    configuration.videoExtensions = {"MOV"};
    // CR3 is listed and JPG is not; the two file checks in the source phase rest on this.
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
    // Derived from the fixed start and the preset, so it does not depend on today's date; without
    // a computed end it falls back to the start itself.
    draft.retainUntil = retainUntil(draft.durationPreset, draft.accessStartedAt).value_or(draft.accessStartedAt);
    // The child comes before its parent on purpose of the later check: "Camera A" lies inside
    // "Self Test", and the stored reservation is expected to hold one folder, not two.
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
    // The second call must accept a schema that is already migrated. As the condition returns
    // true, this check fails through an exception from migrate.
    scenario.require("schema migrates twice", [&] {
        store.migrate();
        store.migrate();
        return true;
    });
    scenario.require("bounded maintenance runs", [&] {
        // Runs inside the condition, so a rejected statement is reported under this check's name.
        for (const char* statement : kBoundedMaintenance) store.execute(statement);
        return true;
    });
    scenario.require("queue switches saved", [&] {
        store.saveContinuousQueueEnabled(true);
        store.saveAutoResumeEnabled(true);
        return true;
    });
}

void runSourceAndReservationPhase(Scenario& scenario) {
    SQLiteStore& store = *scenario.store;
    SourceConfiguration configuration = fixtureConfiguration();
    // The parent is selected first, then the folder below it is taken out.
    configuration.setFolderSelected(kEvents, true);
    configuration.setFolderIncluded(kTemp, false);
    store.saveSourceConfiguration(configuration);
    const SourceConfiguration loaded = store.loadSourceConfiguration();
    // Uses the loaded configuration, so the decision also depends on the extension lists surviving
    // the store. The first member of the result says whether the file is taken, the second why
    // not.
    const bool cr3Taken = mediaProfileExclusionReason("/Events/Fixture/A.CR3", "A.CR3", loaded).first;
    const bool jpgTaken = mediaProfileExclusionReason("/Events/Fixture/A.JPG", "A.JPG", loaded).first;
    store.createReservation(fixtureReservation());
    const std::vector<RetentionReservation> reservations = store.loadReservations();

    // A fresh object, untouched by the fixture, so the next checks see the built-in defaults.
    const SourceConfiguration defaults;
    scenario.require("raw videos left out by default", [&] { return !defaults.includeRawVideos; });
    scenario.require("raw video is the default profile", [&] {
        return defaults.mediaProfile == SourceConfiguration::MediaProfile::videoRaw;
    });
    const auto& videos = SourceConfiguration::defaultVideoExtensions();
    scenario.require("MP3 among the video extensions", [&] {
        return std::find(videos.begin(), videos.end(), "MP3") != videos.end();
    });
    scenario.require("format change notice", [&] { return contains(mediaFormatChangeNotice, "не добавляются"); });
    scenario.require("queue preview asks for confirmation", [&] {
        return contains(queuePreviewNotice, "отдельное подтверждение");
    });
    scenario.require("photo and video profile read back", [&] {
        return loaded.mediaProfile == SourceConfiguration::MediaProfile::photoVideo;
    });
    scenario.require("temporary folder excluded", [&] {
        return loaded.folderSelectionState(kTemp) == SourceFolderSelectionState::excluded;
    });
    // MOV is an accepted extension here, so the reason has to come from the excluded Temp folder.
    const auto manual = mediaProfileExclusionReason("/Events/Temp/A.MOV", "A.MOV", loaded).second;
    scenario.require("manual exclusion reason", [&] {
        return manual.has_value() && *manual == "Исключено вручную";
    });
    scenario.require("CR3 taken", [&] { return cr3Taken; });
    scenario.require("JPG left out", [&] { return !jpgTaken; });
    // Must come before the next check: it throws on an empty list, which keeps front() from being
    // called on one.
    scenario.require("one reservation", [&] { return reservations.size() == 1; });
    scenario.require("reservation of one folder", [&] { return reservations.front().folders.size() == 1; });

    scenario.require("client access folder protected", [&] {
        // No id is given, so the path alone has to lead to the reservation. The file sits in
        // "Camera A", the folder expected to be covered by its parent.
        const auto reason = store.protectionReason(std::nullopt, "/Events/Self Test/Camera A/A001.MOV");
        return reason.has_value() && *reason == "Protected: client access";
    });
}

void runSettingsReadBackPhase(Scenario& scenario) {
    scenario.require("continuous queue read back", [&] {
        // Queries the stored JSON directly, so it checks what was written, not how a loading
        // method interprets it.
        return scenario.store->queryInt(kContinuousQueueEnabled) == 1;
    });
    scenario.require("auto-resume read back", [&] {
        return scenario.store->queryInt(kAutoResumeEnabled) == 1;
    });
}

}  // namespace vandrel::selftest
