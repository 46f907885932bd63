// The live dual-volume acceptance against the loopback fake cloud onto two simulated
// archive disks (or one): both tracks at once through the worker gate, the stored report,
// a repeated run of the same fixtures, a failing track stopping the other, a stopped run
// resumed, and every refusal before anything is written.
#include <gtest/gtest.h>

#include <condition_variable>
#include <type_traits>
#include <mutex>
#include <thread>

#include "HookedVolumes.h"
#include "acceptance/DualVolumeAcceptanceProfileStore.h"
#include "acceptance/LiveDualVolumeAcceptance.h"
#include "cloud/HttpSession.h"
#include "cloud/DropboxErrors.h"
#include "destinations/DestinationCoordinator.h"
#include "platform/FileSystemError.h"
#include "support/ChildProcess.h"
#include "support/FakeCloudServer.h"
#include "support/TempDir.h"
#include "transfer/RangeEngineTestSupport.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;
using Fault = FakeCloudServer::Fault;

constexpr const char* kPhotoUUID = "1A2B-PHOTO";
constexpr const char* kVideoUUID = "3C4D-VIDEO";
constexpr const char* kPhotoPath = "/Shoots/2026-05-01 Свадьба/IMG_0001.CR3";
// The extension decides which track a path is accepted for: a .wav path passes as video, and the
// same path given for the photo is refused with fixtureTrackMismatch.
constexpr const char* kVideoPath = "/Shoots/2026-05-01 Свадьба/clip.wav";
constexpr const char* kToken = "fake-access-token";
// Above both fixtures (9 and 10 MiB) and below the 512 MiB ceiling on the limit itself, so a run
// with the default limit is not refused for size.
constexpr std::int64_t kLimit = 64 * kMiB;

// Each test gets its own temporary folder, two simulated volumes and a fake cloud holding one
// fixture per track. Tests build destinations with twoVolumes or oneVolume, start the acceptance
// through run, then judge it by the report, the files on disk and the requests the fake logged.
class LiveDualVolumeAcceptanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Symbolic links in the temporary path are resolved first, because mount points and
        // destination folders are both built from root_ and are later compared as paths.
        root_ = fs::canonical(dir_.path());
        volumes_.add({kPhotoUUID, root_ / "media" / "PHOTO", "", "ext4", false, std::nullopt, {}});
        volumes_.add({kVideoUUID, root_ / "media" / "VIDEO", "", "ext4", false, std::nullopt, {}});
        // Both sizes lie above the 8 MiB minimum and need three ranges, starting at 0, 4 and 8
        // MiB. They differ, so evidence taken from the wrong track shows up in the byte counts.
        photoFixtureID_ = cloud_.addGeneratedFile(kPhotoPath, 9 * kMiB, 1);
        videoFixtureID_ = cloud_.addGeneratedFile(kVideoPath, 10 * kMiB, 2);
    }

    // The track's test folder on the volume mounted at `mount`.
    DestinationIdentity testFolder(const std::string& mount, const std::string& name) {
        const fs::path folder = root_ / "media" / mount / name;
        fs::create_directories(folder);
        // The identity is read through volumes_ and not hooked_, so hooks set by a test see only
        // the look-ups of the run itself. The folder has to exist before its identity is taken.
        DestinationIdentity identity = DestinationCoordinator(volumes_).makeIdentity(folder, false).identity;
        identity.safetyReserveBytes = 0;
        return identity;
    }
    DualVolumeDestinations twoVolumes() {
        return {{MediaTrack::photo, testFolder("PHOTO", "Test photo")}, {MediaTrack::video, testFolder("VIDEO", "Test video")}};
    }
    DualVolumeDestinations oneVolume() {
        // Two different folders below the PHOTO mount, so both identities carry the same volume
        // UUID while the run folders stay apart.
        return {{MediaTrack::photo, testFolder("PHOTO", "Test photo")}, {MediaTrack::video, testFolder("PHOTO", "Test video")}};
    }

    LiveDualVolumeParts parts(const CancelToken& cancel = {}) {
        LiveDualVolumeParts parts;
        parts.client.endpoints = DropboxEndpoints::allAt(cloud_.baseURL());
        parts.cancel = cancel;
        // The run keeps a pointer to hooked_, so a hook that a test assigns after building its
        // destinations still takes effect.
        parts.volumes = &hooked_;
        parts.profileURL = profile();
        parts.clock = clock_;
        return parts;
    }
    DualVolumeAcceptanceReport run(const DualVolumeDestinations& destinations, bool confirmed = true,
                                   const CancelToken& cancel = {}, std::int64_t limit = kLimit,
                                   const std::string& photoPath = kPhotoPath, const std::string& videoPath = kVideoPath) {
        return runLiveDualVolumeAcceptance(photoPath, videoPath, limit, kToken, destinations, confirmed, parts(cancel));
    }

    // SetUp does not create the "profile" folder, so its absence after a refused run shows that no
    // database was opened there.
    fs::path profile() const { return root_ / "profile" / "dual-volume-v0.9.2.sqlite3"; }
    // The run folder of the track's fixture below the destination.
    fs::path runFolder(const DestinationIdentity& destination, MediaTrack track) {
        // Only the fixture's id and revision are filled in, and the name comes from the same
        // liveTrackRunName the run uses. The same id and revision lead to the same folder, which
        // is what repeated and resumed runs depend on.
        const std::string id = track == MediaTrack::photo ? photoFixtureID_ : videoFixtureID_;
        const std::string path = track == MediaTrack::photo ? kPhotoPath : kVideoPath;
        DualVolumeFixtureMetadata fixture;
        fixture.id = id;
        fixture.rev = cloud_.fileRev(path);
        return fs::path(destination.destinationPath) / ".vandrel-acceptance" / liveTrackRunName(track, fixture);
    }
    // The first byte of each download of one fixture, in the order the fake received them.
    std::vector<std::int64_t> rangesOf(const std::string& fixtureID) const {
        std::vector<std::int64_t> out;
        // Downloads are told apart by the file id inside the dropbox-api-arg header; a request
        // without that header counts for neither fixture.
        for (const auto& request : cloud_.requestsFor("files/download"))
            if (request.header("dropbox-api-arg").value_or("").find(fixtureID) != std::string::npos)
                out.push_back(request.firstRequestedByte());
        return out;
    }
    std::int64_t storedReports() {
        // This opens the database at the profile path. Tests that must prove nothing was written
        // look for the profile folder instead of calling this.
        DualVolumeAcceptanceProfileStore store(profile());
        return store.queryInt("SELECT COUNT(*) FROM acceptance_reports", {});
    }

    // Declaration order matters: hooked_ holds a reference to volumes_, so volumes_ must be built
    // before it and destroyed after it. dir_ comes first and is therefore destroyed last, after
    // the members that work inside it.
    TempDir dir_;
    fs::path root_;
    platform::SimulatedVolumes volumes_;
    HookedVolumes hooked_{volumes_};
    FakeCloudServer cloud_;
    std::string photoFixtureID_;
    std::string videoFixtureID_;
    // Shared with the run through parts, which lets a test compare generatedAt with an exact time.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
};

TEST_F(LiveDualVolumeAcceptanceTest, TwoVolumesDownloadAtOnceAndTheReportIsStored) {
    // The first range of each track is held until both are in flight: the tracks overlap
    // whatever the machine's speed.
    cloud_.holdUntilConcurrent("files/download", 2, std::chrono::seconds(60));
    const DualVolumeDestinations destinations = twoVolumes();
    const DualVolumeAcceptanceReport report = run(destinations);

    EXPECT_EQ(report.mode, "live_dropbox_read_only_bounded");
    EXPECT_EQ(report.result, "passed");
    EXPECT_TRUE(report.isolatedProfileDatabase);
    EXPECT_FALSE(report.liveQueueDatabaseOpened || report.oauthTokensIncluded || report.dropboxMutationAvailable);
    EXPECT_TRUE(report.concurrentDistinctVolumeWorkersObserved);
    EXPECT_TRUE(report.sameVolumeSerializationVerified);
    // A live run leaves these four claims false even when it passes. They are joined into one
    // check, so a failure here does not tell which of them was set.
    EXPECT_FALSE(report.oneTrackUnmountedWhileOtherContinued || report.capacityBlockedBeforeFirstByte ||
                 report.hotSwapRetargetedOnlyNotStarted || report.restartRestoredDurableCheckpoint);
    EXPECT_EQ(report.generatedAt, clock_->now());
    EXPECT_EQ(report.notes, liveDualVolumeReportNotes());
    // An assertion and not an expectation, because the next check reads element 0.
    ASSERT_EQ(report.notes.size(), 5u);
    EXPECT_EQ(report.notes[0], "Two exact manager-selected Dropbox paths were read through files/download Range requests.");

    // The expected evidence is compared as a whole, so a field not set here must still have its
    // default value in the report.
    DualVolumeTrackAcceptanceEvidence photo;
    photo.mediaTrack = MediaTrack::photo;
    photo.volumeUUIDSHA256 = acceptanceSHA256Hex(kPhotoUUID);
    photo.fixtureIDHash = acceptanceSHA256Hex(photoFixtureID_);
    photo.fixtureBytes = photo.finalBytes = 9 * kMiB;
    // The run interrupts each track itself once the first 4 MiB range is durable and then resumes
    // it, so checkpoint and resume offset agree. The video copy below inherits both values along
    // with the three verification flags.
    photo.durableCheckpointBytes = photo.resumedFromOffset = 4 * kMiB;
    photo.contentHashVerified = photo.finalDidNotAppearBeforeVerification = photo.volumeUUIDMatched = true;
    DualVolumeTrackAcceptanceEvidence video = photo;
    video.mediaTrack = MediaTrack::video;
    video.volumeUUIDSHA256 = acceptanceSHA256Hex(kVideoUUID);
    video.fixtureIDHash = acceptanceSHA256Hex(videoFixtureID_);
    video.fixtureBytes = video.finalBytes = 10 * kMiB;
    EXPECT_EQ(report.photo, photo);
    EXPECT_EQ(report.video, video);

    // Each fixture in its stable run folder on its own volume; one metadata read each.
    for (const MediaTrack track : kAllMediaTracks) {
        const fs::path folder = runFolder(destinations.at(track), track);
        // runFolder already builds the name with liveTrackRunName, so finding the folder would not
        // notice a changed naming scheme; checking the length does so in part.
        EXPECT_EQ(folder.filename().string().size(), std::string("dual-").size() + rawValue(track).size() + 17);
        EXPECT_TRUE(fs::is_regular_file(folder / (track == MediaTrack::photo ? "IMG_0001.CR3" : "clip.wav")));
    }
    // For 9 MiB the last range starts at 8 MiB and covers the remaining 1 MiB. No offset appears
    // twice, so the resume after the forced interruption did not fetch durable bytes again.
    EXPECT_EQ(rangesOf(photoFixtureID_), (std::vector<std::int64_t>{0, 4 * kMiB, 8 * kMiB}));
    EXPECT_EQ(cloud_.requestCount("files/get_metadata"), 2u);
    EXPECT_EQ(storedReports(), 1);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);

    // Nothing that identifies a file, a disk or the account is in the report.
    const std::string text = json(report).dump();
    // Volume UUIDs and fixture ids may enter the report only as SHA-256 digests, so a search of
    // the serialised text for the raw values must find nothing.
    for (const std::string& secret : {photoFixtureID_, videoFixtureID_, std::string(kPhotoUUID),
                                      std::string(kVideoUUID), std::string(kToken)})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(LiveDualVolumeAcceptanceTest, BothFoldersOnOneVolumeTakeTurns) {
    // The fake's gate is not used here: tracks on one volume are never in flight together, so a
    // hold waiting for two concurrent downloads could not be satisfied.
    const DualVolumeAcceptanceReport report = run(oneVolume());
    EXPECT_EQ(report.result, "passed");
    EXPECT_FALSE(report.concurrentDistinctVolumeWorkersObserved);
    EXPECT_TRUE(report.sameVolumeSerializationVerified);
    EXPECT_EQ(report.photo.volumeUUIDSHA256, report.video.volumeUUIDSHA256);
    // One track's ranges all came before the other's first.
    std::vector<std::string> order;
    for (const auto& request : cloud_.requestsFor("files/download"))
        order.push_back(request.header("dropbox-api-arg").value_or("").find(photoFixtureID_) != std::string::npos
                            ? "photo"
                            : "video");
    // Three ranges for each fixture. Stopping here on a different count also keeps order[0] below
    // from reading an empty list.
    ASSERT_EQ(order.size(), 6u);
    // The first request decides which track has to come first, so either may win the volume.
    // Photo, photo, photo, video, video, video passes; photo, video, photo and so on fails,
    // because a photo follows a video.
    EXPECT_TRUE(std::is_partitioned(order.begin(), order.end(), [&](const std::string& t) { return t == order[0]; }));
}

TEST_F(LiveDualVolumeAcceptanceTest, TheSameFixturesPassAgainWithTheEarlierFinalsSetAside) {
    const DualVolumeDestinations destinations = twoVolumes();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The log is emptied so that the offsets checked below belong to this round alone.
        cloud_.clearLog();
        const DualVolumeAcceptanceReport report = run(destinations);
        EXPECT_EQ(report.result, "passed");
        EXPECT_EQ(report.photo.resumedFromOffset, 4 * kMiB);
        // Every round starts again at offset 0: neither the finished file nor the checkpoint of
        // the round before shortens the download.
        EXPECT_EQ(rangesOf(photoFixtureID_), (std::vector<std::int64_t>{0, 4 * kMiB, 8 * kMiB}));
    }
    // The same run folder each time; the earlier finals kept beside the new one.
    const fs::path folder = runFolder(destinations.at(MediaTrack::photo), MediaTrack::photo);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order. After sorting, a name that is a prefix of another
    // comes first, so the current final is at 0 and the two set aside follow.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "IMG_0001.CR3");
    EXPECT_EQ(names[1], "IMG_0001.CR3.earlier");
    // Three rounds leave one current file and two earlier ones. The first set aside takes the
    // plain .earlier name and the next needs a further suffix, of which only the leading dot is
    // checked.
    EXPECT_EQ(names[2].rfind("IMG_0001.CR3.earlier.", 0), 0u);
    for (const std::string& name : names) EXPECT_EQ(fs::file_size(folder / name), static_cast<std::uintmax_t>(9 * kMiB));
    // The parent holds a single entry, so the rounds shared one run folder and did not add one
    // each.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(LiveDualVolumeAcceptanceTest, APhotoFailureStopsTheVideoTrackAndIsTheErrorShown) {
    // The video's first range is held by the fake; the photo disk fails once it is in flight.
    cloud_.holdUntilConcurrent("files/download", 2, std::chrono::seconds(120));
    const DualVolumeDestinations destinations = twoVolumes();
    const fs::path photoFolder = destinations.at(MediaTrack::photo).destinationPath;
    // The hook runs on whichever thread looks up a path, so it has to filter by folder: the rfind
    // at position 0 is a starts-with test for the photo destination. The wait has no time limit
    // and relies on the video track reaching its first download independently of the photo track.
    hooked_.beforeLookup = [&](const fs::path& path) {
        if (path.string().rfind(photoFolder.string(), 0) != 0) return;
        while (cloud_.requestCount("files/download") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // By now the logged download can only be the video's, as the photo track is still waiting
        // in this hook. That is why the photo's range list is expected to be empty below.
        throw FileSystemError(EIO, "read", path);
    };
    const FileSystemError error = thrownBy<FileSystemError>([&] { run(destinations); });
    // The gate was waiting for a second download, which the photo track never sent; opening it
    // releases what the fake still holds.
    cloud_.openGate("files/download");
    EXPECT_EQ(error.code(), EIO);
    // The video asked for its first range and never for the one at 4 MiB, so the photo's failure
    // stopped it. The error shown is still the disk's EIO and not the cancellation of the other
    // track.
    EXPECT_EQ(rangesOf(videoFixtureID_), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(rangesOf(photoFixtureID_).empty());
    EXPECT_FALSE(fs::exists(runFolder(destinations.at(MediaTrack::video), MediaTrack::video) / "clip.wav"));
    EXPECT_EQ(storedReports(), 0);
    EXPECT_EQ(DestinationAccess::liveCount(), 0);
}

// The session of the fake cloud, with the photo's metadata read sent only once the video's
// has been answered: the video's failure always comes first.
class VideoMetadataAnsweredFirst final : public HttpSession {
public:
    // Both ways of sending go through inOrder, so the order holds whichever of them the client
    // uses for metadata. Requests to other endpoints pass straight through.
    HttpResult perform(const HttpRequest& request, const HttpTransferOptions& options) override {
        return inOrder(request, [&] { return HttpSession::perform(request, options); });
    }
    HttpResponse stream(const HttpRequest& request, HttpBodySink& sink, const HttpTransferOptions& options) override {
        return inOrder(request, [&] { return HttpSession::stream(request, sink, options); });
    }

private:
    // Runs send and returns its result, holding back the photo's metadata read until the video's
    // has finished. The caller's thread does the waiting, so the two reads must come from
    // different threads.
    template <class Send>
    std::invoke_result_t<Send> inOrder(const HttpRequest& request, Send&& send) {
        const std::string body = request.body.value_or("");
        const bool metadata = request.url.find("files/get_metadata") != std::string::npos;
        // The photo is recognised by file name and not by full path, so the test's path to a
        // missing file with the same name is held back too.
        if (metadata && body.find("IMG_0001.CR3") != std::string::npos) {
            // The wait releases the mutex while it sleeps, and the lock ends with this block,
            // before send. The video's request can therefore take the mutex to report its answer.
            std::unique_lock lock(mutex_);
            // Bounded only against a video read that never comes (then the test fails).
            videoAnswered_.wait_for(lock, std::chrono::seconds(60), [&] { return answered_; });
        }
        // A destructor is used so that the video's read counts as answered after send has
        // finished, whether it returned a response or threw. Without that, a failed read could
        // leave the photo waiting for the full 60 seconds.
        struct Mark {
            VideoMetadataAnsweredFirst& self;
            bool video;
            ~Mark() {
                if (!video) return;
                // The flag changes under the mutex the waiter checks it with, so the wake-up
                // cannot be lost between the check and the sleep.
                std::lock_guard lock(self.mutex_);
                self.answered_ = true;
                self.videoAnswered_.notify_all();
            }
        } mark{*this, metadata && body.find("clip.wav") != std::string::npos};
        return send();
    }

    std::mutex mutex_;
    std::condition_variable videoAnswered_;
    // Set once and never reset, so one session object orders a single run.
    bool answered_ = false;
};

// Both fixtures' metadata reads fail, the video's first: the photo's error is the one thrown.
TEST_F(LiveDualVolumeAcceptanceTest, BothMetadataReadsFailingThrowThePhotosError) {
    // The video's read reaches the fake first (the session holds the photo's back) and is
    // refused with 403; the photo's finds no file (409).
    cloud_.injectFault("files/get_metadata", Fault::forbidden(), 1);
    const DualVolumeDestinations destinations = twoVolumes();
    LiveDualVolumeParts withSession = parts();
    withSession.client.session = std::make_shared<VideoMetadataAnsweredFirst>();
    // The file name keeps its photo extension, so the path passes the track check and fails only
    // when the cloud is asked.
    const std::string missingPhoto = "/Shoots/2026-05-01 Свадьба/missing/IMG_0001.CR3";
    const DropboxAPIError error = thrownBy<DropboxAPIError>([&] {
        runLiveDualVolumeAcceptance(missingPhoto, kVideoPath, kLimit, kToken, destinations, true, withSession);
    });
    // The status tells the two failures apart: 409 is the photo's missing file, while 403 would
    // mean the video's earlier error had won.
    EXPECT_EQ(error.statusCode(), 409) << error.what();
    // Both reads were sent although the first to be answered had already failed; the choice
    // between the errors is made with both known.
    EXPECT_EQ(cloud_.requestCount("files/get_metadata"), 2u);
    EXPECT_EQ(cloud_.requestCount("files/download"), 0u);
    EXPECT_FALSE(fs::exists(profile().parent_path()));
}

// A run stopped by its caller, or a process killed, after each track's first range was
// written: started again with the same fixtures, each track resumes at its durable offset.
TEST_F(LiveDualVolumeAcceptanceTest, AnInterruptedRunResumesEachTrackAtItsDurableOffset) {
    const DualVolumeDestinations destinations = twoVolumes();
    // Both tracks' first ranges are written (held until both are in flight, so they are the
    // first two the fake sees); the resumed ranges then never answer.
    const auto untilBothResumed = [&](const std::function<bool()>& gone) {
        // Four downloads are two first ranges plus two resumed ones. A track asks for its second
        // range only after its first is written, so at four both have 4 MiB on disk. The gone
        // callback ends the wait early when the process being watched has exited.
        while (cloud_.requestCount("files/download") < 4 && !gone())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const std::vector<std::pair<std::string, std::function<void()>>> interruptions{
        {"stopped by the caller",
         [&] {
             std::stop_source quit;
             // The run blocks the test's thread, so the stop has to come from another one. The
             // jthread joins when it leaves scope, before quit is destroyed.
             std::jthread stopper([&] {
                 untilBothResumed([] { return false; });
                 quit.request_stop();
             });
             EXPECT_ANY_THROW(run(destinations, true, quit.get_token()));
         }},
        {"process killed",
         [&] {
             // The child cannot share this process's simulated volumes, so it gets what it needs
             // as arguments: server, profile and both paths, then three values for each track in
             // the order of kAllMediaTracks. It uses the same profile path, which lets the later
             // run here find its checkpoints.
             std::vector<std::string> argv{VANDREL_LIVE_DUAL_VOLUME_CHILD, cloud_.baseURL(), profile().string(),
                                           kPhotoPath, kVideoPath};
             for (const MediaTrack track : kAllMediaTracks) {
                 const DestinationIdentity& identity = destinations.at(track);
                 argv.insert(argv.end(), {identity.volumeUUID, identity.expectedMountPoint, identity.destinationPath});
             }
             ChildProcess child(argv, root_ / "child.log");
             bool ended = false;
             // A wait of zero milliseconds only polls. The assignment inside the callback records
             // an exit that came too early, which the next check reports together with the child's
             // log.
             untilBothResumed([&] { return ended = child.wait(std::chrono::milliseconds(0)).has_value(); });
             // A failed assertion leaves only this lambda; the checks after interrupt() still run.
             ASSERT_FALSE(ended) << readFile(root_ / "child.log");
             // The process gets no chance to clean up. Waiting for its end afterwards keeps it
             // from touching the files or the fake while the next run uses them.
             child.kill();
             (void)child.wait(std::chrono::seconds(30));
         }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        SCOPED_TRACE(name);
        // Each interruption must start from nothing. With the run folders or the profile of the
        // previous case still there, the first ranges would not both start at 0.
        for (const MediaTrack track : kAllMediaTracks) fs::remove_all(runFolder(destinations.at(track), track).parent_path());
        fs::remove_all(profile().parent_path());
        cloud_.clearLog();
        // The gate makes the two first ranges requests one and two, so the stall set next falls on
        // three and four. Without it one track could send two requests before the other's first,
        // and the stall could hit that first range.
        cloud_.holdUntilConcurrent("files/download", 2, std::chrono::seconds(60));
        cloud_.injectFault("files/download", Fault::stallAfter(0), 2, 2);
        interrupt();
        // The second offset was asked for but never answered, so 4 MiB is the durable position
        // each track has to resume from.
        EXPECT_EQ(rangesOf(photoFixtureID_), (std::vector<std::int64_t>{0, 4 * kMiB}));
        EXPECT_EQ(rangesOf(videoFixtureID_), (std::vector<std::int64_t>{0, 4 * kMiB}));
        EXPECT_EQ(storedReports(), 0);

        // The stall is removed and the log emptied, so the resumed run meets no fault and its
        // offsets are counted alone.
        cloud_.clearFaults();
        cloud_.clearLog();
        const DualVolumeAcceptanceReport report = run(destinations);
        EXPECT_EQ(report.result, "passed");
        // Resumed at 4 MiB; that range then forced the interruption at 8 MiB.
        EXPECT_EQ(rangesOf(photoFixtureID_), (std::vector<std::int64_t>{4 * kMiB, 8 * kMiB}));
        EXPECT_EQ(rangesOf(videoFixtureID_), (std::vector<std::int64_t>{4 * kMiB, 8 * kMiB}));
        // The report gives the resume after the run's own forced interruption and not the offset
        // the run started from, hence 8 MiB here against 4 MiB in an undisturbed run.
        EXPECT_EQ(report.photo.resumedFromOffset, 8 * kMiB);
        EXPECT_EQ(report.video.resumedFromOffset, 8 * kMiB);
    }
}

TEST_F(LiveDualVolumeAcceptanceTest, RefusalsComeBeforeAnythingIsWritten) {
    // One byte below the smallest size accepted, to pin the boundary exactly.
    cloud_.addGeneratedFile("/Shoots/small.CR3", 8 * kMiB - 1);
    // metadataReads tells how far a case gets: 0 means refused before the cloud is contacted, 2
    // means both fixtures were read first.
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<void()> check;  // the error expected (rethrown inside)
        std::size_t metadataReads;
    };
    // The returned check rethrows the current exception, so it may be called only inside a catch
    // block. An error of another type is not caught here and leaves the test as an unexpected
    // exception. The expected error is captured by copy because the check outlives this call.
    const auto expectDualError = [](DualVolumeAcceptanceError expected) {
        return [expected] {
            try {
                throw;
            } catch (const DualVolumeAcceptanceError& error) {
                EXPECT_EQ(error, expected) << error.what();
            }
        };
    };
    const DualVolumeDestinations both = twoVolumes();
    // The numbers sit on the boundaries: 512 MiB + 1 is one byte too much for the limit, and a
    // limit of 9 MiB still admits the 9 MiB photo while refusing the 10 MiB video. With no
    // destinations at all the error names the photo, so that track is checked first.
    const std::vector<Case> cases{
        {"unconfirmed", [&] { run(both, false); }, expectDualError(DualVolumeAcceptanceError::confirmationRequired()), 0},
        {"photo path with a video extension", [&] { run(both, true, {}, kLimit, kVideoPath, kVideoPath); },
         expectDualError(DualVolumeAcceptanceError::fixtureTrackMismatch(MediaTrack::photo)), 0},
        {"limit above 512 MiB", [&] { run(both, true, {}, 512 * kMiB + 1); },
         expectDualError(DualVolumeAcceptanceError::invalidFixtureLimit()), 0},
        {"photo below 8 MiB", [&] { run(both, true, {}, kLimit, "/Shoots/small.CR3"); },
         expectDualError(DualVolumeAcceptanceError::fixtureTooSmall(MediaTrack::photo, 8 * kMiB - 1)), 2},
        {"video above the limit", [&] { run(both, true, {}, 9 * kMiB); },
         expectDualError(DualVolumeAcceptanceError::fixtureTooLarge(MediaTrack::video, 10 * kMiB)), 2},
        {"no destination at all", [&] { run({}); },
         expectDualError(DualVolumeAcceptanceError::destinationMissing(MediaTrack::photo)), 2},
        {"no video destination", [&] { run({{MediaTrack::photo, both.at(MediaTrack::photo)}}); },
         expectDualError(DualVolumeAcceptanceError::destinationMissing(MediaTrack::video)), 2},
        {"a fixture missing in the cloud",
         [&] {
             // One of the two metadata reads is answered as a missing path; the case still expects
             // both to be counted.
             cloud_.injectFault("files/get_metadata", Fault::pathNotFound(), 1, 1);
             run(both);
         },
         [] {
             try {
                 throw;
             } catch (const DropboxAPIError& error) {
                 EXPECT_EQ(error.statusCode(), 409);
             }
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.clearLog();
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (...) {
            c.check();
        }
        EXPECT_EQ(cloud_.requestCount("files/get_metadata"), c.metadataReads);
        EXPECT_EQ(cloud_.requestCount("files/download"), 0u);
        EXPECT_FALSE(fs::exists(profile().parent_path()));
        // The destination folders themselves exist, made by twoVolumes; only the acceptance folder
        // inside them must be missing. This also keeps the cases independent, as they share one
        // set of disks.
        for (const MediaTrack track : kAllMediaTracks)
            EXPECT_FALSE(fs::exists(fs::path(both.at(track).destinationPath) / ".vandrel-acceptance"));
    }
}

TEST_F(LiveDualVolumeAcceptanceTest, PreflightReadsTheFolderAndWritesNothing) {
    const DestinationIdentity identity = testFolder("PHOTO", "Test photo");
    const fs::path folder = identity.destinationPath;
    const AcceptanceDestinationPreflight preflight = makeAcceptanceDestinationPreflight(MediaTrack::photo, identity, folder, volumes_);
    EXPECT_EQ(preflight.mediaTrack, MediaTrack::photo);
    EXPECT_EQ(preflight.destinationPath, identity.destinationPath);
    EXPECT_EQ(preflight.expectedMountPoint, (root_ / "media" / "PHOTO").string());
    EXPECT_EQ(preflight.volumeUUIDSHA256, acceptanceSHA256Hex(kPhotoUUID));
    EXPECT_EQ(preflight.filesystem, "ext4");
    EXPECT_TRUE(preflight.writable);
    // SetUp gave this volume no free-space figure, so only a positive value can be expected. The
    // exact comparison below needs setFreeBytes first.
    EXPECT_GT(preflight.freeBytes, 0);
    EXPECT_FALSE(preflight.fixtureWritePerformed);
    EXPECT_TRUE(fs::is_empty(folder));

    volumes_.setFreeBytes(kPhotoUUID, 12345);
    volumes_.setReadOnly(kPhotoUUID, true);
    const AcceptanceDestinationPreflight readOnly = makeAcceptanceDestinationPreflight(MediaTrack::photo, identity, folder, volumes_);
    // A read-only volume is reported in the result and not thrown as an error, unlike a wrong
    // volume.
    EXPECT_FALSE(readOnly.writable);
    EXPECT_EQ(readOnly.freeBytes, 12345);
    volumes_.setReadOnly(kPhotoUUID, false);

    // Another volume's UUID; the right volume mounted at another path.
    DestinationIdentity other = identity;
    // The folder still lies on the PHOTO volume, so only the UUID disagrees. The error names the
    // track passed in, here video, and not the one the folder was made for.
    other.volumeUUID = kVideoUUID;
    EXPECT_EQ(thrownBy<DualVolumeAcceptanceError>([&] {
                  makeAcceptanceDestinationPreflight(MediaTrack::video, other, folder, volumes_);
              }),
              DualVolumeAcceptanceError::wrongVolume(MediaTrack::video));
    volumes_.unplug(kPhotoUUID);
    // The volume returns with its UUID unchanged but at "PHOTO 1", while the identity still
    // expects "PHOTO": a matching UUID alone is not enough.
    volumes_.replug(kPhotoUUID, root_ / "media" / "PHOTO 1");
    // The folder is created at the new mount so that the refusal comes from the mount point and
    // not from a missing path.
    fs::create_directories(root_ / "media" / "PHOTO 1" / "Test photo");
    EXPECT_EQ(thrownBy<DualVolumeAcceptanceError>([&] {
                  makeAcceptanceDestinationPreflight(MediaTrack::photo, identity, root_ / "media" / "PHOTO 1" / "Test photo",
                                                     volumes_);
              }),
              DualVolumeAcceptanceError::wrongVolume(MediaTrack::photo));
}

}  // namespace
}  // namespace vandrel::test
