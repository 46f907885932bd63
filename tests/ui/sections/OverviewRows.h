#pragma once
// A queue row of the overview's tests: "Проект " + id in `state` on `track` with its selected
// and verified file counts.
#include <cstdint>
#include <string>
#include <utility>

#include "model/QueueRecords.h"

namespace vandrel::test {

inline QueueSnapshot overviewRow(std::string id, TransferState state, MediaTrack track = MediaTrack::video,
                                 std::int64_t selected = 1, std::int64_t verified = 0) {
    QueueSnapshot r;
    r.id = std::move(id);
    r.projectName = "Проект " + r.id;
    r.state = state;
    r.mediaTrack = track;
    r.selectedFiles = selected;
    r.verifiedFiles = verified;
    return r;
}

}  // namespace vandrel::test
