/*
 * Keeps typed settings in a map in memory and mirrors each change to a JSON file of tagged values.
 * Readers copy a value out under a short lock. Writers go through change(), which copies the map,
 * edits the copy, has persist() write it and then publishes it, so memory does not run ahead of
 * the disk. FileKeyValueStore loads the file once on construction, and standard() shares one store
 * per path within the process. Encoding and decoding count nesting by the same rule, so a depth
 * accepted on writing is accepted on reading.
 */
#include "platform/KeyValueStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/AppFolders.h"
#include "platform/FileOps.h"
#include "platform/FileSystemError.h"
#include "support/Json.h"

namespace vandrel::platform {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- The file form -----------------------------------------------------------------
// The file is one JSON object: key -> {"type": T, "value": V}, with T one of
//   "string", "integer", "real", "boolean", "date" (seconds since 2001), "data" (base64),
//   "array" (a list of tagged values), "dictionary" (an object of tagged values).
// Reals that JSON cannot hold (NaN, infinities) are written as the texts "nan", "inf", "-inf".

struct DamagedFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json tagged(const char* type, json value) {
    json out = json::object();
    out["type"] = type;
    out["value"] = std::move(value);
    return out;
}

json encode(const DefaultsValue& v);

// Visited with the value's variant, so the type held selects the tag. Integer, real and boolean
// convert into one another in C++, and their separate overloads keep 1, 1.0 and true distinct in
// the file.
struct Encoder {
    json operator()(const std::string& s) const { return tagged("string", s); }
    json operator()(std::int64_t i) const { return tagged("integer", i); }
    json operator()(double d) const {
        if (std::isnan(d)) return tagged("real", "nan");
        if (std::isinf(d)) return tagged("real", d > 0 ? "inf" : "-inf");
        return tagged("real", d);
    }
    json operator()(bool b) const { return tagged("boolean", b); }
    json operator()(const DefaultsDate& d) const { return tagged("date", secondsSince2001(d.time)); }
    json operator()(const Bytes& b) const { return tagged("data", base64Encode(b)); }
    json operator()(const DefaultsArray& a) const {
        json list = json::array();
        for (const auto& item : a) list.push_back(encode(item));
        return tagged("array", std::move(list));
    }
    json operator()(const DefaultsDictionary& m) const {
        json object = json::object();
        for (const auto& [key, item] : m) object[key] = encode(item);
        return tagged("dictionary", std::move(object));
    }
};

json encode(const DefaultsValue& v) { return std::visit(Encoder{}, v.value); }

// True when `v` nests more than `allowed` levels of arrays and dictionaries. Recurses at
// most allowed + 1 levels, so a value too deep to be walked safely is still measured.
bool nestsDeeperThan(const DefaultsValue& v, int allowed) {
    // Each array or dictionary uses up one level. With 1 allowed, [5] passes because 5 opens
    // nothing, while [[5]] fails: the inner list is reached with 0 left.
    const auto deeper = [allowed](const DefaultsValue& item) { return nestsDeeperThan(item, allowed - 1); };
    if (const auto* list = v.asArray())
        return allowed == 0 || std::any_of(list->begin(), list->end(), deeper);
    if (const auto* map = v.asDictionary())
        return allowed == 0 || std::any_of(map->begin(), map->end(), [&](const auto& entry) { return deeper(entry.second); });
    return false;
}

void refuseDeepNesting(const DefaultsValue& v) {
    if (nestsDeeperThan(v, KeyValueStore::kMaximumNesting))
        throw std::invalid_argument("a user default nests arrays or dictionaries deeper than 512 levels");
}

// `levels`: the arrays and dictionaries that may still open below this node.
DefaultsValue decode(const json& node, int levels) {
    // The shape is settled first because reading a missing key from a const json object is
    // undefined behaviour. A third member also makes the value damaged.
    if (!node.is_object() || node.size() != 2 || !node.contains("type") || !node.contains("value") ||
        !node["type"].is_string())
        throw DamagedFile("a value is not a tagged value");
    const std::string& type = node["type"].get_ref<const std::string&>();
    const json& value = node["value"];

    if (type == "string") {
        if (!value.is_string()) throw DamagedFile("string expected");
        return DefaultsValue(value.get<std::string>());
    }
    if (type == "integer") {
        // The parser stores non-negative integers as unsigned, so they need their own range check:
        // 9223372036854775807 is accepted and 9223372036854775808 is refused instead of wrapping
        // to a negative number. Negative numbers take the signed path below.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) throw DamagedFile("integer out of range");
            return DefaultsValue(std::int64_t(u));
        }
        if (!value.is_number_integer()) throw DamagedFile("integer expected");
        return DefaultsValue(value.get<std::int64_t>());
    }
    if (type == "real") {
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            if (text == "nan") return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
            if (text == "inf") return DefaultsValue(std::numeric_limits<double>::infinity());
            if (text == "-inf") return DefaultsValue(-std::numeric_limits<double>::infinity());
            throw DamagedFile("real expected");
        }
        // A number without a fraction is accepted too, so a hand-written 3 reads as 3.0.
        if (!value.is_number()) throw DamagedFile("real expected");
        return DefaultsValue(value.get<double>());
    }
    if (type == "boolean") {
        if (!value.is_boolean()) throw DamagedFile("boolean expected");
        return DefaultsValue(value.get<bool>());
    }
    if (type == "date") {
        if (!value.is_number() || !std::isfinite(value.get<double>())) throw DamagedFile("date expected");
        return DefaultsValue(DefaultsDate{fromSecondsSince2001(value.get<double>())});
    }
    if (type == "data") {
        if (!value.is_string()) throw DamagedFile("data expected");
        auto bytes = base64Decode(value.get_ref<const std::string&>());
        if (!bytes) throw DamagedFile("malformed base64");
        return DefaultsValue(std::move(*bytes));
    }
    // Checked before descending, which bounds the recursion by the starting level whatever the
    // file contains.
    if ((type == "array" || type == "dictionary") && levels == 0) throw DamagedFile("nested too deeply");
    if (type == "array") {
        if (!value.is_array()) throw DamagedFile("array expected");
        DefaultsArray list;
        list.reserve(value.size());
        for (const auto& item : value) list.push_back(decode(item, levels - 1));
        return DefaultsValue(std::move(list));
    }
    if (type == "dictionary") {
        if (!value.is_object()) throw DamagedFile("dictionary expected");
        DefaultsDictionary map;
        for (const auto& [key, item] : value.items()) map.emplace(key, decode(item, levels - 1));
        return DefaultsValue(std::move(map));
    }
    throw DamagedFile("unknown value type");
}

// A syntax error and a wrongly tagged value both surface as DamagedFile, the one type the
// constructor treats as a damaged file. A single bad value rejects the whole file; there is no
// partial result.
KeyValueStore::Map decodeFile(const std::string& text) {
    json root;
    try {
        root = jsonutil::parse(text);
    } catch (const JsonError& e) {
        throw DamagedFile(e.what());
    }
    if (!root.is_object()) throw DamagedFile("the file is not an object");
    KeyValueStore::Map values;
    for (const auto& [key, item] : root.items()) values.emplace(key, decode(item, KeyValueStore::kMaximumNesting));
    return values;
}

// ---- File helpers -------------------------------------------------------------------

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owns one descriptor and closes it on leaving the scope; a copy would close the same number
// twice, so copying is deleted.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
private:
    int fd_;
};

// The whole file, or nullopt when it does not exist.
std::optional<std::string> readWholeFile(const fs::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Absence is the normal state before the first write. Any other failure is thrown, so an
        // unreadable file is not mistaken for an empty store.
        if (errno == ENOENT) return std::nullopt;
        throwErrno(errno, "cannot read " + file.string());
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot read " + file.string());
        }
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

// A bare file name has an empty parent path, which the directory calls would not accept, so it
// becomes ".".
fs::path folderOf(const fs::path& file) {
    fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Replaces `file` with `content` (writeFileAtomically, private to the user), so a crash
// leaves either the old or the new file; a failure is thrown as std::system_error.
void replaceFileAtomically(const fs::path& file, std::string_view content) {
    try {
        writeFileAtomically(file, content, 0600);
    } catch (const FileSystemError& error) {
        // The errno value survives in the generic category, so hasPOSIXErrorCode still recognises
        // it; the text already holds the operation and the path.
        throwErrno(error.code(), error.what());
    }
}

}  // namespace

// ---- KeyValueStore --------------------------------------------------------------------

std::optional<DefaultsValue> KeyValueStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returned by copy while the lock is held, so the result stays valid after a later change
    // replaces the map.
    return it->second;
}

void KeyValueStore::change(const std::function<void(Map&)>& change) {
    // Held from the copy to the publishing. Without it two writers could start from the same map,
    // and the second to finish would drop the first one's change.
    std::lock_guard writing(writeMutex_);
    Map next;
    {
        std::lock_guard lock(mutex_);
        next = values_;
    }
    // mutex_ is free while the callback runs and the disk is written, so readers go on seeing the
    // old map. A throw from either step leaves values_ as it was.
    change(next);
    // The disk write happens outside the readers' lock; only the finished map is published.
    persist(next);
    std::lock_guard lock(mutex_);
    values_ = std::move(next);
}

void KeyValueStore::set(const std::string& key, DefaultsValue value) {
    // Refused before the map is copied or the disk touched, since decode would treat a file
    // holding such a value as damaged.
    refuseDeepNesting(value);
    change([&](Map& values) { values[key] = std::move(value); });
}

void KeyValueStore::remove(const std::string& key) {
    {
        // An absent key costs no disk write. The lock ends with this block because change() takes
        // the same mutex again; if the key disappears in between, the erase does nothing.
        std::lock_guard lock(mutex_);
        if (values_.count(key) == 0) return;
    }
    change([&](Map& values) { values.erase(key); });
}

std::optional<std::string> KeyValueStore::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = it->second.asString()) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> KeyValueStore::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // A stored real is not converted, not even 3.0: that would hide a type mismatch or lose a
    // fraction.
    if (const auto* v = it->second.asInteger()) return *v;
    return std::nullopt;
}

std::optional<double> KeyValueStore::real(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = it->second.asReal()) return *v;
    // Integers widen to real, so a stored 3 reads as 3.0; beyond 2^53 the result may be rounded.
    if (const auto* v = it->second.asInteger()) return double(*v);
    return std::nullopt;
}

std::optional<bool> KeyValueStore::flag(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Only a stored boolean answers; the integer 1 gives nullopt.
    if (const auto* v = it->second.asFlag()) return *v;
    return std::nullopt;
}

std::optional<SystemTime> KeyValueStore::date(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = it->second.asDate()) return v->time;
    return std::nullopt;
}

std::optional<Bytes> KeyValueStore::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = it->second.asData()) return *v;
    return std::nullopt;
}

void KeyValueStore::update(const std::function<void(Map&)>& body) {
    // The body works on a copy: when it throws or the result cannot be written, nothing changes.
    change([&](Map& values) {
        body(values);
        // The body may have touched any entry, so all are measured again. A throw here comes
        // before persist() and discards the copy.
        for (const auto& [key, value] : values) refuseDeepNesting(value);
    });
}

KeyValueStore::Map KeyValueStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// ---- FileKeyValueStore ------------------------------------------------------------------

namespace {

// Temporaries "<file>.tmp-<hex>" that a replace interrupted by a crash or a kill left behind
// (a live replace renames its temporary within moments). Regular files only; failures are
// ignored.
void removeStaleTemporaries(const fs::path& file) {
    // Must match the name writeFileAtomically builds: for "defaults.json" the prefix is
    // "defaults.json.tmp-". The settings file and its ".damaged" sibling do not start with it.
    const std::string prefix = file.filename().string() + ".tmp-";
    // The age limit spares a temporary that another process may be writing at this moment.
    const auto cutoff = fs::file_time_type::clock::now() - FileKeyValueStore::kStaleTemporaryAge;
    std::error_code ec;
    // The error_code forms keep this cleanup from failing the constructor over a folder that
    // cannot be listed; such an error just ends the loop.
    for (fs::directory_iterator it(folderOf(file), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (entry.filename().string().rfind(prefix, 0) != 0) continue;
        std::error_code statusError;
        // symlink_status looks at the entry itself, so a link with a matching name is skipped
        // instead of being judged by its target.
        if (!fs::is_regular_file(fs::symlink_status(entry, statusError))) continue;
        const auto written = fs::last_write_time(entry, statusError);
        if (statusError || written > cutoff) continue;
        fs::remove(entry, statusError);
    }
}

}  // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path file) : path_(std::move(file)) {
    std::error_code ec;
    // Comes first because both the cleanup and the later writes need the folder; an existing
    // folder is no error.
    fs::create_directories(folderOf(path_), ec);
    if (ec) throw std::system_error(ec, "cannot create " + folderOf(path_).string());
    removeStaleTemporaries(path_);

    const auto text = readWholeFile(path_);
    // No file means an empty store; the file first appears when a change is persisted.
    if (!text) return;
    try {
        // No lock is needed, as no other thread can know this object yet.
        values_ = decodeFile(*text);
    } catch (const DamagedFile&) {
        // Keep the damaged file for inspection and start afresh.
        const fs::path aside = path_.string() + ".damaged";
        // A rename that fails is thrown instead of ignored: carrying on with an empty map would
        // let the next change overwrite the damaged content. A rename that succeeds replaces an
        // earlier ".damaged" file.
        if (::rename(path_.c_str(), aside.c_str()) != 0) throwErrno(errno, "cannot move aside " + path_.string());
        values_.clear();
    }
}

std::shared_ptr<FileKeyValueStore> FileKeyValueStore::standard() {
    // One store per file in the process, so two owners never overwrite each other's changes.
    static std::mutex registryMutex;
    // Weak pointers let a store go with its last owner; the next call then finds an expired entry
    // and reads the file anew.
    static std::map<fs::path, std::weak_ptr<FileKeyValueStore>> registry;

    const fs::path file = configDirectory() / "defaults.json";
    {
        std::lock_guard lock(registryMutex);
        if (auto existing = registry[file].lock()) return existing;
    }
    // Opened outside the registry's lock; when another thread got there first, its store wins.
    auto store = std::make_shared<FileKeyValueStore>(file);
    std::lock_guard lock(registryMutex);
    auto& slot = registry[file];
    // Looked up a second time because the lock was released while the file was read. The losing
    // store has only loaded the file, so dropping it loses no change.
    if (auto existing = slot.lock()) return existing;
    slot = store;
    return store;
}

void FileKeyValueStore::persist(const Map& values) {
    json root = json::object();
    // The whole map is written on every change, so the cost of setting one key grows with the size
    // of the store.
    for (const auto& [key, value] : values) root[key] = encode(value);
    // Throws on text that is not UTF-8, before anything is written. The writer does not
    // recurse.
    std::string text = jsonutil::sortedCompact(root);
    text += '\n';
    replaceFileAtomically(path_, text);
}

}  // namespace vandrel::platform
