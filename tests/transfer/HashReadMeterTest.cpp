// The hash read meter on its own, with a manual clock.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "transfer/ContentHasher.h"
#include "transfer/TransferTestSupport.h"

namespace vandrel {
namespace {

// A long hash records a sample per block for as long as it runs; only the window's samples
// may stay, or a day of hashing would hold millions of them.
TEST(HashReadMeterSamples, StayBoundedByTheWindow) {
    auto clock = std::make_shared<ManualClock>();
    HashReadMeter meter(clock);
    for (int i = 0; i < 4000; ++i) {  // one block every 0.25 s for 1000 s
        meter.record(4);
        clock->advance(std::chrono::milliseconds(250));
        ASSERT_LE(meter.sampleCount(), 81u) << "after " << i + 1 << " records";
    }
    const HashReadMeterSnapshot snapshot = meter.snapshot();
    EXPECT_EQ(snapshot.total, 16'000);
    ASSERT_TRUE(snapshot.bytesPerSecond);
    EXPECT_DOUBLE_EQ(*snapshot.bytesPerSecond, 16.0);

    // Quiet for longer than the window: the next record leaves itself alone.
    clock->advance(std::chrono::seconds(60));
    meter.record(4);
    EXPECT_EQ(meter.sampleCount(), 1u);
}

}  // namespace
}  // namespace vandrel
