/*
 * Screens an address by scheme and host, starts the desktop's launcher on it as a child process,
 * and polls that child for up to five seconds to turn its exit status into the result. The child
 * gets /dev/null for its standard streams, so it shares no terminal with the program.
 */
#include "cloud/BrowserOpener.h"

#include "model/CatalogServerAddress.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vandrel {

bool isOpenableWebURL(const std::string& url) {
    const std::string scheme = urlScheme(url);
    if (scheme == "https")
        return !urlHost(url).empty();
    if (scheme != "http")
        return false;
    const std::string host = urlHost(url);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool XdgBrowserOpener::open(const std::string& url) {
    if (!isOpenableWebURL(url))
        return false;
    std::string tool = "/usr/bin/xdg-open";
    std::string argument = url;
    // posix_spawn takes pointers to non-const characters, so the argument vector points into local
    // copies that live until the call returns.
    char* argv[] = {tool.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the result is 0 while the child still runs and its pid once it has ended;
        // pausing 20 ms between calls makes at most about 250 rounds.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Some launchers stay with the browser they started.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace vandrel
