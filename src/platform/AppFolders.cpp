/*
 * Resolves the per-user base folders from the XDG variables or, failing those, from fixed folders
 * under the home folder. The application's own data, cache and config folders go through
 * appDirectory, which appends the application name; the data home and autostart folders are built
 * straight on baseDirectory. Each of these lookups creates its folder before returning it, so a
 * call can throw as well as touch the disk. Nothing is cached: a changed environment shows in the
 * next call.
 */
#include "platform/AppFolders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAppFolderName = "Vandrel";

// The base folder named by an XDG variable; relative or empty values are ignored.
fs::path baseDirectory(const char* variable, const char* fallbackUnderHome) {
    if (const char* value = std::getenv(variable); value && *value) {
        fs::path path(value);
        if (path.is_absolute()) return path;
    }
    return homeDirectory() / fallbackUnderHome;
}

fs::path appDirectory(const char* variable, const char* fallbackUnderHome) {
    const fs::path dir = baseDirectory(variable, fallbackUnderHome) / kAppFolderName;
    createPrivateDirectories(dir);
    return dir;
}

}  // namespace

// The base-directory rule of the XDG specification.
void createPrivateDirectories(const fs::path& dir) {
    // Grows the path one component at a time: for /home/u/.cache it tries /, /home, /home/u and
    // then /home/u/.cache.
    fs::path current;
    for (const auto& part : dir) {
        current /= part;
        struct stat info {};
        // stat follows links, so a component that is a symbolic link to a folder counts as
        // existing.
        if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        const int error = errno;
        // Another process may have created it meanwhile.
        if (error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        // EEXIST left over here means the name is taken by something that is not a folder, hence
        // ENOTDIR.
        throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(),
                                "cannot create " + current.string());
    }
}

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* result = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
        // The entry did not fit: double the buffer and ask again. From 16384 bytes that allows six
        // doublings, up to 1 MiB, after which ERANGE is thrown like other errors.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0) throw std::system_error(error, std::generic_category(), "cannot find the home folder");
        if (!result || !result->pw_dir || !*result->pw_dir)
            throw std::system_error(ENOENT, std::generic_category(), "cannot find the home folder");
        return fs::path(result->pw_dir);
    }
}

fs::path dataDirectory() { return appDirectory("XDG_DATA_HOME", ".local/share"); }
fs::path dataHomeDirectory() {
    const fs::path dir = baseDirectory("XDG_DATA_HOME", ".local/share");
    createPrivateDirectories(dir);
    return dir;
}
fs::path cacheDirectory() { return appDirectory("XDG_CACHE_HOME", ".cache"); }
fs::path configDirectory() { return appDirectory("XDG_CONFIG_HOME", ".config"); }
fs::path autostartDirectory() {
    const fs::path dir = baseDirectory("XDG_CONFIG_HOME", ".config") / "autostart";
    createPrivateDirectories(dir);
    return dir;
}

}  // namespace vandrel::platform
