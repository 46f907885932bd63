/*
 * Starts a program in a session of its own, waits a limited time for a process to end, and
 * collects the exit status of a child. spawnDetached does not wait for the program it starts, and
 * waitForProcessEnd only observes, so a child that has ended remains a zombie until reapIfEnded or
 * another wait collects it.
 */
#include "platform/ProcessSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/FileSystemError.h"

extern char** environ;

namespace vandrel::platform {

pid_t spawnDetached(const std::vector<std::string>& argv, SpawnedOutput output) {
    if (argv.empty()) throw FileSystemError(EINVAL, "spawn", "");
    std::vector<char*> raw;
    // The pointers borrow the strings of `argv`, which outlives the call; the list must end with a
    // null pointer.
    for (const auto& argument : argv) raw.push_back(const_cast<char*>(argument.c_str()));
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == SpawnedOutput::null) {
        for (int fd : {1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    }
    // The new session cuts the child off from the terminal and its Ctrl-C. Blocked and ignored
    // signals would otherwise be inherited through exec, hence the empty mask and the defaults.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid = -1;
    // argv[0] is used as a path, with no search in PATH. Errors come back as the result, not in
    // errno.
    const int result = ::posix_spawn(&pid, raw[0], &actions, &attributes, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw FileSystemError(result, "spawn", argv[0]);
    return pid;
}

bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds probeInterval) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        for (;;) {
            // Worked out anew after an interruption. It is held at 0 or above, since a negative
            // timeout would make poll wait forever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{pidfd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            ::close(pidfd);
            return ready > 0;
        }
    }
    // errno is still that of pidfd_open: ESRCH means the process is gone, other errors lead to
    // probing.
    if (errno == ESRCH) return true;
    for (;;) {
        // Probed before the deadline is checked, so a limit of 0 still gets one look.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(probeInterval);
    }
}

std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // This is the raw wait status: exit code 3 arrives as 768, to be read with WEXITSTATUS.
    if (result == pid) return status;
    // No such child, perhaps because it was already collected: reported as 0, the same as a normal
    // exit with code 0.
    if (result < 0 && errno == ECHILD) return 0;
    return std::nullopt;
}

}  // namespace vandrel::platform
