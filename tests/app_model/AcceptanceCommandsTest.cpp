// The diagnostics export, the download-readiness check and the dual-volume wizard: a real
// run against the fake cloud onto two simulated disks, the phases, the suggestion texts, a
// blocked disk refused before anything is made on it, the exports and the reset.
#include <QSignalSpy>

#include <fstream>

#include <sys/resource.h>

#include <csignal>

#include "AppModelTestSupport.h"
#include "HangingDisk.h"
#include "StoreTestSupport.h"
#include "acceptance/DownloadAcceptance.h"
#include "platform/FileSystemError.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// The disk identifiers are written in upper case on purpose: the tests that make a live archive
// disk known spell this one "1a2b-photo" and "1a2b-Photo", so a match there proves that letter
// case is ignored.
constexpr const char* kPhotoUUID = "1A2B-PHOTO";
constexpr const char* kVideoUUID = "3C4D-VIDEO";
constexpr const char* kPhotoPath = "/Shoots/2026-05-01 Свадьба/IMG_0001.CR3";
constexpr const char* kVideoPath = "/Shoots/2026-05-01 Свадьба/clip.wav";
constexpr std::int64_t kMiB = 1'048'576;
constexpr std::int64_t kTwoTerabytes = 2'000'000'000'000;

// The folder panel: answers the folders queued, in order, then cancels.
class ScriptedFolderPicker final : public FolderPicker {
public:
    // A queued nullopt also counts as a cancel, so a cancel can be scripted between two real
    // folders. Each call uses up one answer, so a test has to queue a folder before each choice it
    // wants accepted.
    std::optional<fs::path> pickFolder(const FolderPickerRequest&) override {
        if (answers.empty()) return std::nullopt;
        auto next = answers.front();
        answers.erase(answers.begin());
        return next;
    }
    std::vector<std::optional<fs::path>> answers;
};

class ScriptedSaveChooser final : public SaveLocationChooser {
public:
    // The name is recorded before the answer is given, so a cancelled panel still leaves its
    // proposal in the list. Unlike the folder queue, the answer stays set and serves every later
    // export until a test changes it.
    std::optional<fs::path> chooseSaveLocation(const std::string& proposedName) override {
        proposed.push_back(proposedName);
        return answer;
    }
    std::optional<fs::path> answer;
    std::vector<std::string> proposed;
};

// A file that cannot be opened reads as an empty string rather than an exception, so a lost file
// shows up as a failed comparison with the expected text.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AcceptanceCommandsTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());  // the isolated acceptance profile
        cloudOrigin_ = cloud_.baseURL();
        // The canonical path has no symbolic links, so the mount points registered below are
        // spelled as a resolved folder path would be, even if the temporary directory is reached
        // through a link.
        root_ = fs::canonical(dir_.path());
        // Archive-sized disks: a chosen folder keeps the profile's safety reserve.
        volumes_.add({kPhotoUUID, root_ / "vol" / "PHOTO", "", "ext4", false, kTwoTerabytes, {}});
        volumes_.add({kVideoUUID, root_ / "vol" / "VIDEO", "", "ext4", false, kTwoTerabytes, {}});
        storeToken("fake-access-token");
    }
    // The model shares the picker and the chooser with the fixture, so a test can script their
    // answers after the model is built. With launchMode true the wizard has no engine to ask for
    // suggestions, which SuggestionTexts uses at its end.
    std::unique_ptr<AppModel> makeWizard(std::vector<std::string> arguments = {}, bool launchMode = false) {
        AppModelEnvironment env = environment(std::move(arguments));
        env.folderPicker = picker_;
        env.saveLocationChooser = saver_;
        return std::make_unique<AppModel>(std::move(env), launchMode);
    }
    // Creates the folder and any missing parents below the simulated mount point. A test that
    // later expects the disk to be empty must remove this folder again.
    fs::path testFolder(const std::string& volume, const std::string& name) {
        const fs::path folder = root_ / "vol" / volume / name;
        fs::create_directories(folder);
        return folder;
    }
    void choose(AppModel& model, MediaTrack track, fs::path folder) {
        // The answer is queued before the command, because an empty queue reads as a cancel.
        // Settling afterwards means the caller sees the finished check; a test that needs to act
        // while the check is under way must do these steps by hand.
        picker_->answers.push_back(std::move(folder));
        model.chooseDualAcceptanceDestination(track);
        settle(model);
    }
    // A cloud file of the track with the identifiers the suggestion needs.
    void cloudFile(const std::string& id, const std::string& track, long long size) {
        // The raw connection is opened at the first seeded file and then kept, so tests that seed
        // nothing never open it.
        if (!db_) db_ = std::make_unique<RawConnection>(databaseFile());
        // The project row goes in before the file that refers to it. Each file gets a project of
        // its own: "p12" belongs to "Pp12" and has the path "/S/p12", which is the text the
        // suggestion test expects back.
        seedProject(*db_, {.id = "P" + id});
        seedFile(*db_, {.id = id, .projectID = "P" + id, .displayPath = "/S/" + id, .size = size, .mediaTrack = track});
        // The seeded row is completed by hand with a Dropbox id, a revision and a content hash of
        // 64 characters. The id goes into the SQL as plain text, so it must not contain a quote.
        db_->exec("UPDATE files SET dropbox_id='id:" + id + "',rev='r1',content_hash='" + std::string(64, 'a') +
                  "' WHERE id='" + id + "';");
    }
    long callCount(const std::string& call) const {
        // One local copy supplies both begin and end, so the iterators belong to the same
        // container. The comparison is exact and the recorded text includes the argument, so a
        // caller has to spell the byte limit as well as the name.
        const auto calls = gateway_->calls();
        return std::count(calls.begin(), calls.end(), call);
    }

    ScopedEnv env_;
    FakeCloudServer cloud_;
    fs::path root_;
    std::shared_ptr<ScriptedFolderPicker> picker_ = std::make_shared<ScriptedFolderPicker>();
    std::shared_ptr<ScriptedSaveChooser> saver_ = std::make_shared<ScriptedSaveChooser>();
    std::unique_ptr<RawConnection> db_;
};

TEST_F(AcceptanceCommandsTest, ADualVolumeRunPassesOnTwoSimulatedDisksAndItsReportIsExported) {
    // Both sizes, 9 and 10 MiB, lie within the 8–64 MiB range that the wizard's own messages give
    // for a fixture.
    cloud_.addGeneratedFile(kPhotoPath, 9 * kMiB, 1);
    cloud_.addGeneratedFile(kVideoPath, 10 * kMiB, 2);
    auto model = makeWizard();

    choose(*model, MediaTrack::photo, testFolder("PHOTO", "Test photo"));
    // One ready disk is not enough to move on: the phase advances to selectFixtures only after the
    // second track has its folder too.
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::selectDestinations);
    EXPECT_TRUE(model->isDualAcceptanceDestinationReady(MediaTrack::photo));
    choose(*model, MediaTrack::video, testFolder("VIDEO", "Test video"));
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::selectFixtures);
    EXPECT_EQ(model->dualAcceptanceError(), std::nullopt);

    // Paths of white space only: no read.
    model->setDualAcceptancePhotoPath("  ");
    model->setDualAcceptanceVideoPath(kVideoPath);
    EXPECT_FALSE(model->canFetchDualAcceptanceFixtureMetadata());
    model->fetchDualAcceptanceFixtureMetadata();
    model->runDualVolumeAcceptance();  // not ready for confirmation: nothing
    settleLongWork(*model);
    // The number is the wizard's limit in bytes when no test has changed it: 64 × 1,048,576 =
    // 67,108,864. Adding the two counts and expecting 0 shows that neither the metadata read nor
    // the run reached the gateway.
    EXPECT_EQ(callCount("fetchDualVolumeFixtureMetadata:67108864") + callCount("runLiveDualVolumeAcceptance:67108864"), 0);

    model->setDualAcceptancePhotoPath(kPhotoPath);
    model->fetchDualAcceptanceFixtureMetadata();
    // The flag is checked before settling, so it must be set by the time the command returns and
    // not only once a worker starts.
    EXPECT_TRUE(model->dualAcceptanceRunning());
    settle(*model);
    // An assertion and not an expectation, since the run below does nothing unless the wizard is
    // ready for confirmation.
    ASSERT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::readyForConfirmation)
        << model->dualAcceptanceError().value_or("");
    EXPECT_EQ(model->dualAcceptanceFixtureMetadata().size(), 2u);

    model->runDualVolumeAcceptance();
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::running);
    settleLongWork(*model);
    ASSERT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::passed) << model->dualAcceptanceError().value_or("");
    EXPECT_FALSE(model->dualAcceptanceRunning());
    ASSERT_TRUE(model->dualAcceptanceReport());
    EXPECT_EQ(model->dualAcceptanceReport()->result, "passed");
    EXPECT_EQ(model->activityTitle(), "Два acceptance fixture проверены");
    EXPECT_EQ(model->activityProgress(), std::optional<double>(1.0));

    // The export: pretty, sorted keys, ISO dates, replacing the chosen file whole.
    const fs::path target = root_ / "report.json";
    { std::ofstream(target) << std::string(100000, 'x'); }
    // The target already holds 100,000 bytes. If a shorter report were merely written over the
    // start of them, the leftover tail would make the parse below throw.
    saver_->answer = target;
    model->exportDualVolumeAcceptanceReport();
    settle(*model);
    EXPECT_EQ(saver_->proposed.back(), "Vandrel-dual-volume-acceptance.json");
    const std::string text = readAll(target);
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed, json(*model->dualAcceptanceReport()));
    // Parsing and dumping again with an indent of 2 must give the same bytes, which checks the
    // indent, the key order and the absence of a trailing newline in one comparison.
    EXPECT_EQ(text, parsed.dump(2));  // nlohmann objects keep their keys sorted
    EXPECT_NE(text.find("\n  \"appVersion\""), std::string::npos);
    EXPECT_TRUE(parsed.at("generatedAt").is_string());
    // First makes sure that the report contains a slash at all; without that, the next check, that
    // no slash is escaped with a backslash, would pass on a text that has none.
    EXPECT_NE(text.find("/"), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);

    // A failed write keeps the old file and says so in the wizard.
    saver_->answer = root_ / "missing folder" / "report.json";
    model->exportDualVolumeAcceptanceReport();
    settle(*model);
    ASSERT_TRUE(model->dualAcceptanceError());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message comes from the failure itself and is left open.
    EXPECT_EQ(model->dualAcceptanceError()->rfind("Отчёт не экспортирован: ", 0), 0u);

    // Reset keeps the limit and the estimates.
    model->setDualAcceptanceMaxMiB(32);
    model->setDualAcceptancePhotoEstimatedBytes(9 * kMiB);
    model->resetDualVolumeAcceptance();
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::selectDestinations);
    EXPECT_TRUE(model->dualAcceptanceDestinations().empty() && model->dualAcceptancePreflights().empty() &&
                model->dualAcceptanceFixtureMetadata().empty());
    EXPECT_EQ(model->dualAcceptancePhotoPath(), "");
    EXPECT_EQ(model->dualAcceptanceReport(), std::nullopt);
    EXPECT_EQ(model->dualAcceptanceError(), std::nullopt);
    EXPECT_EQ(model->dualAcceptanceMaxMiB(), 32);
    EXPECT_EQ(model->dualAcceptancePhotoEstimatedBytes(), std::optional<std::int64_t>(9 * kMiB));
}

TEST_F(AcceptanceCommandsTest, ABlockedDiskIsRefusedBeforeAnythingIsMadeOnIt) {
    auto model = makeWizard();
    model->dualAcceptanceBlockedVolumeUUIDs = {kPhotoUUID};
    // The video disk is accepted first, so the checks below can show that refusing the photo disk
    // leaves the other track's choice in place.
    choose(*model, MediaTrack::video, testFolder("VIDEO", "Test video"));
    // The volume's root: the track folder would be made there.
    choose(*model, MediaTrack::photo, root_ / "vol" / "PHOTO");
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::failed);
    EXPECT_EQ(model->dualAcceptanceError(),
              std::optional<std::string>(DualVolumeAcceptanceError::protectedLiveVolume(MediaTrack::photo).what()));
    EXPECT_TRUE(fs::is_empty(root_ / "vol" / "PHOTO"));
    EXPECT_FALSE(model->dualAcceptanceDestinations().count(MediaTrack::photo));
    EXPECT_TRUE(model->dualAcceptanceDestinations().count(MediaTrack::video));

    // A cancelled panel changes nothing.
    model->chooseDualAcceptanceDestination(MediaTrack::photo);
    settle(*model);
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::failed);
}

// A live archive disk never takes the fixtures: a destination profile's disk or a catalogued
// archive disk is refused like a disk given at launch (letter case aside), before anything is
// made on it, both when it was known before the choice and when it became known meanwhile.
TEST_F(AcceptanceCommandsTest, LiveArchiveDisksAreRefusedLikeBlockedOnes) {
    // Each case tells the model about the same photo disk by a different route. The loop then runs
    // both orders for each route: disk known before the choice, and disk known while the choice is
    // being checked.
    const struct {
        const char* what;
        std::function<void(AppModel&)> known;
    } cases[] = {
        {"a destination profile's disk",
         [](AppModel& model) {
             DestinationIdentity identity;
             identity.volumeUUID = "1a2b-photo";  // the case the profile stored
             // The path lies nowhere near the folder chosen later, so the refusal can only come
             // from the volume's identifier.
             identity.destinationPath = "/elsewhere/RAW PHOTO";
             model.setDestinationProfiles({{MediaTrack::photo, DestinationProfile::makeDefault(MediaTrack::photo, identity)}});
         }},
        {"a catalogued archive disk",
         [](AppModel& model) {
             ArchiveVolumeSnapshot volume;
             volume.volumeUUID = "1a2b-Photo";
             model.setArchiveVolumes({volume});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = makeWizard();
        settle(*model);
        c.known(*model);
        choose(*model, MediaTrack::photo, root_ / "vol" / "PHOTO");
        EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::failed);
        EXPECT_EQ(model->dualAcceptanceError(),
                  std::optional<std::string>(DualVolumeAcceptanceError::protectedLiveVolume(MediaTrack::photo).what()));
        EXPECT_FALSE(model->dualAcceptanceDestinations().count(MediaTrack::photo));
        EXPECT_TRUE(fs::is_empty(root_ / "vol" / "PHOTO"));

        // Known only while the folder was being checked: refused when the answer arrives.
        auto late = makeWizard();
        settle(*late);
        // Queued by hand and not through choose(), which would settle and so finish the check
        // before the disk becomes known.
        picker_->answers.push_back(testFolder("PHOTO", "Test photo"));
        late->chooseDualAcceptanceDestination(MediaTrack::photo);
        // Runs after the folder check was started and before its answer is taken in by settle(),
        // so a test made only at the moment of choosing would miss this disk.
        c.known(*late);
        settle(*late);
        EXPECT_EQ(late->dualAcceptancePhase(), DualVolumeAcceptancePhase::failed);
        EXPECT_FALSE(late->dualAcceptanceDestinations().count(MediaTrack::photo));
        // Both cases use the same disk, and the next round expects its root to be empty, so the
        // folder made in this one has to go.
        fs::remove_all(root_ / "vol" / "PHOTO" / "Test photo");
    }
}

// The single-file test's export returns before its write: the old file stays while the
// workers are held, and the envelope replaces it once they are free.
TEST_F(AcceptanceCommandsTest, TheSingleFileReportIsWrittenOnAWorker) {
    auto model = makeWizard();
    settle(*model);
    AcceptanceReport report;
    report.result = "passed";
    model->setAcceptanceReport(report);
    const fs::path target = root_ / "single.json";
    { std::ofstream(target) << "old"; }
    saver_->answer = target;
    DiskGate workers;
    workers.hold();
    // With every thread of the pool kept busy behind the gate, the export's write can only wait in
    // the queue, which gives the test a stretch of time in which the old file must still be there.
    occupyPool(model->pools().engineCalls(), workers);
    model->exportAcceptanceReport();
    EXPECT_TRUE(windowTurnsWhileHeld(workers, model->pools().engineCalls().maxThreadCount()));
    EXPECT_EQ(readAll(target), "old") << "the report was written on the GUI thread";
    workers.release();
    settle(*model);
    // The single-file export wraps the report in an outer object under the key "report", while the
    // dual-volume export writes the report itself as the top level.
    EXPECT_EQ(json::parse(readAll(target)).at("report").at("result"), "passed");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// The wizard's folder checks and the report's write run on workers: while a hung disk holds
// them, the window's loop keeps turning, and what they decide is published after.
TEST_F(AcceptanceCommandsTest, AHungDiskLeavesTheWindowFree) {
    DiskGate disk;
    GatedVolumes gated(volumes_, disk);
    AppModelEnvironment env = environmentOver(gated);
    env.folderPicker = picker_;
    env.saveLocationChooser = saver_;
    auto model = std::make_unique<AppModel>(std::move(env), false);
    settle(*model);
    model->dualAcceptanceBlockedVolumeUUIDs = {kPhotoUUID};
    // An error of nullopt marks a folder that is to be accepted, and the loop derives the expected
    // destination count from it: 0 with an error, 1 without. The order matters too: the accepted
    // folder comes second, so it also shows that a good choice clears the error and the failed
    // phase left by the first.
    const struct {
        const char* what;
        MediaTrack track;
        fs::path folder;
        DualVolumeAcceptancePhase phase;
        std::optional<std::string> error;
    } cases[] = {
        {"a blocked disk's root", MediaTrack::photo, root_ / "vol" / "PHOTO", DualVolumeAcceptancePhase::failed,
         DualVolumeAcceptanceError::protectedLiveVolume(MediaTrack::photo).what()},
        {"a test folder", MediaTrack::video, testFolder("VIDEO", "Test video"),
         DualVolumeAcceptancePhase::selectDestinations, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The gate is closed before the choice and opened only after the loop has been seen to
        // turn, so no destination may be published in between.
        disk.hold();
        picker_->answers.push_back(c.folder);
        model->chooseDualAcceptanceDestination(c.track);
        EXPECT_TRUE(windowTurnsWhileHeld(disk)) << "the folder was not checked on a worker";
        EXPECT_FALSE(model->dualAcceptanceDestinations().count(c.track));
        disk.release();
        settle(*model);
        EXPECT_FALSE(disk.passedOnGuiThread()) << "the folder was checked on the GUI thread";
        EXPECT_EQ(model->dualAcceptancePhase(), c.phase);
        EXPECT_EQ(model->dualAcceptanceError(), c.error);
        EXPECT_EQ(model->dualAcceptanceDestinations().count(c.track), c.error ? 0u : 1u);
    }
    EXPECT_TRUE(fs::is_empty(root_ / "vol" / "PHOTO"));

    // The report's write waits behind the held workers; the old file stays until it is done.
    DualVolumeAcceptanceReport report;
    report.result = "passed";
    model->setDualAcceptanceReport(report);
    const fs::path target = root_ / "report.json";
    { std::ofstream(target) << "old"; }
    saver_->answer = target;
    // A second gate, because this one holds the pool's threads themselves, while the first stands
    // in front of the volumes.
    DiskGate workers;
    workers.hold();
    occupyPool(model->pools().engineCalls(), workers);
    model->exportDualVolumeAcceptanceReport();
    EXPECT_TRUE(windowTurnsWhileHeld(workers, model->pools().engineCalls().maxThreadCount()));
    EXPECT_EQ(readAll(target), "old") << "the report was written on the GUI thread";
    workers.release();
    settle(*model);
    EXPECT_EQ(json::parse(readAll(target)), json(report));
}

TEST_F(AcceptanceCommandsTest, SuggestionTexts) {
    // With the limit at 64 MiB only p12 fits: 5 MiB is under the lower bound of 8 and 100 MiB is
    // over the limit. So a photo is suggested and the video is reported as missing.
    cloudFile("p5", "photo", 5 * kMiB);
    cloudFile("p12", "photo", 12 * kMiB);
    cloudFile("v100", "video", 100 * kMiB);
    auto model = makeWizard();
    model->setDualAcceptanceVideoPath("/kept.mov");
    model->suggestAcceptanceFixtures();
    EXPECT_TRUE(model->dualAcceptanceRunning());
    settle(*model);
    EXPECT_FALSE(model->dualAcceptanceRunning());
    EXPECT_EQ(model->dualAcceptancePhotoPath(), "/S/p12");
    EXPECT_EQ(model->dualAcceptancePhotoEstimatedBytes(), std::optional<std::int64_t>(12 * kMiB));
    // A track without a suggestion keeps the path typed by hand, although the message reports that
    // none was found.
    EXPECT_EQ(model->dualAcceptanceVideoPath(), "/kept.mov");
    EXPECT_EQ(model->dualAcceptancePhase(), DualVolumeAcceptancePhase::selectFixtures);
    EXPECT_EQ(model->dualAcceptanceError(),
              std::optional<std::string>("В последнем Inventory не найден маленький Video fixture размером 8–64 MiB. "
                                         "Укажите точный Dropbox path вручную."));

    // Lowering the limit to 10 MiB rules out the 12 MiB photo as well, so the message now names
    // both tracks and gives the range as 8–10 MiB.
    model->setDualAcceptanceMaxMiB(10);
    model->suggestAcceptanceFixtures();
    settle(*model);
    EXPECT_EQ(model->dualAcceptanceError(),
              std::optional<std::string>("В последнем Inventory не найден маленький Photo и Video fixture размером "
                                         "8–10 MiB. Укажите точный Dropbox path вручную."));

    // Only the video lookup is made to fail, and that is enough to turn the whole suggestion into
    // an error.
    gateway_->fail("findTrackFileBySize:video", std::make_exception_ptr(std::runtime_error("locked")));
    model->suggestAcceptanceFixtures();
    settle(*model);
    EXPECT_EQ(model->dualAcceptanceError(),
              std::optional<std::string>("Не удалось предложить тестовые файлы: locked"));
    EXPECT_FALSE(model->dualAcceptanceRunning());

    auto engineless = makeWizard({}, true);
    engineless->suggestAcceptanceFixtures();
    // No settling is needed here: without an engine the refusal is set before the call returns.
    EXPECT_EQ(engineless->dualAcceptanceError(),
              std::optional<std::string>("В изолированном режиме укажите два точных Dropbox path вручную."));
    EXPECT_FALSE(engineless->dualAcceptanceRunning());
}

TEST_F(AcceptanceCommandsTest, ReadinessCheckLimitReportAndFailure) {
    auto model = makeWizard();
    AcceptanceReport failed;
    failed.result = "failed";
    gateway_->scriptLiveAcceptance(failed);
    model->setAcceptanceRemotePath("/Shoots/a.mov");
    gateway_->hold();  // the check waits, so it is surely still running when looked at
    model->runDownloadReadinessCheck();
    EXPECT_TRUE(model->acceptanceRunning());
    EXPECT_EQ(model->activityTitle(), "Проверяем готовность к скачиванию…");
    gateway_->release();
    settleLongWork(*model);
    // The limit reaches the engine in bytes. The test sets none, so this is the default: 256 ×
    // 1,048,576 = 268,435,456.
    EXPECT_EQ(callCount("runLiveAcceptance:268435456"), 1);
    EXPECT_EQ(model->acceptanceReport(), std::optional(failed));  // stored, not shown as passed
    // A report whose result is not "passed" leaves the title of the running check in place; the
    // run below, which does pass, changes it.
    EXPECT_EQ(model->activityTitle(), "Проверяем готовность к скачиванию…");
    EXPECT_FALSE(model->acceptanceRunning());

    AcceptanceReport passed;
    passed.result = "passed";
    gateway_->scriptLiveAcceptance(passed);
    model->runDownloadReadinessCheck();
    settleLongWork(*model);
    EXPECT_EQ(model->activityTitle(), "Проверка готовности пройдена");

    // Failures keep the report and end with their domain and code, the description empty or not.
    const struct {
        std::exception_ptr error;
        // The expected end of the message. The disk error gives its domain and code in brackets,
        // built here from a second error with another operation name, which must not matter. The
        // plain exception has an empty text, so two spaces meet, one from the prefix and one
        // before the bracket, and it ends in domain Vandrel with code 0.
        std::string suffix;
    } failures[] = {
        {std::make_exception_ptr(FileSystemError(ENOSPC, "write", "/x")), " [" + std::string(FileSystemError(ENOSPC, "w", "/x").domain()) + " " + std::to_string(ENOSPC) + "]"},
        {std::make_exception_ptr(std::runtime_error("")), "безопасно:  [Vandrel 0]"},
    };
    for (const auto& f : failures) {
        gateway_->fail("runLiveAcceptance", f.error);
        model->runDownloadReadinessCheck();
        settleLongWork(*model);
        ASSERT_TRUE(model->errorMessage());
        EXPECT_EQ(model->errorMessage()->rfind("Проверка готовности остановлена безопасно: ", 0), 0u);
        EXPECT_TRUE(model->errorMessage()->ends_with(f.suffix)) << *model->errorMessage();
        EXPECT_EQ(model->activityTitle(), "Проверка требует внимания");
        EXPECT_TRUE(model->activityNeedsAttention());
        // The passed report from the run before the loop must outlive both failures.
        EXPECT_EQ(model->acceptanceReport(), std::optional(passed));
        EXPECT_FALSE(model->acceptanceRunning());
    }
    // 0 MiB: the engine's own refusal.
    gateway_->clearFailures();
    // A new model starts without an error message, so the one checked below can only come from
    // this run.
    auto fresh = makeWizard();
    fresh->setAcceptanceMaxMiB(0);
    fresh->runDownloadReadinessCheck();
    settleLongWork(*fresh);
    ASSERT_TRUE(fresh->errorMessage());
    EXPECT_EQ(fresh->errorMessage()->rfind("Проверка готовности остановлена безопасно: ", 0), 0u);
}

// No file of the last check fits: before any disk the check says a disk comes first; with
// one, it names the path and the sizes it looked for. Neither shows the refusal's code.
TEST_F(AcceptanceCommandsTest, ReadinessCheckWithoutAFixtureSaysWhatIsMissing) {
    auto model = makeWizard();
    model->setAcceptanceRemotePath("/Shoots/a.mov");
    model->setAcceptanceMaxMiB(64);
    // Sets up the refusal again on each call, so the same check can be made before and after a
    // disk is known and only the model's state differs.
    const auto run = [&] {
        gateway_->fail("runLiveAcceptance", std::make_exception_ptr(AcceptanceError(AcceptanceError::Kind::noSmallFixture)));
        model->runDownloadReadinessCheck();
        settleLongWork(*model);
        return model->errorMessage().value_or("");
    };
    EXPECT_EQ(run(), "Проверка готовности остановлена безопасно: " + std::string(kReadinessNeedsDiskText));
    // The detail line carries the bare text, while the error message puts the usual prefix in
    // front of it.
    EXPECT_EQ(model->activityDetail(), kReadinessNeedsDiskText);
    DestinationProfile profile;
    profile.mediaTrack = MediaTrack::photo;
    // An empty identity is enough: the wording changes because the profile has one at all, not
    // because of what it contains.
    profile.identity = DestinationIdentity{};
    model->setDestinationProfiles({{MediaTrack::photo, profile}});
    // The upper size in the text is the 64 MiB set above, so it follows the model's limit.
    EXPECT_EQ(run(), "Проверка готовности остановлена безопасно: В последней сверке с Dropbox нет файла "
                     "«/Shoots/a.mov» размером от 8 до 64 МиБ. Укажите другой файл из выбранных папок.");
}

TEST_F(AcceptanceCommandsTest, DiagnosticsExportReplacesTheFileWholeOrLeavesItAsItWas) {
    auto model = makeWizard();
    const fs::path exports = root_ / "exports";
    fs::create_directories(exports);
    const fs::path target = exports / "Vandrel-diagnostics.json";
    { std::ofstream(target) << "old contents that are longer than nothing"; }
    const std::string old = readAll(target);

    saver_->answer = std::nullopt;  // cancelled
    model->exportDiagnostics();
    settle(*model);
    EXPECT_EQ(readAll(target), old);
    // The chooser was asked exactly once, with the proposed name, even though the answer was a
    // cancel.
    EXPECT_EQ(saver_->proposed, std::vector<std::string>{"Vandrel-diagnostics.json"});

    gateway_->fail("exportDiagnostics", std::make_exception_ptr(std::runtime_error("disk I/O error")));
    saver_->answer = target;
    model->exportDiagnostics();
    settle(*model);
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(model->errorMessage(), std::optional<std::string>("Diagnostic export не создан: disk I/O error"));

    gateway_->clearFailures();
    // The message from the failed export is cleared by hand, so that finding none after the next
    // export shows that success raised no new one.
    model->setErrorMessage(std::nullopt);
    model->exportDiagnostics();
    settle(*model);
    const json exported = json::parse(readAll(target));
    EXPECT_EQ(exported.at("oauthTokensIncluded"), false);
    EXPECT_TRUE(exported.at("history").is_array());
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // A write that fails (files may not grow past 16 bytes now) leaves the file byte-identical.
    const std::string exportedText = readAll(target);
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // The saved limits are needed afterwards, since the file size limit applies to the whole
        // process and would cut off every later write. SIGXFSZ is ignored because its default
        // action ends the process; with it ignored, a write past the limit fails with an error the
        // export can report.
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit is lowered. A process may raise that again up to its hard limit
        // without special rights, so the saved value can be put back.
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
        model->exportDiagnostics();
        // The export has to finish while the small limit still holds, so settling comes before the
        // limit is restored.
        settle(*model);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(model->errorMessage()->rfind("Diagnostic export не создан: ", 0), 0u);
    EXPECT_EQ(readAll(target), exportedText);
}

}  // namespace
}  // namespace vandrel::test
