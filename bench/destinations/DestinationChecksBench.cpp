// What a destination check costs per call on a mounted volume, against the bare system
// calls it cannot do without (statvfs + faccessat on the same folder). The queue runner
// calls verifyVolume and resolveDestination before every transfer step; nothing may be
// probed again per call.
//
// The folder is a new one below $VANDREL_BENCH_VOLUME_DIR (default /tmp), which must lie
// on a file system with a UUID (readable through udev or, as root, by libblkid); in a
// container whose root device is hidden, mount a scratch disk first, e.g. as root:
//   truncate -s 64M /tmp/b.img && mkfs.ext4 -q -F /tmp/b.img && mkdir -p /tmp/b &&
//   mount -o loop /tmp/b.img /tmp/b && VANDREL_BENCH_VOLUME_DIR=/tmp/b vandrel_destinations_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "destinations/DestinationCoordinator.h"

namespace {

namespace fs = std::filesystem;
using namespace vandrel;

constexpr int kCalls = 100'000;

struct Destination {
    fs::path folder;
    std::optional<DestinationIdentity> identity;
    std::string error;

    Destination() {
        const char* base = std::getenv("VANDREL_BENCH_VOLUME_DIR");
        folder = fs::path(base != nullptr ? base : "/tmp") / ("vandrel-bench-destination-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        try {
            DestinationCoordinator coordinator;
            identity = coordinator.makeIdentity(folder, false, 0).identity;
        } catch (const std::exception& e) {
            error = std::string("the folder is not on a volume with a UUID: ") + e.what();
        }
    }
    ~Destination() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Destination& destination() {
    static Destination shared;
    return shared;
}

void BM_BareStatvfsAndFaccessat(benchmark::State& state) {
    const auto& folder = destination().folder;
    for (auto _ : state) {
        struct statvfs space {};
        benchmark::DoNotOptimize(::statvfs(folder.c_str(), &space));
        benchmark::DoNotOptimize(::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VerifyVolume(benchmark::State& state) {
    auto& d = destination();
    if (!d.identity) return state.SkipWithError(d.error.c_str());
    DestinationCoordinator coordinator;
    for (auto _ : state) coordinator.verifyVolume(d.folder, *d.identity, 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_ResolveDestination(benchmark::State& state) {
    auto& d = destination();
    if (!d.identity) return state.SkipWithError(d.error.c_str());
    DestinationCoordinator coordinator;
    for (auto _ : state) {
        auto access = coordinator.resolveDestination(*d.identity);
        benchmark::DoNotOptimize(access.folder());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareStatvfsAndFaccessat)->Iterations(kCalls);
BENCHMARK(BM_VerifyVolume)->Iterations(kCalls);
BENCHMARK(BM_ResolveDestination)->Iterations(kCalls);

}  // namespace
