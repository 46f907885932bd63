// Content hash of a 1 GiB file in the page cache: on the calling thread alone (the
// single-thread path, the baseline) and with pools of 1, 2 and 4 hashing workers, against
// sha256sum and openssl on the same file in the same run (each single-threaded). The
// 4-worker run also reports the peak resident growth of one hash (peak_growth_MiB).
// Three repetitions each; compare the medians (on a shared machine, add
// --benchmark_enable_random_interleaving=true).
//
// The file goes to $VANDREL_BENCH_DIR (default: the temporary folder) and is removed at exit.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/Clock.h"
#include "transfer/ContentHasher.h"
#include "platform/ToolProcess.h"
#include "ResidentMemory.h"

namespace vandrel {
namespace {

constexpr std::int64_t kFileBytes = 1LL << 30;

class BenchFile {
public:
    BenchFile() {
        const char* base = std::getenv("VANDREL_BENCH_DIR");
        path_ = std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().string()) /
                ("vandrel-hash-bench-" + std::to_string(::getpid()) + ".bin");
        std::vector<char> block(kContentHashBlockBytes);
        std::uint64_t x = 0x243F6A8885A308D3ULL;
        std::ofstream out(path_, std::ios::binary);
        for (std::int64_t written = 0; written < kFileBytes; written += static_cast<std::int64_t>(block.size())) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(block.data() + i, &x, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out.close();
        contentHash(path_);  // into the page cache
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Block buffers always come from mmap and go back to the system when freed, so that every
// hash starts from the same resident size and its peak growth is its own.
const bool g_fixedMmapThreshold = ::mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;

const BenchFile& benchFile() {
    static BenchFile file;
    return file;
}

// Argument: the pool's workers; 0 hashes on the calling thread alone.
void BM_ContentHash1GiB(benchmark::State& state) {
    const auto& file = benchFile();
    const int workers = static_cast<int>(state.range(0));
    const auto pool = workers > 0 ? std::make_shared<HashWorkerPool>(workers) : nullptr;
    double peakGrowthKiB = 0;
    for (auto _ : state) {
        const std::int64_t residentBefore = benchsupport::statusKiB("VmRSS:");
        const bool peakReset = benchsupport::resetPeakResident();
        benchmark::DoNotOptimize(contentHash(file.path(), {}, pool));
        if (peakReset) {
            peakGrowthKiB = std::max(peakGrowthKiB,
                                     static_cast<double>(benchsupport::statusKiB("VmHWM:") - residentBefore));
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
    state.counters["workers"] = pool ? pool->workerCount() : 0;
    state.counters["peak_growth_MiB"] = g_fixedMmapThreshold ? peakGrowthKiB / 1024.0 : -1.0;
}

void runTool(benchmark::State& state, const std::filesystem::path& tool, std::vector<std::string> arguments) {
    if (!std::filesystem::exists(tool)) {
        state.SkipWithError((tool.string() + " is not installed").c_str());
        return;
    }
    arguments.push_back(benchFile().path().string());
    for (auto _ : state) {
        const ToolProcessResult result = runToolProcess(tool, arguments, std::chrono::minutes(5), 4096, *Clock::system());
        if (!result.succeeded()) state.SkipWithError(result.outputTail.c_str());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_Sha256sum1GiB(benchmark::State& state) { runTool(state, "/usr/bin/sha256sum", {}); }
void BM_OpensslDgstSha256_1GiB(benchmark::State& state) { runTool(state, "/usr/bin/openssl", {"dgst", "-sha256"}); }

BENCHMARK(BM_ContentHash1GiB)->ArgName("workers")->Arg(0)->Arg(1)->Arg(2)->Arg(4)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)->DisplayAggregatesOnly();
BENCHMARK(BM_Sha256sum1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_OpensslDgstSha256_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3)
    ->DisplayAggregatesOnly();

}  // namespace
}  // namespace vandrel
