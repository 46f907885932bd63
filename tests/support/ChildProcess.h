#pragma once
// A child process started from an argument vector (never a shell) for tests: the transfer
// child of the kill tests, the engine start-up child, a private D-Bus daemon, the program
// itself in the command-line tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vandrel::test {

// A started child process; killed (if still running) and reaped on destruction.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path standardOutput;  // appended to (created when missing)
        std::optional<std::filesystem::path> standardError;  // none: the same file as the output
        // The child's whole environment ("NAME=value"); none: this process's.
        std::optional<std::vector<std::string>> environment;
        // Sent to the child by the kernel when the thread that started it ends, however it
        // ends (a test killed at its time limit included); 0: none. Start such a child from
        // the thread that outlives it (a test's own thread).
        int parentDeathSignal = 0;
    };

    // Both outputs to `output`.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output)
        : ChildProcess(argv, Options{output, std::nullopt, std::nullopt}) {}

    ChildProcess(const std::vector<std::string>& argv, const Options& options) {
        std::vector<char*> raw;
        for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        std::vector<char*> rawEnvironment;
        if (options.environment) {
            for (const auto& e : *options.environment) rawEnvironment.push_back(const_cast<char*>(e.c_str()));
            rawEnvironment.push_back(nullptr);
        }
        if (options.parentDeathSignal != 0) {
            startWithParentDeathSignal(raw, options, options.environment ? rawEnvironment.data() : environ);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, options.standardOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        if (options.standardError) {
            posix_spawn_file_actions_addopen(&actions, 2, options.standardError->c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
        } else {
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        const int rc = posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(),
                                   options.environment ? rawEnvironment.data() : environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("posix_spawn failed");
    }
    ~ChildProcess() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::seconds(30));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends `number` while the process has not been reaped: once it has, its pid may already
    // belong to another process (pids are reused, quickly when many tests start children).
    void signal(int number) {
        if (!reaped_) ::kill(pid_, number);
    }
    void kill() { signal(SIGKILL); }
    pid_t pid() const { return pid_; }
    // The wait status once the process has ended (kept after it was reaped), or nullopt after
    // `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        if (reaped_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                status_ = status;
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    // fork and exec, the child asking for the signal before the exec (only async-signal-safe
    // calls between the two). A parent that ended before the request took effect is seen
    // by its pid no longer being the child's parent: the child ends at once.
    void startWithParentDeathSignal(const std::vector<char*>& argv, const Options& options, char** environment) {
        const pid_t parent = ::getpid();
        const std::string error = options.standardError ? options.standardError->string() : std::string();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ > 0) return;
        if (::prctl(PR_SET_PDEATHSIG, options.parentDeathSignal) != 0 || ::getppid() != parent) ::_exit(127);
        const int out = ::open(options.standardOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(127);
        const int err = error.empty() ? out : ::open(error.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace vandrel::test
