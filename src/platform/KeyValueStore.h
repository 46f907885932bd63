#pragma once
// The user defaults: typed values under string keys. FileKeyValueStore keeps them in one
// JSON file (each value tagged with its type, so 1, 1.0 and "1" stay apart across a
// reopen), replaced atomically (write temp, fsync, rename, fsync folder) on every change.
// Arrays and dictionaries nest at most kMaximumNesting levels: a deeper value is refused
// when set (std::invalid_argument, nothing changes) and a file holding one is damaged.
// All stores are thread-safe.
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/Codec.h"
#include "support/Time.h"

namespace vandrel::platform {

struct DefaultsValue;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;

struct DefaultsDate {
    SystemTime time;
    bool operator==(const DefaultsDate&) const = default;
};

struct DefaultsValue {
    using Variant = std::variant<std::string, std::int64_t, double, bool, DefaultsDate, Bytes, DefaultsArray,
                                 DefaultsDictionary>;
    Variant value;

    DefaultsValue() : value(std::string()) {}
    DefaultsValue(std::string v) : value(std::move(v)) {}
    DefaultsValue(const char* v) : value(std::string(v)) {}
    DefaultsValue(std::int64_t v) : value(v) {}
    DefaultsValue(int v) : value(std::int64_t(v)) {}
    DefaultsValue(double v) : value(v) {}
    DefaultsValue(bool v) : value(v) {}
    DefaultsValue(DefaultsDate v) : value(v) {}
    DefaultsValue(Bytes v) : value(std::move(v)) {}
    DefaultsValue(DefaultsArray v) : value(std::move(v)) {}
    DefaultsValue(DefaultsDictionary v) : value(std::move(v)) {}

    bool operator==(const DefaultsValue& other) const { return value == other.value; }

    const std::string* asString() const { return std::get_if<std::string>(&value); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value); }
    const double* asReal() const { return std::get_if<double>(&value); }
    const bool* asFlag() const { return std::get_if<bool>(&value); }
    const DefaultsDate* asDate() const { return std::get_if<DefaultsDate>(&value); }
    const Bytes* asData() const { return std::get_if<Bytes>(&value); }
    const DefaultsArray* asArray() const { return std::get_if<DefaultsArray>(&value); }
    const DefaultsDictionary* asDictionary() const { return std::get_if<DefaultsDictionary>(&value); }
};

class KeyValueStore {
public:
    using Map = std::map<std::string, DefaultsValue>;
    // Levels of arrays and dictionaries in one value (a scalar has none, [[1]] has two).
    static constexpr int kMaximumNesting = 512;

    virtual ~KeyValueStore() = default;

    std::optional<DefaultsValue> value(const std::string& key) const;
    void set(const std::string& key, DefaultsValue value);
    void remove(const std::string& key);

    // Typed reads: nullopt when absent or of another type.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;  // integers read as reals too
    std::optional<bool> flag(const std::string& key) const;
    std::optional<SystemTime> date(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;

    // Read-modify-write of the whole map, one change at a time, persisted once; reads made
    // meanwhile see the map before the change until it is written.
    // The body must not call back into this store. A value nested too deeply in the
    // result throws std::invalid_argument and nothing changes.
    void update(const std::function<void(Map&)>& body);
    Map snapshot() const;

protected:
    KeyValueStore() = default;
    // Writes the map that a change is about to publish. Called with writeMutex_ held (one
    // change at a time, in order) but not mutex_: readers never wait for it.
    virtual void persist(const Map& values) = 0;

    // mutex_ guards values_ (readers and the publication of a change); writeMutex_ makes the
    // changes one at a time, each a copy of the map changed, persisted and then published.
    mutable std::mutex mutex_;
    Map values_;

private:
    // Runs `change` on a copy of the map, persists it and publishes it (nothing changes when
    // either throws).
    void change(const std::function<void(Map&)>& change);
    std::mutex writeMutex_;
};

class MemoryKeyValueStore final : public KeyValueStore {
public:
    MemoryKeyValueStore() = default;

protected:
    void persist(const Map&) override {}
};

class FileKeyValueStore final : public KeyValueStore {
public:
    // Temporaries of the atomic replace ("<name>.tmp-…") older than this are removed when
    // the store opens: a replace interrupted by a crash leaves one behind.
    static constexpr std::chrono::hours kStaleTemporaryAge{1};

    // Removes stale temporaries, then loads the file when it exists; a damaged file is kept
    // aside as "<name>.damaged" and the store starts empty. Throws FileSystemError-like
    // std::runtime_error when the folder cannot be created.
    explicit FileKeyValueStore(std::filesystem::path file);
    // The user defaults file in the config folder.
    static std::shared_ptr<FileKeyValueStore> standard();
    const std::filesystem::path& path() const { return path_; }

protected:
    void persist(const Map& values) override;

private:
    std::filesystem::path path_;
};

}  // namespace vandrel::platform
