// The scan's hashing thread: files waiting are hashed in path order whatever order they came
// in, results are taken by path, a failed check or a stop leaves a file without a hash, and
// a cancelled wait ends.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reconcile/ScanHasher.h"
#include "support/TempDir.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ScanHasherTest : public ::testing::Test {
protected:
    UnhashedLocalFile file(const std::string& name, const std::string& content) {
        const fs::path path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return {path.string(), static_cast<std::int64_t>(content.size()), 0};
    }
    std::string name(const UnhashedLocalFile& f) const {
        return fs::path(f.absolutePath).filename().string();
    }

    test::TempDir dir_;
};

// The first file's check waits for a gate, so that the others queue behind it in the order
// handed over; they are then checked in path order, and each result is its own file's.
TEST_F(ScanHasherTest, WaitingFilesAreHashedInPathOrderAndTakenByPath) {
    std::mutex mutex;
    std::condition_variable progressed;
    bool gate = false;
    std::vector<std::string> checked;
    ScanHasher hasher(
        [&](const UnhashedLocalFile& f, const platform::FileAttributes& opened, double window) {
            EXPECT_EQ(opened.size, f.size);
            std::unique_lock lock(mutex);
            checked.push_back(name(f));
            progressed.notify_all();
            if (checked.size() == 1) progressed.wait(lock, [&] { return gate; });
            return !(name(f) == "k" && window == 0);  // "k" has changed since it was listed
        },
        {});
    const UnhashedLocalFile m = file("m", "mm"), z = file("z", "zz"), a = file("a", "aa"),
                            k = file("k", "kk");
    hasher.submit(m, 0);
    {
        std::unique_lock lock(mutex);
        progressed.wait(lock, [&] { return !checked.empty(); });
    }
    for (const auto& f : {z, a, k})
        hasher.submit(f, 0);
    {
        std::lock_guard lock(mutex);
        gate = true;
    }
    progressed.notify_all();

    struct Case {
        const UnhashedLocalFile& file;
        std::optional<std::string> hash;
    };
    for (const Case& c : {Case{z, inMemoryContentHash("zz")}, Case{k, std::nullopt},
                          Case{a, inMemoryContentHash("aa")}, Case{m, inMemoryContentHash("mm")}}) {
        SCOPED_TRACE(name(c.file));
        EXPECT_TRUE(hasher.holds(c.file.absolutePath));
        const std::optional<ScanHasher::Result> result = hasher.take(c.file.absolutePath, {});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->file, c.file);
        EXPECT_EQ(result->contentHash, c.hash);
        EXPECT_FALSE(hasher.holds(c.file.absolutePath)) << "taken once";
        EXPECT_FALSE(hasher.take(c.file.absolutePath, {}));
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"m", "a", "k", "z"}));
    EXPECT_FALSE(hasher.take((dir_.path() / "never").string(), {}));

    // Handed over again once taken: checked again with the window given.
    hasher.submit(k, 0.5);
    EXPECT_EQ(hasher.take(k.absolutePath, {})->contentHash, inMemoryContentHash("kk"));
}

TEST_F(ScanHasherTest, AStopLeavesFilesUnhashedAndACancelledWaitEnds) {
    {
        bool asked = false;
        ScanHasher stopped(
            [&](const UnhashedLocalFile&, const platform::FileAttributes&, double) { return asked = true; },
            [] { return true; });
        const UnhashedLocalFile f = file("f", "ff");
        stopped.submit(f, 0);
        const std::optional<ScanHasher::Result> result = stopped.take(f.absolutePath, {});
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->contentHash);
        EXPECT_FALSE(asked) << "a stopped hasher does not look at the file";
    }

    std::mutex mutex;
    std::condition_variable progressed;
    bool gate = false;
    ScanHasher hasher(
        [&](const UnhashedLocalFile&, const platform::FileAttributes&, double) {
            std::unique_lock lock(mutex);
            progressed.wait(lock, [&] { return gate; });
            return true;
        },
        {});
    const UnhashedLocalFile f = file("slow", "ss"), g = file("queued", "qq");
    hasher.submit(f, 0);
    hasher.submit(g, 0);
    std::stop_source cancel;
    cancel.request_stop();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(hasher.take(f.absolutePath, cancel.get_token()), CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(hasher.holds(f.absolutePath)) << "the result stays to be taken";
    {
        std::lock_guard lock(mutex);
        gate = true;
    }
    progressed.notify_all();
    EXPECT_EQ(hasher.take(f.absolutePath, {})->contentHash, inMemoryContentHash("ss"));
    // The destructor drops the file still queued, if any, and returns.
}

}  // namespace
}  // namespace vandrel
