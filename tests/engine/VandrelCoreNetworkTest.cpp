// The network monitor's reports and the automatic resume of armed tracks, with a monitor the
// test drives; the two auto-resume switches and their rows.
#include <gtest/gtest.h>

#include <condition_variable>

#include "EngineTestSupport.h"

namespace vandrel::test {
namespace {

using Status = platform::NetworkPathStatus;

// What the engine's resume tasks did, in the order each task did it.
class StepLog {
public:
    // Called from the engine's tasks, which may run at the same time, hence the lock.
    void add(std::string step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        changed_.notify_all();
    }
    // Waits until `count` steps were recorded (at most 10 s) and returns them sorted (tasks
    // of different tracks run side by side).
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting, so steps recorded earlier count. After a
        // timeout the steps so far are returned and the caller's comparison fails instead of
        // hanging. More than `count` steps can come back too.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return steps_.size() >= count; });
        // Sorts a copy, so the log keeps the order in which steps arrived.
        auto sorted = steps_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    // Does not wait. The number is final once the core has been destroyed, because that joins its
    // tasks.
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return steps_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> steps_;
};

// The engine's requeue, queue run and catalog sync are replaced by hooks that only write to the
// log, so the tests see which tracks are resumed without any real work.
class VandrelCoreNetworkTest : public VandrelCoreTest {
protected:
    std::unique_ptr<VandrelCore> makeRecordingCore() {
        VandrelCoreParts p = parts();
        p.requeueInterruptedJobs = [this](VandrelCore&, MediaTrack track) {
            // Logged before the throw, so a failing requeue still leaves its step in the log.
            log_.add(std::string(rawValue(track)) + " requeue");
            if (failRequeue_) throw std::runtime_error("requeue failed");
        };
        p.runQueue = [this](VandrelCore&, MediaTrack track, bool continuous) {
            log_.add(std::string(rawValue(track)) + " run continuous=" + (continuous ? "1" : "0"));
        };
        p.catalogSync = [this](VandrelCore&) { log_.add("catalog"); };
        return std::make_unique<VandrelCore>(std::move(p));
    }
    // Writes both rows through a connection of its own. The parameters are not in argument order:
    // ?1 is the photo track's continuous flag, ?2 and ?3 arm photo and video. Video is never
    // continuous here, and neither track is paused.
    void armTracks(bool photo, bool video, bool photoContinuous) {
        RawConnection db(databaseFile());
        Statement s(db.handle(),
                    "INSERT OR REPLACE INTO track_settings(media_track,continuous_enabled,auto_resume_enabled,paused,"
                    "updated_at) VALUES('photo',?1,?2,0,datetime('now')),('video',0,?3,0,datetime('now'))");
        s.bindBool(1, photoContinuous).bindBool(2, photo).bindBool(3, video);
        s.run();
    }

    StepLog log_;
    bool failRequeue_ = false;
};

TEST_F(VandrelCoreNetworkTest, TheFirstReportResumesArmedTracksOnceAndRepeatsDoNothing) {
    armTracks(true, true, true);
    auto core = makeRecordingCore();
    core->startUp();
    // One catalog sync plus two steps for each armed track makes five, listed in sorted order as
    // waitFor returns them.
    const std::vector<std::string> once{"catalog",           "photo requeue", "photo run continuous=1",
                                        "video requeue",     "video run continuous=0"};
    EXPECT_EQ(log_.waitFor(5), once);
    EXPECT_TRUE(core->networkAvailable());

    monitor_->report(Status::satisfied);  // an interface change while connected
    core.reset();                        // joins every task the engine started
    EXPECT_EQ(log_.size(), 5u);
}

TEST_F(VandrelCoreNetworkTest, TheNetworkComingBackResumesAgain) {
    armTracks(false, true, false);
    auto core = makeRecordingCore();
    core->startUp();
    // Waits for the first resume to finish logging before the network goes away, so the later
    // three steps belong to the second one.
    EXPECT_EQ(log_.waitFor(3).size(), 3u);
    monitor_->report(Status::unsatisfied);
    EXPECT_FALSE(core->networkAvailable());
    // A path that still requires a connection counts as no network, just like an unsatisfied one.
    monitor_->report(Status::requiresConnection);
    EXPECT_FALSE(core->networkAvailable());
    monitor_->report(Status::satisfied);
    EXPECT_TRUE(core->networkAvailable());
    // The count runs on from the first resume: three steps then and three now, so each appears
    // twice.
    EXPECT_EQ(log_.waitFor(6), (std::vector<std::string>{"catalog", "catalog", "video requeue", "video requeue",
                                                         "video run continuous=0", "video run continuous=0"}));
}

TEST_F(VandrelCoreNetworkTest, WithoutANetworkAtStartNothingResumesUntilItComes) {
    armTracks(true, false, false);
    // Replaced before the core is built, so that the core gets the monitor that starts without a
    // network.
    monitor_ = std::make_shared<FakeNetworkPathMonitor>(Status::unsatisfied);
    auto core = makeRecordingCore();
    core->startUp();
    EXPECT_FALSE(core->networkAvailable());
    EXPECT_EQ(log_.size(), 0u);
    monitor_->report(Status::satisfied);
    EXPECT_EQ(log_.waitFor(3), (std::vector<std::string>{"catalog", "photo requeue", "photo run continuous=0"}));
}

// No track is armed, since armTracks is not called. The catalog sync does not depend on arming and
// is the single step, also after the core has joined its tasks.
TEST_F(VandrelCoreNetworkTest, UnarmedTracksGetNoResumeButTheCatalogRuns) {
    auto core = makeRecordingCore();
    core->startUp();
    EXPECT_EQ(log_.waitFor(1), std::vector<std::string>{"catalog"});
    core.reset();
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(VandrelCoreNetworkTest, AFailingRequeueDoesNotStopTheRunOfTheTrack) {
    armTracks(false, true, false);
    failRequeue_ = true;
    auto core = makeRecordingCore();
    core->startUp();
    // The exception from the requeue stays inside the resume task, which goes on to the run.
    EXPECT_EQ(log_.waitFor(3), (std::vector<std::string>{"catalog", "video requeue", "video run continuous=0"}));
}

TEST_F(VandrelCoreNetworkTest, StartingTheMonitorTwiceStartsItOnce) {
    auto core = makeRecordingCore();
    core->startNetworkMonitor();
    core->startNetworkMonitor();
    EXPECT_EQ(monitor_->starts(), 1);
    core.reset();
    // The test shares ownership of the monitor, so it can still ask it after the core is gone.
    EXPECT_TRUE(monitor_->cancelled());
}

TEST_F(VandrelCoreNetworkTest, TheGlobalSwitchIsTheVideoTracksAndArmingVideoSetsIt) {
    auto core = makeCore();
    core->store().saveTrackSettings(MediaTrack::video, true, false, true);  // continuous on, paused

    // Changes just the video track's auto-resume flag: its continuous and paused flags, both set
    // above, keep their 1, and photo stays unarmed.
    core->setAutoResume(true);
    EXPECT_TRUE(core->autoResume());
    EXPECT_TRUE(core->trackAutoResume(MediaTrack::video));
    EXPECT_FALSE(core->trackAutoResume(MediaTrack::photo));
    EXPECT_EQ(rows("SELECT media_track, continuous_enabled, auto_resume_enabled, paused FROM track_settings "
                   "ORDER BY media_track"),
              (Rows{row({"photo", "0", "0", "0"}), row({"video", "1", "1", "1"})}));
    EXPECT_TRUE(core->store().loadAutoResumeEnabled());

    // Arming photo leaves the video row as it was.
    core->setTrackAutoResume(true, MediaTrack::photo);
    EXPECT_TRUE(core->trackAutoResume(MediaTrack::photo));
    EXPECT_EQ(rows("SELECT media_track, continuous_enabled, auto_resume_enabled, paused FROM track_settings "
                   "ORDER BY media_track"),
              (Rows{row({"photo", "0", "1", "0"}), row({"video", "1", "1", "1"})}));

    // Disarming video turns the global switch off as well, although photo is still armed: the
    // switch mirrors the video track and is not a sum of both.
    core->setTrackAutoResume(false, MediaTrack::video);
    EXPECT_FALSE(core->autoResume());
    EXPECT_FALSE(core->store().loadAutoResumeEnabled());
    EXPECT_TRUE(core->trackAutoResume(MediaTrack::photo));
}

}  // namespace
}  // namespace vandrel::test
