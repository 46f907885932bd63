/*
 * Checks that the cache settles a volume's storage medium once per UUID, keeps that first answer
 * whatever becomes of the disk, and records one storage_medium_detected event for it. The first
 * test lets the cache write its events on its own threads and reads them after the cache is gone.
 * The second passes in its own task runner, which decides when the event write runs, so the store
 * can be dropped in between.
 */
#include "engine/StorageMediumCache.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace vandrel {
namespace {

class StorageMediumCacheTest : public test::EngineTest {
protected:
    DestinationIdentity identity(const std::string& uuid, const std::string& mountPoint) {
        DestinationIdentity id;
        id.volumeUUID = uuid;
        id.expectedMountPoint = mountPoint;
        return id;
    }
};

TEST_F(StorageMediumCacheTest, DetectsOncePerVolumeAndReportsTheFirstAnswer) {
    volumes_.add({"UUID-S", media_ / "Fast", "", "ext4", false, std::nullopt, {{"Product Name", "Portable SSD T7"}}});
    volumes_.add({"UUID-R", media_ / "Slow", "", "ext4", false, std::nullopt, {{"Medium Type", "Rotational"}}});
    {
        StorageMediumCache cache(store_, volumes_);
        EXPECT_EQ(cache.detectStorageMedium(identity("UUID-S", (media_ / "Fast").string())), StorageMedium::solidState);
        EXPECT_EQ(cache.detectStorageMedium(identity("UUID-R", (media_ / "Slow").string())), StorageMedium::rotational);
        // Another mount point later, or another answer of the disk: the first answer stays.
        volumes_.unplug("UUID-S");
        // UUID-S is unplugged and nothing is mounted at /elsewhere, so a fresh look would give
        // unknown, as for UUID-X below. solidState shows that the UUID alone is the key.
        EXPECT_EQ(cache.detectStorageMedium(identity("UUID-S", "/elsewhere")), StorageMedium::solidState);
        // Nothing mounted at the expected place: unknown, cached and reported too.
        EXPECT_EQ(cache.detectStorageMedium(identity("UUID-X", (media_ / "Nowhere").string())), StorageMedium::unknown);
        EXPECT_EQ(cache.volumeMedium(), (std::map<std::string, StorageMedium>{{"UUID-R", StorageMedium::rotational},
                                                                               {"UUID-S", StorageMedium::solidState},
                                                                               {"UUID-X", StorageMedium::unknown}}));
    }  // the event threads end with the cache
    auto written = events();
    // The events come from separate threads, so their order is not fixed. Four calls leave three
    // events, as the repeated UUID-S call adds none.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{
                           {"storage_medium_detected", "volume=UUID-R medium=rotational lanes=2"},
                           {"storage_medium_detected", "volume=UUID-S medium=solidState lanes=4"},
                           {"storage_medium_detected", "volume=UUID-X medium=unknown lanes=2"},
                       }));
}

TEST_F(StorageMediumCacheTest, AnEventWhoseStoreIsGoneIsDropped) {
    std::vector<std::function<void()>> pending;
    // The runner keeps the task instead of running it, so the detection returns before its event
    // is written.
    StorageMediumCache cache(store_, volumes_, [&](std::function<void()> task) { pending.push_back(std::move(task)); });
    EXPECT_EQ(cache.detectStorageMedium(identity("UUID-X", "/nowhere")), StorageMedium::unknown);
    ASSERT_EQ(pending.size(), 1u);
    store_.reset();
    pending.front()();  // nothing to write to, nothing fails
    EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace vandrel
