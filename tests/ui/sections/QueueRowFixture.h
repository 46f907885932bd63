#pragma once
// A queue row of the queue section's presenter tests: id, "Проект " + id, state and track.
#include <string>

#include "model/QueueRecords.h"

namespace vandrel::test {

inline QueueSnapshot queueRow(const std::string& id, TransferState state, MediaTrack track = MediaTrack::video) {
    QueueSnapshot row;
    row.id = id;
    row.projectName = "Проект " + id;
    row.state = state;
    row.mediaTrack = track;
    return row;
}

}  // namespace vandrel::test
