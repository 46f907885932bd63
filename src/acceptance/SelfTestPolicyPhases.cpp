// Three phases of the self-test: pure policy and estimate logic; path, callback and
// diagnostics export; then the acceptance evidence and the manager's queue authorisation.
#include <string>
#include <vector>

#include "acceptance/AcceptanceEnvelope.h"
#include "acceptance/SelfTestScenario.h"
#include "cloud/DropboxClient.h"
#include "cloud/OAuthCoordinator.h"
#include "model/ArchivePaths.h"
#include "model/DisplayTexts.h"
#include "model/Performance.h"
#include "model/TimeRemainingEstimate.h"
#include "support/Unicode.h"

namespace vandrel::selftest {

namespace {

// Feeds fixed inputs to policy, estimate, path and sign-in functions and compares the answers,
// then stores acceptance evidence and walks one project from queued to authorised. Many results
// are computed between checks, where an error ends the run without a check name; the conditions
// then just compare. The last phase writes to the shared store, and its steps depend on their
// order: the queue must be seen unauthorised before the manager's entry is added.
const std::vector<std::string_view> kSectionTitles = {
    "Обзор", "Очередь", "Источники", "Назначения", "Архив и хранение", "История и журналы", "Настройки"};

// This audit row is the single thing written between the two authorisation checks, so it is what
// must turn the answer to true. Its projectCount of 1 matches the one project queued.
constexpr const char* kManagerAuthorisation =
    "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,details_json)\n"
    "VALUES(datetime('now'),'manager','mass_queue_authorized','queue',\n"
    "  json_object('projectCount',1,'autoStart',false,'cloudMutation',false));";

// Describes a completed detach and reattach on the volume id that runAcceptanceAndQueuePhase also
// saves as a destination.
PhysicalAcceptanceStatus fixtureStatus(const std::filesystem::path& workspace) {
    PhysicalAcceptanceStatus status;
    status.phase = PhysicalAcceptancePhase::passed;
    status.expectedVolumeUUID = "self-test-volume";
    status.expectedMountPoint = workspace.string();
    status.destinationPath = workspace.string();
    status.partialPath = (workspace / "physical.partial").string();
    status.finalPath = (workspace / "physical.verified").string();
    status.durableOffset = 1'048'576;
    // 64 characters is the length of a SHA-256 in hex, and 'a' and 'b' are valid hex digits; the
    // two hashes differ on purpose of position, not content.
    status.checkpointHash = std::string(64, 'a');
    status.expectedFinalHash = std::string(64, 'b');
    status.detachedAt = fromSecondsSince1970(1'000);
    // 100 seconds after the detach; the reattach has to be the later of the two.
    status.reattachedAt = fromSecondsSince1970(1'100);
    status.message = "passed";
    status.updatedAt = fromSecondsSince1970(1'100);
    return status;
}

AcceptanceReport fixtureReport() {
    AcceptanceReport report;
    report.generatedAt = "2026-07-24T08:42:25Z";
    report.appVersion = "self-test";
    report.fixtureIDHash = std::string(64, 'f');
    report.fixtureBytes = 8'392'434;
    report.rangeInterruptionForced = true;
    // Lies inside the file: 8'392'434 - 4'194'304 leaves 4'198'130 bytes after the resume point.
    report.resumedFromOffset = 4'194'304;
    report.sizeVerified = true;
    report.dropboxContentHashVerified = true;
    report.noFinalBeforeVerification = true;
    report.volumeUUIDMatched = true;
    report.result = std::string(AcceptanceReport::kPassed);
    report.notes = {};
    return report;
}

}  // namespace

void runPolicyAndEstimatePhase(Scenario& scenario) {
    // The policy check returns something that tests as false when the policy holds, hence the
    // negation.
    scenario.require("read-only cloud routes", [&] { return !DropboxClient::checkReadOnlyEndpointPolicy(); });
    const PerformanceBottleneck bottleneck =
        classifyBottleneck(TransferState::waiting_for_network, false, std::nullopt, 0, 0, 0);
    scenario.require("network is the bottleneck", [&] { return bottleneck == PerformanceBottleneck::network; });
    std::vector<std::string_view> titles;
    for (SidebarSection section : kAllSidebarSections) titles.push_back(rawValue(section));
    // Compares order and number as well as text, so adding or moving a sidebar section means
    // updating kSectionTitles.
    scenario.require("diagnostics section titles", [&] { return titles == kSectionTitles; });
    // The samples are stamped 9'940 and 9'970 and the clock is fixed at 10'000, so they are 60 and
    // 30 seconds old whatever the real time. The check looks at the status, not at the estimated
    // duration.
    const std::vector<ThroughputBucketSample> samples = {{9'940, 300, 30, 0}, {9'970, 300, 30, 0}};
    const StableETAEstimate estimate =
        buildStableETAEstimate(600, samples, std::nullopt, fromSecondsSince1970(10'000));
    scenario.require("stable estimate ready", [&] {
        return estimate.status == StableETAEstimate::Status::ready;
    });
}

void runPathCallbackExportPhase(Scenario& scenario) {
    const std::filesystem::path archived =
        expectedArchiveFileURL("/fixture/video-archive", "Project: One", "File/requests", "Project/Camera A/C001.MOV");
    scenario.require("archive path of a file request", [&] {
        return archived == "/fixture/video-archive/Project_ One/File_requests/Camera A/C001.MOV";
    });
    const auto good = OAuthCoordinator::authorizationCode(
        "http://127.0.0.1:53682/oauth/callback?code=ok&state=expected", "expected");
    scenario.require("sign-in code with its state taken", [&] {
        return good == std::optional<std::string>("ok");
    });
    // The refusal must come back as an empty result; an exception here would end the run before
    // the check is reached.
    const auto bad = OAuthCoordinator::authorizationCode(
        "http://127.0.0.1:53682/oauth/callback?code=bad&state=wrong", "expected");
    scenario.require("sign-in code with a wrong state refused", [&] { return !bad.has_value(); });
    const std::string diagnostics = scenario.store->exportDiagnostics();
    scenario.require("diagnostics without tokens", [&] {
        // The flag is matched as literal text, so a space after the colon in the exported JSON
        // would fail this check.
        return unicode::isValidUtf8(diagnostics) &&
               diagnostics.find("\"oauthTokensIncluded\":false") != std::string::npos;
    });
}

void runAcceptanceAndQueuePhase(Scenario& scenario) {
    SQLiteStore& store = *scenario.store;
    const PhysicalAcceptanceStatus status = fixtureStatus(scenario.workspace);
    // Both inputs say passed, so the combined result must be passed too; the volume field must no
    // longer equal the raw id.
    const AcceptanceExportEnvelope envelope = makePhysicalAcceptanceEvidence(fixtureReport(), status, toSystemTime(std::chrono::system_clock::now()));
    scenario.require("export envelope passed without identifiers", [&] {
        return envelope.combinedResult == AcceptanceExportEnvelope::kPassed && envelope.physicalDetachObserved &&
               envelope.sameVolumeReattachObserved &&
               envelope.physical.expectedVolumeUUIDSHA256 != "self-test-volume" && !envelope.oauthTokensIncluded;
    });
    store.saveAcceptanceReport(envelope.report);
    store.savePhysicalAcceptanceStatus(status);
    // The last phase looks for a video profile on this same volume id.
    store.saveDestination(DestinationIdentity{"self-test-volume", scenario.workspace.string(),
                                              scenario.workspace.string(), {}, "test", 0});
    const InventoryRow project{"self-test-project", "Self test project", fromSecondsSince1970(100), {"Events"}, 1, 1,
                               0, 0, "Не скачано"};
    // The project is stored before it is queued.
    store.upsertProject({project});
    store.enqueueProjectsOldestFirst({project});
    // Must stay between queuing and the audit entry: it shows that a queued project alone does not
    // authorise a start.
    scenario.require("queue start needs the manager", [&] { return !store.isQueueStartAuthorized(); });
    store.execute(kManagerAuthorisation);
    scenario.require("queue start authorised", [&] { return store.isQueueStartAuthorized(); });
}

}  // namespace vandrel::selftest
