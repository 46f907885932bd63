#pragma once
// A child process started from an argument vector (never a shell) for tests: the transfer
// child of the kill tests, the engine start-up child, a private D-Bus daemon, the program
// itself in the command-line tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace vandrel::test
