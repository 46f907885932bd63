/*
 * Turns a backlog's three counts into one JSON object.
 */
#include "store/QueuePlanRecords.h"

namespace vandrel {

void to_json(json& j, const UnqueuedBacklog& value) {
    j = json{{"projects", value.projects}, {"files", value.files}, {"bytes", value.bytes}};
}

}  // namespace vandrel
