#pragma once
// One project line of a cloud inventory: what the inventory service reports per project
// and what the store reads back for the inventory screens. Identity: id.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Time.h"

namespace vandrel {

struct InventoryRow {
    std::string id{};  // the project id
    std::string projectName{};
    std::optional<SystemTime> eventDate{};
    std::vector<std::string> sourceLabels{};
    std::int64_t cloudFiles = 0;
    std::int64_t cloudBytes = 0;
    std::int64_t localFiles = 0;
    std::int64_t localBytes = 0;
    std::string status{};  // the project's status text

    const std::string& identity() const { return id; }
    bool operator==(const InventoryRow&) const = default;
};

}  // namespace vandrel
