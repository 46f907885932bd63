#pragma once
// The queue screen's list as one flat sequence of items, so that one ListView builds only the
// items in view even for a job with thousands of loaded files: per visible project its header
// and, while the job is expanded, its last error, the busy line, the page-load error, one item
// per loaded file and the load-more button. Each item carries what it shows, already decided
// (QueueDerivations.h), and whether it opens or closes its project's panel; QML draws it.
//
// Shown through RecordListModel<QueueScreenItem> (identity `key`: the kind, the job id and,
// for a file, the file id), so a republished queue touches only the items that changed.
// Roles are the field names; "kind" is the kind's raw value, "locations" a list of
// {text, color} maps, "menu" a list of {title, command} maps, "progress" −1 when hidden.
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_model/RecordListModel.h"
#include "ui/screens/QueueDerivations.h"

namespace vandrel {

struct QueueScreenItem {
    enum class Kind { header, lastError, loading, pageError, file, loadMore };

    Kind kind = Kind::header;
    std::string key;
    std::string jobID;
    std::string projectName;  // every item: the icon-only controls' accessible names
    bool opensPanel = false;   // the first item of its project
    bool closesPanel = false;  // the last item of its project
    // header: the project name; lastError, pageError: the text; file: its name;
    // loadMore: the button's title.
    std::string title;
    std::string detail;  // header: the detail line; file: its size
    std::vector<LocationText> locations;
    std::string dotColor = "textSecondary";
    double progress = -1;
    std::string status;       // header: the status word; file: its status text
    std::string statusColor = "textSecondary";  // a colour token's name
    bool expanded = false;
    std::vector<QueueRowCommand> menu;
    std::string fileID;
    FileSymbol symbol{"", "textTertiary"};
    bool revealable = false;

    bool operator==(const QueueScreenItem&) const = default;
};

std::string_view rawValue(QueueScreenItem::Kind kind);  // "header", "lastError", …

// What the items are built from: the visible rows (QueueDerivations' visibleQueueRows) and the
// model's per-job maps and disk sets as it published them.
struct QueueItemInputs {
    std::span<const QueueSnapshot* const> rows;
    std::span<const ProjectArchiveLocation> locations;
    const std::set<std::string>* expanded = nullptr;
    const std::map<std::string, std::vector<QueueFileSnapshot>>* files = nullptr;
    const std::map<std::string, std::int64_t>* fileTotals = nullptr;
    const std::set<std::string>* filesLoading = nullptr;
    const std::map<std::string, std::string>* filesErrors = nullptr;
    const std::set<std::string>* mountedVolumeUUIDs = nullptr;
    const std::set<std::string>* replacedVolumeUUIDs = nullptr;
    // The status word and its colour token of a job (the model's, with its own clock).
    std::function<std::pair<std::string, std::string>(const QueueSnapshot&)> status;
};
// The items in order; every pointer of the inputs must be set.
std::vector<QueueScreenItem> queueScreenItems(const QueueItemInputs& in);

template <>
struct RowFace<QueueScreenItem> {
    static std::string id(const QueueScreenItem& item) { return item.key; }
    static const RoleTable<QueueScreenItem>& roles();
    static const DerivedRoleTable<QueueScreenItem>& derived();
    static std::uint64_t timeKey(const QueueScreenItem&, SystemTime) { return 0; }
};

}  // namespace vandrel
