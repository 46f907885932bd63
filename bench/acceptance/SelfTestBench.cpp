// The built-in self-test in process against its fixed floor, opening and migrating a fresh
// store in a temporary folder, in the same run. Goal: at most 4 times the floor and under
// 5 s in Release (it runs in every CI build).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "acceptance/NativeSelfTest.h"
#include "acceptance/SelfTestFixtures.h"
#include "store/SQLiteStore.h"
#include "support/Codec.h"

namespace {

void OpenAndMigrateFreshStore(benchmark::State& state) {
    for (auto _ : state) {
        const std::filesystem::path folder =
            vandrel::selfTestTemporaryFolder() / ("vandrel-self-test-bench-" + vandrel::uuidString());
        std::filesystem::create_directories(folder);
        {
            vandrel::SQLiteStore store(folder / "fresh.sqlite3", false);
            store.migrate();
        }
        vandrel::removeTemporaryItem(folder);
    }
}
BENCHMARK(OpenAndMigrateFreshStore)->Unit(benchmark::kMillisecond);

void NativeSelfTest(benchmark::State& state) {
    for (auto _ : state) {
        if (!vandrel::runNativeSelfTest()) state.SkipWithError("the self-test failed");
    }
}
BENCHMARK(NativeSelfTest)->Unit(benchmark::kMillisecond);

}  // namespace
