/*
 * Exercises the typed preferences store in its file-backed and in-memory forms. Values go in
 * through set, update and remove, are written as JSON that tags each value with its type, and are
 * read back through another store opened on the same path, which shows what reached the disk.
 * Further tests cover damaged and too deeply nested input, failed writes, leftovers of interrupted
 * writes, and several threads at once. The rule behind them is that a change ends up in memory and
 * file alike, or in neither.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/AppFolders.h"
#include "platform/KeyValueStore.h"
#include "support/TempDir.h"

namespace vandrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A moment with whole seconds (and one with an exact binary fraction) survives the numeric
// seconds-since-2001 form exactly.
const SystemTime kMoment = SystemTime(std::chrono::seconds(1'765'610'822));
const SystemTime kMomentAndAHalf = kMoment + 500ms;
// Gives a negative number in the file: 31,536,000 - 978,307,200 = -946,771,200.
const SystemTime kBeforeReference = SystemTime(std::chrono::seconds(86400 * 365));  // 1971

// open() makes an independent store on the same file each time, so a value seen through a new one
// has come from disk. leftovers() lists the temporaries of a replace, known by ".tmp-" in their
// names; it needs the folder to exist.
class KeyValueStoreTest : public test::TempHomeTest {
protected:
    fs::path file() const { return home() / "prefs" / "defaults.json"; }
    std::unique_ptr<FileKeyValueStore> open() const { return std::make_unique<FileKeyValueStore>(file()); }
    nlohmann::json fileJson() const { return nlohmann::json::parse(test::readFile(file())); }
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(entry.path());
        return out;
    }
};

TEST_F(KeyValueStoreTest, OneAndOnePointZeroAndTextOneStayApartAcrossReopen) {
    {
        // This store is gone before the next one opens, so nothing can be carried over in memory.
        auto store = open();
        store->set("integer", 1);
        store->set("real", 1.0);
        store->set("text", "1");
        store->set("flag", true);
        store->set("date", DefaultsDate{kMoment});
    }
    auto store = open();
    EXPECT_EQ(store->value("integer"), DefaultsValue(std::int64_t(1)));
    EXPECT_EQ(store->value("real"), DefaultsValue(1.0));
    EXPECT_EQ(store->value("text"), DefaultsValue("1"));
    EXPECT_EQ(store->value("flag"), DefaultsValue(true));
    EXPECT_EQ(store->value("date"), DefaultsValue(DefaultsDate{kMoment}));

    // Typed reads answer only for their own type; integers also read as reals.
    EXPECT_EQ(store->integer("integer"), 1);
    EXPECT_EQ(store->integer("real"), std::nullopt);
    EXPECT_EQ(store->integer("text"), std::nullopt);
    EXPECT_EQ(store->integer("flag"), std::nullopt);
    EXPECT_EQ(store->real("real"), 1.0);
    EXPECT_EQ(store->real("integer"), 1.0);
    EXPECT_EQ(store->real("text"), std::nullopt);
    EXPECT_EQ(store->real("date"), std::nullopt);
    EXPECT_EQ(store->string("text"), "1");
    EXPECT_EQ(store->string("integer"), std::nullopt);
    EXPECT_EQ(store->flag("flag"), true);
    EXPECT_EQ(store->flag("integer"), std::nullopt);
    EXPECT_EQ(store->date("date"), kMoment);
    EXPECT_EQ(store->date("real"), std::nullopt);
    EXPECT_EQ(store->data("text"), std::nullopt);
    // A typed read gives nullopt for an absent key as well as for another type; value() is what
    // tells the two cases apart.
    EXPECT_EQ(store->value("absent"), std::nullopt);
    EXPECT_EQ(store->string("absent"), std::nullopt);

    // The file tags each value with its type; dates are seconds since 2001.
    const auto json = fileJson();
    EXPECT_EQ(json["integer"]["type"], "integer");
    EXPECT_TRUE(json["integer"]["value"].is_number_integer());
    EXPECT_EQ(json["real"]["type"], "real");
    // The number has to be written so that the parser reads a floating-point value again. Written
    // as plain 1, it would lose the difference from the integer.
    EXPECT_TRUE(json["real"]["value"].is_number_float());
    EXPECT_EQ(json["text"]["type"], "string");
    EXPECT_EQ(json["date"]["type"], "date");
    // 978,307,200 is the number of seconds from 1970 to 2001, so the file holds 787,303,622.
    EXPECT_EQ(json["date"]["value"].get<double>(), 1'765'610'822.0 - 978'307'200.0);
}

TEST_F(KeyValueStoreTest, EveryTypeRoundTripsThroughTheFile) {
    Bytes allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(std::uint8_t(i));
    // Puts values of each kind into containers at several depths, with empty containers inside
    // others and a key that is not ASCII.
    const DefaultsDictionary nested{
        {"list", DefaultsArray{1, 2.5, "three", false, DefaultsDate{kMomentAndAHalf}, Bytes{0xFF, 0x00},
                               DefaultsArray{DefaultsArray{}, DefaultsDictionary{}},
                               DefaultsDictionary{{"deep", DefaultsArray{DefaultsDictionary{{"x", -1}}}}}}},
        {"empty", DefaultsDictionary{}},
        {"Ключ с пробелом", "значение"},
    };
    // Picks values that a text form easily bends. 5e-324 is the smallest positive double,
    // 9007199254740994 is 2^53 + 2, and 4.0e15 is a whole number that must still come back as a
    // real. JSON has no number for infinity, so the file needs a form of its own for it.
    const std::vector<std::pair<std::string, DefaultsValue>> cases = {
        {"empty string", ""},
        {"russian", "Очередь загрузки — «архив» 📦"},
        {"quotes and slashes", "a\"b\\c/d\n\t\u0001"},
        {"zero", 0},
        {"int64 max", std::numeric_limits<std::int64_t>::max()},
        {"int64 min", std::numeric_limits<std::int64_t>::min()},
        {"negative", -42},
        {"tenth", 0.1},
        {"third", 1.0 / 3.0},
        {"huge", 1e308},
        {"tiny", 5e-324},
        {"max double", std::numeric_limits<double>::max()},
        {"beyond two to the 53", 9007199254740994.0},
        {"negative real", -2.5e-7},
        {"integral real", 4.0e15},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"true", true},
        {"false", false},
        {"date", DefaultsDate{kMoment}},
        {"date with half second", DefaultsDate{kMomentAndAHalf}},
        {"date before 2001", DefaultsDate{kBeforeReference}},
        {"empty data", Bytes{}},
        {"all bytes", allBytes},
        {"empty array", DefaultsArray{}},
        {"array", DefaultsArray{"1", 1, 1.0, true}},
        {"nested", nested},
    };
    {
        auto store = open();
        for (const auto& [key, value] : cases) store->set(key, value);
        // NaN does not equal itself and -0.0 equals 0.0, so == in the loop below would fail for
        // the first and prove nothing for the second. They are checked on their own with isnan and
        // signbit.
        store->set("nan", std::numeric_limits<double>::quiet_NaN());
        store->set("negative zero", -0.0);
    }
    auto store = open();
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        const auto read = store->value(key);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == value);
        // The index tells which type is held, so the check does not depend on how == treats values
        // of different types.
        EXPECT_EQ(read->value.index(), value.value.index());
    }
    // The 2 are "nan" and "negative zero", which are not in the table.
    EXPECT_EQ(store->snapshot().size(), cases.size() + 2);
    ASSERT_TRUE(store->real("nan").has_value());
    EXPECT_TRUE(std::isnan(*store->real("nan")));
    ASSERT_TRUE(store->real("negative zero").has_value());
    EXPECT_TRUE(std::signbit(*store->real("negative zero")));
    EXPECT_EQ(store->data("all bytes"), allBytes);
}

TEST_F(KeyValueStoreTest, EveryChangeIsOnDiskAtOnceWithoutTemporaryFilesLeft) {
    auto store = open();
    EXPECT_FALSE(fs::exists(file()));  // nothing written until something changes
    store->set("a", "first");
    // The first store is still alive here, so the value cannot owe its place on disk to a write
    // made on destruction.
    EXPECT_EQ(open()->string("a"), "first");
    store->set("a", "second");
    store->set("b", 2);
    EXPECT_EQ(open()->string("a"), "second");
    store->remove("a");
    // Removing an absent key is not an error.
    store->remove("never there");
    auto reopened = open();
    EXPECT_EQ(reopened->value("a"), std::nullopt);
    EXPECT_EQ(reopened->integer("b"), 2);
    EXPECT_TRUE(leftovers().empty());
    // Mode 0600 must still hold after several changes, so a file put in place of the old one has
    // to be private as well.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(KeyValueStoreTest, ConcurrentWritersNeverCorruptTheFile) {
    constexpr int kPerThread = 200;
    {
        auto store = open();
        std::atomic<bool> done{false};
        std::thread reader([&] {
            // Readers see whole maps while the writers run.
            while (!done) {
                // ASSERT_TRUE leaves just this lambda, which ends the reader; the failure is still
                // recorded for the test.
                for (const auto& [key, value] : store->snapshot()) ASSERT_TRUE(value.asInteger()) << key;
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < 2; ++t) {
            // Each writer has its own keys and its own range of values, 0 to 199 and 1000 to 1199,
            // so a value stored under the wrong key would show.
            writers.emplace_back([&store, t] {
                for (int i = 0; i < kPerThread; ++i)
                    store->set("writer" + std::to_string(t) + "." + std::to_string(i), t * 1000 + i);
            });
        }
        for (auto& w : writers) w.join();
        // Set after the writers have finished, so the reader keeps taking snapshots during their
        // work.
        done = true;
        reader.join();
    }
    EXPECT_NO_THROW(fileJson());
    EXPECT_TRUE(leftovers().empty());
    auto store = open();
    // A damaged file would have been moved to this name by the open just before, leaving an empty
    // store.
    EXPECT_FALSE(fs::exists(file().string() + ".damaged"));
    EXPECT_EQ(store->snapshot().size(), 2u * kPerThread);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(store->integer("writer" + std::to_string(t) + "." + std::to_string(i)), t * 1000 + i);
}

// `levels` arrays (or dictionaries) around an integer, in the file's tagged form.
std::string nestedFileValue(int levels, bool dictionaries) {
    // Built with loops instead of recursion, so that 20,000 levels are no strain on the test
    // itself. One array level gives {"type":"array","value":[{"type":"integer","value":1}]}.
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += dictionaries ? R"({"type":"dictionary","value":{"k":)" : R"({"type":"array","value":[)";
    text += R"({"type":"integer","value":1})";
    // A dictionary level opens two objects, the tagged one and the dictionary in it, hence two
    // braces; an array level closes a bracket and a brace.
    for (int i = 0; i < levels; ++i) text += dictionaries ? "}}" : "]}";
    return text;
}

// `levels` arrays around 1; with `mixed`, every other level a dictionary.
DefaultsValue nestedValue(int levels, bool mixed = true) {
    // Grows from the inside out, so i = 0 is the innermost container. Two mixed levels give an
    // array holding a dictionary holding 1.
    DefaultsValue value(1);
    for (int i = 0; i < levels; ++i)
        value = mixed && i % 2 == 0 ? DefaultsValue(DefaultsDictionary{{"k", std::move(value)}})
                                    : DefaultsValue(DefaultsArray{std::move(value)});
    return value;
}

// A replace killed between writing its temporary and renaming it leaves the temporary; the
// store removes its own old ones when it opens, and nothing else.
TEST_F(KeyValueStoreTest, OpeningRemovesOwnTemporariesOlderThanAnHour) {
    fs::create_directories(file().parent_path());
    const fs::path folder = file().parent_path();
    // Taken from the file clock, because last_write_time expects its time points and other clocks
    // may count from another start.
    const auto now = fs::file_time_type::clock::now();
    // 61 and 10 minutes lie on either side of the one-hour limit. A file is removed when name and
    // age both fit, and the folder added below shows that the type counts too.
    const struct {
        const char* name;
        fs::file_time_type::duration age;
        bool kept;
    } cases[] = {
        {"defaults.json.tmp-0011223344556677", 2h, false},
        {"defaults.json.tmp-8899aabbccddeeff", 61min, false},
        {"defaults.json.tmp-fresh", 10min, true},          // a replace that may still run
        {"other.json.tmp-0011223344556677", 5h, true},     // not this store's
        {"defaults.json.damaged", 5h, true},
    };
    for (const auto& c : cases) {
        // The stream is a temporary and closes at the end of the statement, so the write cannot
        // renew the time set next.
        std::ofstream(folder / c.name) << "x";
        fs::last_write_time(folder / c.name, now - c.age);
    }
    fs::create_directory(folder / "defaults.json.tmp-folder");  // not a file
    fs::last_write_time(folder / "defaults.json.tmp-folder", now - 5h);

    // The removal is part of opening; the store itself is dropped at once.
    open();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(folder / "defaults.json.tmp-folder"));
}

TEST_F(KeyValueStoreTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    using namespace std::string_literals;
    // The content is a std::string, and the last two cases use the s suffix, because a plain
    // literal would be cut off at its NUL byte. The integer out of range is 2^63, one more than
    // int64 can hold.
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "{\"a\": {\"type\": \"integer\", "},
        {"empty file", ""},
        {"not an object", "[1, 2, 3]"},
        {"untagged value", R"({"a": 1})"},
        {"tag without value", R"({"a": {"type": "integer"}})"},
        {"extra member", R"({"a": {"type": "integer", "value": 1, "more": 2}})"},
        {"unknown type", R"({"a": {"type": "url", "value": "x"}})"},
        {"integer holding text", R"({"a": {"type": "integer", "value": "1"}})"},
        {"integer holding real", R"({"a": {"type": "integer", "value": 1.5}})"},
        {"integer out of range", R"({"a": {"type": "integer", "value": 9223372036854775808}})"},
        {"boolean holding number", R"({"a": {"type": "boolean", "value": 1}})"},
        {"malformed data", R"({"a": {"type": "data", "value": "Zg"}})"},
        {"date holding text", R"({"a": {"type": "date", "value": "2026-01-01"}})"},
        {"damage deep inside", R"({"a": {"type": "array", "value": [{"type": "dictionary", "value": {"k": 7}}]}})"},
        // Read recursively, these overflowed the stack at every start (the file stayed).
        {"20,000 nested arrays", "{\"a\":" + nestedFileValue(20'000, false) + "}"},
        {"20,000 nested dictionaries", "{\"a\":" + nestedFileValue(20'000, true) + "}"},
        {"one level too deep", "{\"a\":" + nestedFileValue(KeyValueStore::kMaximumNesting + 1, false) + "}"},
        // The JSON parser takes a NUL byte for the end of the text.
        {"bytes after a NUL", "{\"a\":{\"type\":\"integer\",\"value\":1}}\0garbage"s},
        {"a NUL at the end", "{\"a\":{\"type\":\"integer\",\"value\":1}}\0"s},
    };
    for (const auto& [why, content] : cases) {
        SCOPED_TRACE(why);
        const fs::path aside = file().string() + ".damaged";
        // Cleared for each case, so that the file found below was set aside by this open.
        fs::remove(aside);
        test::writeFile(file(), content);
        auto store = open();
        EXPECT_TRUE(store->snapshot().empty());
        // The file is moved and not copied, which leaves the path free for the new store.
        EXPECT_FALSE(fs::exists(file()));
        ASSERT_TRUE(fs::exists(aside));
        // The content is kept byte for byte, NUL bytes included, so it can still be looked at by
        // hand.
        EXPECT_EQ(test::readFile(aside), content);
        // The fresh store works and persists.
        store->set("after", "ok");
        EXPECT_EQ(open()->string("after"), "ok");
        fs::remove(file());
    }
}

// A value deeper than the limit is refused before anything is written (the JSON library's
// recursive writer crashed on it); the deepest allowed value is written and read back.
TEST_F(KeyValueStoreTest, TooDeepValueIsRefusedWhenSet) {
    auto store = open();
    store->set("kept", 1);
    const DefaultsValue tooDeep = nestedValue(KeyValueStore::kMaximumNesting + 1);
    EXPECT_THROW(store->set("deep", tooDeep), std::invalid_argument);
    // The value sits two containers further down and comes in through update, so the check has to
    // cover the map that the function leaves behind, not just the values given to set.
    EXPECT_THROW(store->update([&](KeyValueStore::Map& map) {
        map["other"] = DefaultsValue(DefaultsArray{DefaultsDictionary{{"x", tooDeep}}});
    }),
                 std::invalid_argument);
    // The in-memory store writes no JSON but keeps the same limit, so code tested with it meets
    // the same refusal.
    MemoryKeyValueStore memory;
    EXPECT_THROW(memory.set("deep", tooDeep), std::invalid_argument);
    EXPECT_TRUE(memory.snapshot().empty());
    // Both refused changes are absent from memory, and the next line shows the same for the file.
    EXPECT_EQ(store->snapshot(), (KeyValueStore::Map{{"kept", DefaultsValue(1)}}));
    EXPECT_EQ(open()->snapshot(), store->snapshot());

    // The limit counts the containers and not the integer inside, and a depth equal to the limit
    // is still allowed. Reading must accept that depth too, or the store would set aside a file it
    // wrote itself.
    const DefaultsValue deepest = nestedValue(KeyValueStore::kMaximumNesting);
    store->set("deep", deepest);
    EXPECT_EQ(open()->value("deep"), deepest);
    EXPECT_FALSE(fs::exists(file().string() + ".damaged"));

    // Text made by hand checks the reader without the writer; one level more is among the damaged
    // files above.
    test::writeFile(file(), "{\"a\":" + nestedFileValue(KeyValueStore::kMaximumNesting, false) + "}");
    EXPECT_EQ(open()->value("a"), nestedValue(KeyValueStore::kMaximumNesting, false));
}

TEST_F(KeyValueStoreTest, UpdateIsAllOrNothing) {
    auto store = open();
    store->set("kept", 1);
    // The function has already added one key and erased another when it throws. Neither step may
    // show, so it must not work directly on the map that readers see.
    EXPECT_THROW(store->update([](KeyValueStore::Map& map) {
        map["a"] = DefaultsValue(1);
        map.erase("kept");
        throw std::runtime_error("changed my mind");
    }),
                 std::runtime_error);
    EXPECT_EQ(store->snapshot(), (KeyValueStore::Map{{"kept", DefaultsValue(1)}}));
    EXPECT_EQ(open()->snapshot(), store->snapshot());

    store->update([](KeyValueStore::Map& map) {
        map["a"] = DefaultsValue("x");
        map["b"] = DefaultsValue(DefaultsArray{1, 2});
        map.erase("kept");
    });
    const KeyValueStore::Map expected{{"a", DefaultsValue("x")}, {"b", DefaultsValue(DefaultsArray{1, 2})}};
    EXPECT_EQ(store->snapshot(), expected);
    EXPECT_EQ(open()->snapshot(), expected);
}

TEST_F(KeyValueStoreTest, ConcurrentUpdatesNeverLoseAnIncrement) {
    auto store = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&store] {
            for (int i = 0; i < 200; ++i)
                store->update([](KeyValueStore::Map& map) {
                    // The first access creates the key, and a value that holds no integer counts
                    // as 0. Reading and writing inside one update is what keeps the sum right;
                    // with a separate integer() and set(), two threads could read the same number
                    // and lose a step.
                    const auto* current = map["counter"].asInteger();
                    map["counter"] = DefaultsValue((current ? *current : 0) + 1);
                });
        });
    }
    for (auto& t : threads) t.join();
    // Two threads with 200 steps each make 400.
    EXPECT_EQ(store->integer("counter"), 400);
    EXPECT_EQ(open()->integer("counter"), 400);
}

TEST_F(KeyValueStoreTest, FailedWriteLeavesMemoryAndFileUnchanged) {
    auto store = open();
    store->set("a", "before");
    store->set("b", 1);

    // Text that is not UTF-8 cannot be written as JSON.
    EXPECT_ANY_THROW(store->set("a", "\xFF\xFE"));
    // 0xC3 begins a two-byte sequence that is cut off here, so this text is not UTF-8 either. The
    // next line puts the bad byte into a key instead of a value.
    EXPECT_ANY_THROW(store->set("new", "\xC3"));
    EXPECT_ANY_THROW(store->update([](KeyValueStore::Map& map) { map["x\xFF"] = DefaultsValue(1); }));
    // The old value survives, so the changed map may replace the current one only after it has
    // been written.
    EXPECT_EQ(store->string("a"), "before");
    EXPECT_EQ(store->value("new"), std::nullopt);
    EXPECT_EQ(store->snapshot().size(), 2u);

    // The folder disappears: the write fails and nothing changes in memory.
    fs::remove_all(file().parent_path());
    // The store does not create its folder anew for a write, so the error reaches the caller.
    EXPECT_THROW(store->set("a", "after"), std::system_error);
    // Removing is a write as well: when it fails, the key stays.
    EXPECT_THROW(store->remove("b"), std::system_error);
    EXPECT_EQ(store->string("a"), "before");
    EXPECT_EQ(store->integer("b"), 1);
}

TEST_F(KeyValueStoreTest, StandardStoreLivesInTheConfigFolderAndIsShared) {
    auto store = FileKeyValueStore::standard();
    EXPECT_EQ(store->path(), home() / ".config" / "Vandrel" / "defaults.json");
    // Compares the pointers: callers get one and the same store, and so see each other's changes
    // without going through the file.
    EXPECT_EQ(FileKeyValueStore::standard(), store);
    store->set("vandrelRoute", "overview");
    // A separate store on a path built from configDirectory() finds the value, so both ways lead
    // to the same file.
    EXPECT_EQ(FileKeyValueStore(configDirectory() / "defaults.json").string("vandrelRoute"), "overview");
}

// A store whose writes wait in persist until the test lets them go (the disk of a slow
// fsync); it tells when one is waiting.
class HeldWriteStore final : public KeyValueStore {
public:
    // Returns once persist has begun, even if that was before this call, because the flag is
    // checked before waiting.
    void waitUntilWriting() {
        std::unique_lock lock(gateMutex_);
        changed_.wait(lock, [&] { return writing_; });
    }
    void letGo() {
        {
            // Set under the mutex, so that persist cannot check the flag, miss the change and then
            // sleep through the notification.
            std::lock_guard lock(gateMutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

protected:
    // Runs on the thread that makes the change. wait gives up gateMutex_ while it blocks, so letGo
    // can take it.
    void persist(const Map&) override {
        std::unique_lock lock(gateMutex_);
        writing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex gateMutex_;
    std::condition_variable changed_;
    // The two flags are not set back, so an object holds up writes until the first letGo; later
    // ones pass at once.
    bool writing_ = false;
    bool open_ = false;
};

// A read made while a change is being written does not wait for the disk: it answers the
// value before the change; the change is seen once written.
TEST(KeyValueStoreLocking, ReadsDoNotWaitForAWrite) {
    HeldWriteStore store;
    std::thread writer([&] { store.set("serviceAccessEnabled", true); });
    store.waitUntilWriting();
    // launch::async gives the read a thread of its own. If it were deferred, it would not start
    // until get(), and wait_for would not report it as ready.
    auto read = std::async(std::launch::async, [&] { return store.flag("serviceAccessEnabled"); });
    // The bound only keeps a broken store from hanging the test.
    const bool answered = read.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    // The writer is released and joined before the assertion, because an early return with a
    // thread still joinable would terminate the program.
    store.letGo();
    writer.join();
    ASSERT_TRUE(answered) << "the read waited for the write";
    // The read was answered while the write was still held, so it saw the state before the change,
    // in which the key was absent.
    EXPECT_EQ(read.get(), std::nullopt);
    EXPECT_EQ(store.flag("serviceAccessEnabled"), true);
}

TEST(MemoryKeyValueStore, KeepsTypedValues) {
    MemoryKeyValueStore store;
    store.set("n", 7);
    store.set("d", Bytes{1, 2, 3});
    store.update([](KeyValueStore::Map& map) { map["s"] = DefaultsValue("seven"); });
    EXPECT_EQ(store.integer("n"), 7);
    // An integer reads as a real here too, as it does in the file-backed store.
    EXPECT_EQ(store.real("n"), 7.0);
    EXPECT_EQ(store.data("d"), (Bytes{1, 2, 3}));
    EXPECT_EQ(store.string("s"), "seven");
    store.remove("n");
    EXPECT_EQ(store.value("n"), std::nullopt);
}

}  // namespace
}  // namespace vandrel::platform
