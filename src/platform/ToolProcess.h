#pragma once
// Runs an external tool with an argument vector (never through a shell), its standard
// output and standard error in one pipe that is read while the tool runs, keeping only a
// bounded tail of what it printed, and ends it after a time limit.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Clock.h"

namespace vandrel {

struct ToolProcessResult {
    bool timedOut = false;     // the time limit ended it (it was killed)
    bool signaled = false;     // it ended by a signal (timedOut implies this)
    int exitStatus = 0;        // when it exited normally
    int terminatingSignal = 0; // when it ended by a signal
    std::string outputTail;    // the last bytes it printed, at most the requested tail
    bool outputTruncated = false;  // more was printed than the tail holds

    bool succeeded() const { return !signaled && exitStatus == 0; }
};

// Starts `executable` (an absolute path) with `arguments` (without argv[0]; argv[0] is the
// executable's path). Standard input is /dev/null. The tool runs in a process group of its
// own; when the time limit passes the whole group is killed and reaped, and when the tool
// has exited anything still holding its output pipe in that group is ended too, so the
// call always returns. Blocks the calling thread. `clock` measures the limit and must move
// by itself (a real clock). Throws FileSystemError when the tool cannot be started.
ToolProcessResult runToolProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                 Duration timeLimit, std::size_t outputTailBytes, Clock& clock);

}  // namespace vandrel
