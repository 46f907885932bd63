// Pacing error of the bandwidth limiter over 100 MiB sent in 1 MiB ranges (the range size
// of a paced download): the logic on a simulated clock at 25, 100 and 1000 Mbit/s, and
// the real clock at 1000 Mbit/s with one and with four transfers sharing the limit.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "transfer/GlobalBandwidthLimiter.h"

namespace vandrel {
namespace {

constexpr std::int64_t kTotal = 100LL * 1024 * 1024;
constexpr std::int64_t kRange = 1024 * 1024;

// Simulated time: a sleep moves the clock forward by its length.
class SimulatedTiming : public ThrottleTiming {
public:
    std::uint64_t nowNanoseconds() override { return now_; }
    void sleep(std::uint64_t nanoseconds, const CancelToken&) override { now_ += nanoseconds; }

private:
    std::uint64_t now_ = 1'000'000'000;
};

void reportRate(benchmark::State& state, double targetMbps, double seconds) {
    const double achieved = static_cast<double>(kTotal) * 8.0 / 1e6 / seconds;
    state.counters["target_Mbps"] = targetMbps;
    state.counters["achieved_Mbps"] = achieved;
    state.counters["error_pct"] = (achieved / targetMbps - 1.0) * 100.0;
}

void BM_LimiterPacingSimulatedClock(benchmark::State& state) {
    const double mbps = static_cast<double>(state.range(0));
    double seconds = 0;
    for (auto _ : state) {
        auto timing = std::make_shared<SimulatedTiming>();
        GlobalBandwidthLimiter limiter(mbps, timing);
        const std::uint64_t start = timing->nowNanoseconds();
        for (std::int64_t sent = 0; sent < kTotal; sent += kRange) limiter.acquire(kRange);
        // The 100 MiB are through when the last range's booked slot ends.
        seconds = static_cast<double>(limiter.nextAvailableNanoseconds() - start) / 1e9;
    }
    reportRate(state, mbps, seconds);
}

// Real clock: `threads` transfers share the limit and send 100 MiB between them; the
// span runs from the first request to the end of the last range's slot.
void BM_LimiterPacingRealClock(benchmark::State& state) {
    const double mbps = static_cast<double>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    double seconds = 0;
    for (auto _ : state) {
        GlobalBandwidthLimiter limiter(mbps);
        SystemThrottleTiming timing;
        std::atomic<std::int64_t> remaining = kTotal / kRange;
        const std::uint64_t start = timing.nowNanoseconds();
        {
            std::vector<std::jthread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&] {
                    while (remaining.fetch_sub(1) > 0) limiter.acquire(kRange);
                });
        }
        const std::uint64_t lastStart = timing.nowNanoseconds();
        seconds = static_cast<double>(lastStart - start + GlobalBandwidthLimiter::costNanoseconds(kRange, mbps)) / 1e9;
    }
    reportRate(state, mbps, seconds);
}

BENCHMARK(BM_LimiterPacingSimulatedClock)->Arg(25)->Arg(100)->Arg(1000)->Iterations(1);
BENCHMARK(BM_LimiterPacingRealClock)
    ->Args({1000, 1})
    ->Args({1000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace vandrel
