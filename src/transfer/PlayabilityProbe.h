#pragma once
// A video can match the cloud's content hash and still not open when the cloud itself
// holds a damaged file. The playability probe runs ffprobe on a downloaded file and fails
// when ffprobe cannot read the container and its streams. Photos and audio files are not
// probed.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "support/Clock.h"

namespace vandrel {

struct PlayabilityProbeSettings {
    std::filesystem::path ffprobePath = "/usr/bin/ffprobe";
    // A probe that has not ended by then is killed and counts as a failed probe, so that a
    // damaged file can never hold its volume's verifier grant for good.
    Duration timeLimit = std::chrono::seconds(120);
    // How much of ffprobe's output (the end of it) is kept for the failure text.
    std::size_t outputTailBytes = 16384;
    // Measures the time limit; must move by itself.
    std::shared_ptr<Clock> clock = Clock::system();
};

// Whether the file is probed at all: not for photo and audio extensions (letter case
// ignored), looking past a trailing ".partial"; every other file is, also one without an
// extension.
bool isPlayabilityProbed(const std::filesystem::path& file);

// Returns when the file is playable or is not probed. Otherwise throws
// TransferEngineError::ffprobeFailed with ffprobe's output (the tail of it; "ffprobe failed"
// when that is not UTF-8), also when ffprobe ran past the time limit. When ffprobe cannot
// be started, throws FileSystemError. Blocks the calling thread while ffprobe runs; ffprobe
// gets the absolute path and may read local files only.
void probePlayability(const std::filesystem::path& file, const PlayabilityProbeSettings& settings = {});

}  // namespace vandrel
