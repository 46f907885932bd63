// The doubles of the dual-volume acceptance and the worker tasks over them.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "FolderVolumeFactory.h"
#include "acceptance/DualVolumeDoubles.h"
#include "acceptance/DualVolumeWorkers.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

// Each case uses a fresh signal and a single track. An offset is kept only if it is at least 1 and
// above the one already kept.
TEST(SimulatedAcceptanceSignalTest, StoresOnlyGrowingOffsetsOfAtLeastOne) {
    struct Case {
        std::vector<std::int64_t> recorded;
        std::optional<std::int64_t> stored;
    };
    // In the last case 1 is stored, 3 replaces it and 2 is dropped for being lower. In the third,
    // the 0 is ignored and doesn't stop the later 5.
    const std::vector<Case> cases{
        {{1'048'576}, 1'048'576},
        {{0}, std::nullopt},
        {{0, 5}, 5},
        {{2'097'152, 1'048'576}, 2'097'152},
        {{1, 3, 2}, 3},
    };
    for (const Case& c : cases) {
        SimulatedAcceptanceSignal signal;
        for (const std::int64_t offset : c.recorded) signal.recordCheckpoint(MediaTrack::video, offset);
        signal.recordWorkerEnded(MediaTrack::video);  // so an empty track answers at once
        EXPECT_EQ(signal.waitForCheckpoint(MediaTrack::video), c.stored);
    }
}

TEST(SimulatedAcceptanceSignalTest, WaitersWakeWithTheFirstCheckpointOrTheWorkersEnd) {
    SimulatedAcceptanceSignal signal;
    signal.recordCheckpoint(MediaTrack::photo, 7);  // another track wakes nobody here
    // The threads may begin to wait before or after the offsets are recorded. Both orders give the
    // same answer, because a stored offset is returned to late callers too.
    auto first = std::async(std::launch::async, [&] { return signal.waitForCheckpoint(MediaTrack::video); });
    auto second = std::async(std::launch::async, [&] { return signal.waitForCheckpoint(MediaTrack::video); });
    // A zero must not wake the waiters: if it did, they could return without the 1 MiB recorded
    // next.
    signal.recordCheckpoint(MediaTrack::video, 0);
    signal.recordCheckpoint(MediaTrack::video, 1'048'576);
    EXPECT_EQ(first.get(), 1'048'576);
    EXPECT_EQ(second.get(), 1'048'576);

    // Photo already holds 7 from the start of the test, so this wait needs neither a new
    // checkpoint nor the end of the worker.
    auto ended = std::async(std::launch::async, [&] { return signal.waitForCheckpoint(MediaTrack::photo); });
    EXPECT_EQ(ended.get(), 7);
    SimulatedAcceptanceSignal fresh;
    auto orphan = std::async(std::launch::async, [&] { return fresh.waitForCheckpoint(MediaTrack::video); });
    // With no checkpoint stored, the end of the worker is what frees the waiter, and the answer is
    // empty. Only video ends here; photo on the same signal stays open for the cancellation below.
    fresh.recordWorkerEnded(MediaTrack::video);
    EXPECT_EQ(orphan.get(), std::nullopt);

    std::stop_source stop;
    auto cancelled = std::async(std::launch::async, [&] { return fresh.waitForCheckpoint(MediaTrack::photo, stop.get_token()); });
    // The stop may come before or during the wait, and CancelledError is expected in both cases.
    stop.request_stop();
    EXPECT_THROW(cancelled.get(), CancelledError);
}

TEST(SimulatedConcurrencyProbeTest, CountsTheHighestOverlapAndNeverGoesBelowZero) {
    SimulatedConcurrencyProbe probe;
    // A leave without an enter must stay at 0. Were the count to drop to -1, the two enters below
    // would only bring it to 1 and the maximum would come out as 1 instead of 2.
    probe.leave();
    EXPECT_EQ(probe.active(), 0);
    probe.enter();
    probe.enter();
    probe.leave();
    probe.enter();
    probe.leave();
    probe.leave();
    EXPECT_EQ(probe.active(), 0);
    EXPECT_EQ(probe.maximum(), 2);
}

// A probe with a company of two holds the first worker inside until the second comes in,
// however late; it gives up at its bound and ends at a stop; a plain probe never holds.
TEST(SimulatedConcurrencyProbeTest, AWorkerInsideWaitsForItsCompany) {
    // Ten minutes is far longer than the test should take, so the worker goes on because company
    // came and not because the bound ran out.
    SimulatedConcurrencyProbe meeting(2, std::chrono::minutes(10));
    auto first = std::async(std::launch::async, [&] {
        meeting.enter();
        meeting.awaitCompany();
        // The maximum is read on the worker's own thread: a 2 proves that it didn't go on before
        // the second entry.
        return meeting.maximum();  // what the worker saw when it went on
    });
    while (meeting.active() == 0) std::this_thread::yield();
    meeting.enter();
    EXPECT_EQ(first.get(), 2);

    // A bound of zero gives up at once. It returns normally, without an error, and the maximum
    // stays at 1.
    SimulatedConcurrencyProbe alone(2, std::chrono::milliseconds(0));
    alone.enter();
    alone.awaitCompany();
    EXPECT_EQ(alone.maximum(), 1);

    SimulatedConcurrencyProbe stopped(2, std::chrono::minutes(10));
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] {
        stopped.enter();
        stopped.awaitCompany(stop.get_token());
    });
    while (stopped.active() == 0) std::this_thread::yield();
    stop.request_stop();
    EXPECT_THROW(waiting.get(), CancelledError);

    // Without arguments the probe asks for no company, so a lone worker passes straight through.
    SimulatedConcurrencyProbe plain;
    plain.enter();
    plain.awaitCompany();
    EXPECT_EQ(plain.maximum(), 1);
}

// A real store in a temporary directory lies under the doubles. store_ is initialised from dir_,
// so dir_ has to stay declared first.
class DoublesOnStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store_.migrate(); }

    // The size follows the content, so ranges can be checked against it. The hash is a fixed
    // filler that isn't computed from the bytes.
    static RemoteFileIdentity fixture(const Bytes& content) {
        return {"id:f", "r7", static_cast<std::int64_t>(content.size()), std::string(64, 'a'), "/A/f.CR3", std::nullopt};
    }

    TempDir dir_;
    DualVolumeAcceptanceProfileStore store_{dir_.path() / "profile.sqlite3"};
};

TEST_F(DoublesOnStoreTest, JournalTellsTheSignalOnlyOfQueuedCheckpointsAboveZero) {
    struct Case {
        TransferState state;
        std::int64_t offset;
        bool signalled;
        std::int64_t durable;
    };
    // Verifying moves the durable offset but sends no signal, whereas downloading does neither. So
    // the signal can't be derived from the stored offset alone.
    const std::vector<Case> cases{
        {TransferState::queued, 1'048'576, true, 1'048'576},
        {TransferState::queued, 0, false, 0},
        {TransferState::downloading, 1'048'576, false, 0},
        {TransferState::verifying, 1'048'576, false, 1'048'576},
    };
    const RemoteFileIdentity file = fixture(Bytes(4));
    for (const Case& c : cases) {
        // The cases share one row. Without the reset, the 1 MiB of the first case would still be
        // stored when the second expects 0.
        store_.resetCheckpoint(file.id, "/p");
        SimulatedAcceptanceSignal signal;
        // The worker is ended before anything is recorded, so a case without a signal answers with
        // nothing instead of waiting forever. A checkpoint recorded after the end is still
        // returned, as the first case needs.
        signal.recordWorkerEnded(MediaTrack::video);
        DualVolumeAcceptanceJournal journal(store_, MediaTrack::video, &signal);
        journal.recordChunk(file, "/p", 0, c.offset, 1'048'576, c.state, 0, std::nullopt);
        EXPECT_EQ(signal.waitForCheckpoint(MediaTrack::video).has_value(), c.signalled);
        EXPECT_EQ(journal.durableOffset(file.id, "/p"), c.durable);
    }
    // Without a signal the journal writes exactly like the store.
    DualVolumeAcceptanceJournal silent(store_, MediaTrack::photo);
    silent.recordChunk(file, "/q", 0, 9, 9, TransferState::queued, 0, std::nullopt);
    EXPECT_EQ(store_.durableOffset(file.id, "/q"), 9);
    EXPECT_EQ(silent.checkpointIdentity(file.id, "/q")->rev, "r7");
}

TEST_F(DoublesOnStoreTest, TransportServesWholeRangesOfItsOwnFixtureOnly) {
    auto content = std::make_shared<const Bytes>(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    const RemoteFileIdentity file = fixture(*content);
    SimulatedConcurrencyProbe probe;
    auto clock = std::make_shared<ManualClock>();
    SimulatedRangeTransport transport(content, file, probe, clock);

    RemoteFileIdentity otherPath = file;
    otherPath.path = "/A/g.CR3";
    struct Case {
        RemoteFileIdentity asked;
        std::int64_t offset;
        std::int64_t length;
        bool served;
    };
    // The content has 8 bytes: offset 5 with length 3 ends exactly at 8 and is served, length 4
    // would end at 9 and is refused whole instead of being shortened. The last case has the right
    // id and revision but another path, and that is enough for a refusal.
    const std::vector<Case> cases{
        {file, 0, 8, true},  {file, 5, 3, true},       {file, 5, 4, false},
        {file, -1, 2, false}, {otherPath, 0, 1, false},
    };
    for (const Case& c : cases) {
        if (!c.served) {
            EXPECT_THROW(transport.fetchRange(c.asked, c.offset, c.length, CancelToken()), TransferEngineError);
            continue;
        }
        // Starting from -1 makes a progress callback that never came visible.
        std::int64_t reported = -1;
        const RangePayload payload = transport.fetchRange(
            c.asked, c.offset, c.length, [&](std::int64_t bytes) { reported = bytes; }, CancelToken());
        EXPECT_EQ(payload.data, Bytes(content->begin() + c.offset, content->begin() + c.offset + c.length));
        // The etag is the revision inside double quotes.
        EXPECT_EQ(payload.etag, "\"r7\"");
        EXPECT_EQ(payload.identity, file);
        EXPECT_EQ(reported, c.length);
    }
    // Refused requests count as fetches too: two served and three refused make five. The same goes
    // for the clock's sleeps below.
    EXPECT_EQ(transport.fetchCount(), 5);
    EXPECT_EQ(probe.active(), 0);  // left on every way out
    EXPECT_EQ(probe.maximum(), 1);
    EXPECT_EQ(clock->sleepCount(), 5);

    std::stop_source stop;
    // The stop is requested before the call, so this covers a token that is already cancelled; the
    // probe must still end empty.
    stop.request_stop();
    EXPECT_THROW(transport.fetchRange(file, 0, 1, CancelToken(stop.get_token())), CancelledError);
    EXPECT_EQ(probe.active(), 0);
}

// A held transport serves ranges below the held offset at once; one at or beyond it
// waits outside the probe until the release, or ends with CancelledError when cancelled.
TEST_F(DoublesOnStoreTest, AHeldTransportServesFromItsOffsetOnlyOnceReleased) {
    auto content = std::make_shared<const Bytes>(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    const RemoteFileIdentity file = fixture(*content);
    SimulatedConcurrencyProbe probe;
    SimulatedRangeTransport transport(content, file, probe, std::make_shared<ManualClock>());
    transport.holdFrom(4);
    // The offset of the request decides, so a range from 0 that ends right at the held offset
    // passes.
    EXPECT_EQ(transport.fetchRange(file, 0, 4, CancelToken()).data, Bytes({1, 2, 3, 4}));

    auto held = std::async(std::launch::async, [&] { return transport.fetchRange(file, 4, 4, CancelToken()); });
    while (transport.fetchCount() < 2) std::this_thread::yield();
    // The loop above shows that the fetch is counted before it is held. The short wait then checks
    // that it really stays held, and the probe must not count it meanwhile.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(probe.active(), 0);
    transport.release();
    EXPECT_EQ(held.get().data, Bytes({5, 6, 7, 8}));

    // A released transport can be held again. From offset 0 every valid range waits, so the third
    // fetch can end only through the stop.
    transport.holdFrom(0);
    std::stop_source stop;
    auto cancelled = std::async(std::launch::async, [&] { transport.fetchRange(file, 0, 1, CancelToken(stop.get_token())); });
    while (transport.fetchCount() < 3) std::this_thread::yield();
    stop.request_stop();
    EXPECT_THROW(cancelled.get(), CancelledError);
    EXPECT_EQ(probe.active(), 0);
}

TEST(DualVolumeWorkersTest, DestinationCheckFollowsTheMountedVolume) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    FolderVolumeFactory factory;
    const SimulatedSparseVolume volume = *factory.create("VDR-Photo-Test", root, 96);
    EXPECT_NO_THROW(checkSimulatedVolume(factory.volumes(), volume, MediaTrack::photo));
    // Only the UUID differs while the path stays valid, so a matching folder alone isn't enough to
    // pass.
    SimulatedSparseVolume other = volume;
    other.volumeUUID = "OTHER";
    EXPECT_THROW(checkSimulatedVolume(factory.volumes(), other, MediaTrack::photo), DualVolumeAcceptanceError);
    factory.detach(volume);
    try {
        // The volume was made for photo but is checked as video: the error has to name the track
        // passed in, not one taken from the volume's name.
        checkSimulatedVolume(factory.volumes(), volume, MediaTrack::video);
        ADD_FAILURE() << "a detached volume passed";
    } catch (const DualVolumeAcceptanceError& error) {
        EXPECT_EQ(error, DualVolumeAcceptanceError::wrongVolume(MediaTrack::video));
    }
}

TEST(DualVolumeWorkersTest, ProbeWorkersOverlapOnlyOnDistinctVolumes) {
    struct Case {
        const char* secondUUID;
        int maximum;
    };
    // With the same UUID the gate lets one worker in after the other, so the maximum is 1. With
    // different UUIDs both are inside together and it is 2.
    for (const Case& c : {Case{"A", 1}, Case{"B", 2}}) {
        TrackWorkerGate gate;
        SimulatedConcurrencyProbe probe;
        // Blocking sleeps: both holders stay inside until the clock moves.
        auto clock = std::make_shared<ManualClock>();
        clock->setBlockingSleeps(true);
        const SimulatedSparseVolume first{"", "", "A"};
        const SimulatedSparseVolume second{"", "", c.secondUUID};
        std::thread photo([&] { runSerializationProbeWorker(gate, probe, first, MediaTrack::photo, *clock); });
        std::thread video([&] { runSerializationProbeWorker(gate, probe, second, MediaTrack::video, *clock); });
        // Wait until one is inside the probe and the other inside too or queued at the gate.
        while (probe.active() + static_cast<int>(gate.state().waiters) < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Sleeps no longer block from here on. That frees the worker inside, and with a shared
        // UUID also the one that enters only after it.
        clock->setBlockingSleeps(false);
        photo.join();
        video.join();
        EXPECT_EQ(probe.maximum(), c.maximum) << c.secondUUID;
        // An equal default state means that both workers gave the gate back and nobody is left
        // queued.
        EXPECT_EQ(gate.state(), TrackWorkerGate::State{});
    }
}

}  // namespace
}  // namespace vandrel::test
