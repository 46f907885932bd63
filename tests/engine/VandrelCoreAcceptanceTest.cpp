// The physical acceptance steps across two engines on one database (a restart between the
// steps) on simulated volumes: the detach recorded only once the archive disk is gone, the
// completion only on the same disk.
#include <gtest/gtest.h>

#include <fstream>

#include "EngineTestSupport.h"
#include "destinations/DestinationCoordinator.h"
#include "support/TempDir.h"

namespace vandrel::test {
namespace {

namespace fs = std::filesystem;

class VandrelCoreAcceptanceTest : public VandrelCoreTest {
protected:
    void SetUp() override {
        VandrelCoreTest::SetUp();
        volumes_.add({"ARCHIVE", media_ / "ARCHIVE", "", "ext4", false, std::nullopt, {}});
        volumes_.add({"SPARE", media_ / "SPARE", "", "ext4", false, std::nullopt, {}});
        fs::create_directories(media_ / "ARCHIVE" / "RAW VIDEO");
        DestinationIdentity identity =
            DestinationCoordinator(volumes_).makeIdentity(media_ / "ARCHIVE" / "RAW VIDEO", false).identity;
        identity.safetyReserveBytes = 0;
        store_->saveDestinationProfile(DestinationProfile::makeDefault(MediaTrack::video, identity));
    }
    static std::string failureOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(VandrelCoreAcceptanceTest, TheStepsSurviveARestartAndAcceptOnlyTheSameDisk) {
    auto first = makeCore();
    // Nothing to complete or detach before a preparation.
    EXPECT_EQ(first->completePhysicalAcceptance().phase, PhysicalAcceptancePhase::notStarted);
    const PhysicalAcceptanceStatus prepared = first->preparePhysicalAcceptance();
    EXPECT_EQ(prepared.phase, PhysicalAcceptancePhase::readyToDetach);
    EXPECT_EQ(fs::file_size(prepared.partialPath), 1'048'576u);
    // Completing before any detach changes nothing.
    EXPECT_EQ(first->completePhysicalAcceptance(), prepared);

    // Another disk leaves: the archive disk is still there.
    volumes_.unplug("SPARE");
    EXPECT_EQ(first->markPhysicalAcceptanceDetached().phase, PhysicalAcceptancePhase::readyToDetach);
    volumes_.unplug("ARCHIVE");  // its mount folder stays behind, empty
    ASSERT_TRUE(fs::exists(media_ / "ARCHIVE"));
    EXPECT_EQ(first->markPhysicalAcceptanceDetached().phase, PhysicalAcceptancePhase::waitingForDisk);
    first.reset();

    // The next launch: another disk at the archive disk's place is refused.
    auto second = makeCore();
    volumes_.replug("SPARE", media_ / "ARCHIVE");
    EXPECT_NE(failureOf([&] { second->completePhysicalAcceptance(); }), "");
    EXPECT_EQ(store_->loadPhysicalAcceptanceStatus().phase, PhysicalAcceptancePhase::waitingForDisk);
    volumes_.unplug("SPARE");
    volumes_.replug("ARCHIVE");
    const PhysicalAcceptanceStatus passed = second->completePhysicalAcceptance();
    EXPECT_EQ(passed.phase, PhysicalAcceptancePhase::passed);
    EXPECT_EQ(store_->loadPhysicalAcceptanceStatus(), passed);
    EXPECT_EQ(fs::file_size(passed.finalPath), 2'097'152u);
    EXPECT_FALSE(fs::exists(passed.partialPath));
}

TEST_F(VandrelCoreAcceptanceTest, ADiskBackAtAnotherMountPointPassesThere) {
    auto core = makeCore();
    const std::string uuid = store_->loadDestinationProfile(MediaTrack::video)->identity->volumeUUID;
    core->preparePhysicalAcceptance();
    volumes_.unplug("ARCHIVE");
    EXPECT_EQ(core->markPhysicalAcceptanceDetached().phase, PhysicalAcceptancePhase::waitingForDisk);
    // The old mount folder is busy: the disk comes back beside it and is followed there.
    const fs::path elsewhere = media_ / "ARCHIVE1";
    volumes_.replug("ARCHIVE", elsewhere);
    EXPECT_TRUE(core->followArchiveVolumePath(uuid, elsewhere.string()));

    const PhysicalAcceptanceStatus passed = core->completePhysicalAcceptance();
    EXPECT_EQ(passed.phase, PhysicalAcceptancePhase::passed);
    EXPECT_EQ(passed.expectedMountPoint, elsewhere.string());
    EXPECT_EQ(passed.destinationPath, (elsewhere / "RAW VIDEO").string());
    EXPECT_EQ(fs::path(passed.finalPath).parent_path().parent_path(), elsewhere / "RAW VIDEO");
    EXPECT_EQ(fs::file_size(passed.finalPath), 2'097'152u);
    EXPECT_EQ(store_->loadPhysicalAcceptanceStatus(), passed);
}

TEST_F(VandrelCoreAcceptanceTest, AMissingProbeIsRefusedWithTheCheckpointText) {
    auto core = makeCore();
    const PhysicalAcceptanceStatus prepared = core->preparePhysicalAcceptance();
    volumes_.unplug("ARCHIVE");
    core->markPhysicalAcceptanceDetached();
    volumes_.replug("ARCHIVE");
    fs::remove(prepared.partialPath);
    const std::string refusal = "Файл .partial или durable checkpoint отсутствует. Продолжение заблокировано.";
    EXPECT_EQ(failureOf([&] { core->completePhysicalAcceptance(); }), refusal);
    // The refusal is final: stored failed with its text, so neither a later mount nor the next
    // start-up tries the same probe again, and a new preparation is offered.
    const PhysicalAcceptanceStatus failed = store_->loadPhysicalAcceptanceStatus();
    EXPECT_EQ(failed.phase, PhysicalAcceptancePhase::failed);
    EXPECT_EQ(failed.message, refusal);
    EXPECT_EQ(core->completePhysicalAcceptance(), failed);
    EXPECT_EQ(core->preparePhysicalAcceptance().phase, PhysicalAcceptancePhase::readyToDetach);
}

TEST_F(VandrelCoreAcceptanceTest, AHashMismatchEndsTheCheckFailedInsteadOfFailingEveryLaterMount) {
    auto core = makeCore();
    const PhysicalAcceptanceStatus prepared = core->preparePhysicalAcceptance();
    volumes_.unplug("ARCHIVE");
    core->markPhysicalAcceptanceDetached();
    volumes_.replug("ARCHIVE");
    {  // same length, other bytes
        std::ofstream out(prepared.partialPath, std::ios::binary | std::ios::trunc);
        out << std::string(1'048'576, 'Z');
    }
    EXPECT_EQ(failureOf([&] { core->completePhysicalAcceptance(); }),
              "Содержимое .partial не совпало с durable checkpoint.");
    EXPECT_EQ(store_->loadPhysicalAcceptanceStatus().phase, PhysicalAcceptancePhase::failed);
    EXPECT_EQ(failureOf([&] { core->completePhysicalAcceptance(); }), "");
}

TEST_F(VandrelCoreAcceptanceTest, WithoutADestinationNothingIsPrepared) {
    RawConnection db(databaseFile());
    db.exec("DELETE FROM destination_profiles; DELETE FROM destinations;");
    auto core = makeCore();
    EXPECT_EQ(failureOf([&] { core->preparePhysicalAcceptance(); }),
              "Целевой внешний диск отключён, заменён другим или недоступен для записи.");
    EXPECT_EQ(store_->loadPhysicalAcceptanceStatus().phase, PhysicalAcceptancePhase::notStarted);
}

}  // namespace
}  // namespace vandrel::test
