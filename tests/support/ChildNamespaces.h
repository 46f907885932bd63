#pragma once
// Helpers for tests that run a body in a forked child inside namespaces of its own (network,
// mount, user), so the machine's own network and mounts are never seen or touched.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <string>

namespace vandrel::test {

// The exit status a child uses to say that the namespaces cannot be made here.
inline constexpr int kNamespacesRefused = 77;

// Writes `text` to a /proc file (uid_map, gid_map, setgroups); false on any failure.
inline bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the child: new namespaces of `flags` inside a new user namespace in which the caller
// (`uid`, `gid` of the parent) is root. False when they cannot be made.
inline bool unshareAsRoot(int flags, uid_t uid, gid_t gid) {
    return ::unshare(CLONE_NEWUSER | flags) == 0 && writeProcFile("/proc/self/setgroups", "deny") &&
           writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace vandrel::test
