#pragma once
// The moment and the queue jobs the archive screen's Qt-free tables are built from: a job of
// four selected files named "Проект <id>" with the project id "p-<id>", at a fixed "now".
#include <chrono>
#include <string>
#include <string_view>

#include "model/QueueRecords.h"
#include "support/Time.h"

namespace vandrel::test {

inline constexpr SystemTime kArchiveNow = kReferenceDate + std::chrono::seconds(1'000'000);
inline constexpr std::string_view kNbsp = "\u00a0";

inline QueueSnapshot archiveTableJob(std::string id, TransferState state, MediaTrack track = MediaTrack::video) {
    QueueSnapshot s;
    s.id = id;
    s.projectID = "p-" + id;
    s.projectName = "Проект " + id;
    s.state = state;
    s.mediaTrack = track;
    s.selectedFiles = 4;
    return s;
}

}  // namespace vandrel::test
