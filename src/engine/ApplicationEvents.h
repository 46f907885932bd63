#pragma once
// The engine's disk operations report what they changed as one application event each,
// best effort: the event is written in an immediate transaction of its own after the
// work, and a failure to write it is rolled back and dropped.
#include <optional>
#include <string>
#include <string_view>

#include "store/SQLiteStore.h"

namespace vandrel {

// BEGIN IMMEDIATE; the job_history row of the event; COMMIT. Never throws.
void recordApplicationEventBestEffort(SQLiteStore& store, std::string_view event, const std::string& detail) noexcept;

}  // namespace vandrel
