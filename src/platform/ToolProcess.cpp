#include "platform/ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/FileSystemError.h"

extern char** environ;

namespace vandrel {
namespace {

class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() { close(); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    void close() {
        if (fd_ >= 0) {
            (void)::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Keeps the last `capacity` bytes appended; trims in batches so that appending stays cheap.
class OutputTail {
public:
    explicit OutputTail(std::size_t capacity) : capacity_(capacity) {}
    void append(const char* data, std::size_t size) {
        text_.append(data, size);
        if (text_.size() > 2 * capacity_ + 65536) trim();
    }
    void finish(ToolProcessResult& result) {
        trim();
        result.outputTail = std::move(text_);
        result.outputTruncated = truncated_;
    }

private:
    void trim() {
        if (text_.size() <= capacity_) return;
        text_.erase(0, text_.size() - capacity_);
        truncated_ = true;
    }
    std::size_t capacity_;
    std::string text_;
    bool truncated_ = false;
};

// Reads what the pipe holds now, without waiting. false once the pipe reached its end.
bool drainAvailable(int fd, OutputTail& tail) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            tail.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;  // other errors end the reading
    }
}

// Whether the child has ended, leaving it unreaped so its process group id stays ours.
bool hasEnded(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
        if (errno == EINTR) continue;
        return true;  // ECHILD: somebody else reaped it; nothing is left to wait for
    }
}

// The wait status, or nullopt when the status is lost (somebody else reaped the child).
std::optional<int> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return status;
}

}  // namespace

ToolProcessResult runToolProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 Duration timeLimit, std::size_t outputTailBytes, Clock& clock) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw FileSystemError(errno, "pipe", executable);
    FdGuard readEnd(fds[0]);
    FdGuard writeEnd(fds[1]);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t noSignals;
    sigset_t defaultSignals;
    sigemptyset(&noSignals);
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) throw FileSystemError(spawnError, "posix_spawn", executable);
    writeEnd.close();

    ToolProcessResult result;
    OutputTail tail(outputTailBytes);
    const Duration start = clock.monotonicNow();
    const Duration deadline = timeLimit >= Duration::max() - start ? Duration::max() : start + timeLimit;
    bool pipeOpen = true;
    for (;;) {
        if (hasEnded(pid)) break;
        const Duration remaining = deadline - clock.monotonicNow();
        if (remaining <= Duration::zero()) {
            result.timedOut = true;
            break;
        }
        // While output flows the pipe wakes us; once it is closed only the exit is left to
        // see, which follows at once in every ordinary case.
        const auto slice = std::min<Duration>(remaining, pipeOpen ? std::chrono::milliseconds(50) : std::chrono::milliseconds(2));
        const int timeoutMs = static_cast<int>(
            std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (pipeOpen) {
            pollfd descriptor{readEnd.get(), POLLIN, 0};
            const int ready = ::poll(&descriptor, 1, timeoutMs);
            if (ready > 0) {
                char buffer[65536];
                const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
                if (n > 0) tail.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN)) pipeOpen = false;
            }
        } else {
            ::poll(nullptr, 0, timeoutMs);
        }
    }

    // The tool has ended or is out of time: end whatever is left of its process group
    // (after a normal exit that is only a helper still holding the pipe, if any), take
    // what the pipe still holds and reap the tool.
    ::kill(-pid, SIGKILL);
    if (result.timedOut) ::kill(pid, SIGKILL);
    if (pipeOpen) {
        ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
        drainAvailable(readEnd.get(), tail);
    }
    const std::optional<int> status = reap(pid);
    if (!status) {
        result.exitStatus = -1;  // unknown, never taken for success
    } else if (WIFSIGNALED(*status)) {
        result.signaled = true;
        result.terminatingSignal = WTERMSIG(*status);
    } else if (WIFEXITED(*status)) {
        result.exitStatus = WEXITSTATUS(*status);
    } else {
        result.exitStatus = -1;
    }
    tail.finish(result);
    return result;
}

}  // namespace vandrel
