#pragma once
// The queue section's project cards and the file rows of an expanded card as list items, each
// carrying what it shows already decided (QueueResultsDerivations.h), so that a republished
// queue touches only the cards and rows that changed. Shown through RecordListModel (a card
// keyed by its job id, a file row by its file id); roles are the field names.
//
// A card's `section` says what its file section shows: "" collapsed, "reading" while the
// first page loads and nothing is loaded, "error" when the last read failed (in place of the
// list, even over loaded files), else "list". `files` is the card's own file list while it
// is expanded (owned by the presenter), else null. The project command's raw value, title
// and symbol are roles of `command`; `statusTone` and `section` view static texts, so a card
// moves cheaply when the list shifts.
#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_model/RecordListModel.h"
#include "ui/sections/QueueResultsDerivations.h"

namespace vandrel {

struct QueueResultCardItem {
    std::string jobID;
    std::string projectName;
    std::string countText;
    bool hasProgress = false;
    double progress = 0;  // 0…1
    std::string percentText;
    std::string status;
    std::string_view statusTone = "textSecondary";
    bool expanded = false;
    bool pending = false;  // a project command runs
    QueueProjectCommand command = QueueProjectCommand::none;
    std::string_view section;
    std::string error;
    std::string countLine;
    bool loading = false;
    bool moreOffered = false;
    QObject* files = nullptr;

    bool operator==(const QueueResultCardItem&) const = default;
};

struct QueueResultFileItem {
    std::string fileID;
    std::string displayPath;
    bool included = false;
    bool pending = false;
    double progress = 0;  // durable bytes of the size, 0…1
    QueueFileRowFace face;

    bool operator==(const QueueResultFileItem&) const = default;
};

// What a card is built from: the model's per-job values as it published them, the card's
// search and its file list.
struct QueueResultInputs {
    const std::set<std::string>* expanded = nullptr;
    const std::map<std::string, std::vector<QueueFileSnapshot>>* files = nullptr;
    const std::map<std::string, std::int64_t>* fileTotals = nullptr;
    const std::map<std::string, std::int64_t>* nextOffsets = nullptr;
    const std::set<std::string>* filesLoading = nullptr;
    const std::map<std::string, std::string>* filesErrors = nullptr;
    const std::set<std::string>* projectPending = nullptr;
    SystemTime now{};
};
QueueResultCardItem queueResultCardItem(const QueueResultInputs& in, const QueueSnapshot& job, const std::string& search,
                                        QObject* files);
// The rows of a card's file list: the loaded files the search keeps, in order.
std::vector<QueueResultFileItem> queueResultFileItems(const std::vector<QueueFileSnapshot>& files,
                                                      const std::string& search, const std::set<std::string>& pending);

template <>
struct RowFace<QueueResultCardItem> {
    static std::string id(const QueueResultCardItem& item) { return item.jobID; }
    static const RoleTable<QueueResultCardItem>& roles();
    static const DerivedRoleTable<QueueResultCardItem>& derived();
    static std::uint64_t timeKey(const QueueResultCardItem&, SystemTime) { return 0; }
};

template <>
struct RowFace<QueueResultFileItem> {
    static std::string id(const QueueResultFileItem& item) { return item.fileID; }
    static const RoleTable<QueueResultFileItem>& roles();
    static const DerivedRoleTable<QueueResultFileItem>& derived();
    static std::uint64_t timeKey(const QueueResultFileItem&, SystemTime) { return 0; }
};

}  // namespace vandrel
