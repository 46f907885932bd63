#pragma once
// Starting and awaiting other programs without a shell.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::platform {

// Where a detached program's standard output and error go.
enum class SpawnedOutput {
    null,       // /dev/null
    inherited,  // this process's own
};

// Starts the program at the path argv[0] (no search, no shell) with `argv`, standard input
// on /dev/null and standard output and error as `output` says, in a new session (so it has
// its own process group and outlives its starter). The program's own descriptors are
// close-on-exec. Returns the process identifier; throws FileSystemError with posix_spawn's
// error.
pid_t spawnDetached(const std::vector<std::string>& argv, SpawnedOutput output = SpawnedOutput::null);

// Waits up to `limit` for the process `pid` (any process, not only a child) to end; a
// zombie counts as ended. Uses pidfd_open + poll; where that is unavailable, probes with
// kill(pid, 0) every `probeInterval`. True when it ended.
bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds limit,
                       std::chrono::milliseconds probeInterval = std::chrono::milliseconds(100));

// The wait status of the child `pid` when it has ended (reaping it), else nullopt.
std::optional<int> reapIfEnded(pid_t pid);

}  // namespace vandrel::platform
