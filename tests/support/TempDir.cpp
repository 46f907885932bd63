/*
 * Gives tests a scratch folder, whole-file helpers and environment changes that are undone
 * afterwards. TempHomeTest ties them together: SetUp makes the folder and then points the home
 * variables into it through ScopedEnv, and TearDown undoes both in reverse order. ScopedEnv notes
 * a variable's state before its first change, and restore replays those notes.
 */
#include "support/TempDir.h"

#include "support/LoopVolume.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace vandrel::test {

TempDir::TempDir() {
    static std::once_flag released;
    // Runs before this process makes its first folder; the result is dropped, so the test goes on
    // whatever it reports.
    std::call_once(released, [] { (void)releaseLoopDevicesOfEndedTests(); });
    auto base = std::filesystem::temp_directory_path() /
                (std::string(kNamePrefix) + std::to_string(::getpid()) + "-XXXXXX");
    std::string pattern = base.string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::path(buffer.data());
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // permissions follows symlinks, so a linked folder is skipped, or its target would change.
        // The iterator enters a folder only on the next increment, when the added bits already
        // apply.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ScopedEnv::restore() {
    for (auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    saved_.clear();
}

void ScopedEnv::remember(const std::string& name) {
    // Keeps the first note only: after HOME is set twice, restore must still bring back the value
    // from before the first call.
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
}

void TempHomeTest::SetUp() {
    dir_ = std::make_unique<TempDir>();
    auto root = dir_->path();
    std::filesystem::create_directories(root / "run");
    // Sets exactly 0700 whatever the umask, as the XDG specification asks of the runtime folder.
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    env_.set("HOME", root.string());
    env_.set("XDG_DATA_HOME", (root / ".local/share").string());
    env_.set("XDG_CACHE_HOME", (root / ".cache").string());
    env_.set("XDG_CONFIG_HOME", (root / ".config").string());
    env_.set("XDG_RUNTIME_DIR", (root / "run").string());
}

void TempHomeTest::TearDown() {
    // Goes first, so that HOME no longer names the folder when it is deleted.
    env_.restore();
    dir_.reset();
}

}  // namespace vandrel::test
