/*
 * Splits a path into the folder that holds mounted volumes, the volume's name and what follows.
 * The list of such folders is process-wide: mountRoots fills it with the defaults at its first
 * call unless setMountRoots came earlier, and both take one mutex. Callers get a copy, so matching
 * runs without the lock.
 */
#include "platform/MountRoots.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace vandrel::platform {

namespace {

std::string currentUserName() {
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
        result->pw_name != nullptr)
        return result->pw_name;
    return {};
}

// Trailing slashes must go because volumeOfPath expects a slash right after the root: "/mnt//"
// becomes "/mnt". Empty entries and "/" are dropped.
std::vector<std::string> cleaned(std::vector<std::string> roots) {
    std::vector<std::string> out;
    for (auto& root : roots) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        if (root.empty() || root == "/") continue;
        out.push_back(std::move(root));
    }
    return out;
}

std::mutex& rootsMutex() {
    static std::mutex mutex;
    return mutex;
}

// An unset optional means the defaults are still to be computed; an empty list given to
// setMountRoots stays empty.
std::optional<std::vector<std::string>>& configuredRoots() {
    static std::optional<std::vector<std::string>> roots;
    return roots;
}

}  // namespace

std::vector<std::string> defaultMountRoots() {
    std::vector<std::string> roots;
    if (const char* extra = std::getenv(kMountRootsVariable); extra != nullptr) {
        std::vector<std::string> configured;
        std::string_view rest(extra);
        // A value of "/a::b:/c/" gives "/a" and "/c": empty and relative entries are skipped, and
        // cleaned strips the last slash.
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/') configured.emplace_back(entry);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        roots = cleaned(std::move(configured));
    }
    const std::string user = currentUserName();
    if (!user.empty() && user.find('/') == std::string::npos) {
        roots.push_back("/media/" + user);
        roots.push_back("/run/media/" + user);
    }
    roots.emplace_back("/mnt");
    roots.emplace_back("/Volumes");
    return roots;
}

std::vector<std::string> mountRoots() {
    std::lock_guard lock(rootsMutex());
    if (!configuredRoots()) configuredRoots() = defaultMountRoots();
    return *configuredRoots();
}

void setMountRoots(std::vector<std::string> roots) {
    auto list = cleaned(std::move(roots));
    std::lock_guard lock(rootsMutex());
    configuredRoots() = std::move(list);
}

std::optional<VolumePath> volumeOfPath(std::string_view path, const std::vector<std::string>& roots) {
    std::optional<VolumePath> best;
    for (const auto& root : roots) {
        // At least one character must follow the root and its slash, which also keeps the index
        // path[root.size()] in range.
        if (root.empty() || path.size() <= root.size() + 1) continue;
        if (path.substr(0, root.size()) != root || path[root.size()] != '/') continue;
        const std::size_t nameStart = root.size() + 1;
        std::size_t nameEnd = path.find('/', nameStart);
        if (nameEnd == std::string_view::npos) nameEnd = path.size();
        if (nameEnd == nameStart) continue;
        // The longest root wins, and the first among equals in length. With "/mnt" and "/mnt/usb",
        // the path "/mnt/usb/disk/a" gives the volume "disk" and the rest "/a".
        if (best && best->mountRoot.size() >= root.size()) continue;
        VolumePath found;
        found.mountRoot = root;
        found.volumeName = std::string(path.substr(nameStart, nameEnd - nameStart));
        found.volumeRoot = std::string(path.substr(0, nameEnd));
        found.rest = std::string(path.substr(nameEnd));
        best = std::move(found);
    }
    return best;
}

std::optional<VolumePath> volumeOfPath(std::string_view path) { return volumeOfPath(path, mountRoots()); }

}  // namespace vandrel::platform
