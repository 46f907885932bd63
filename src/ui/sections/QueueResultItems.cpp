/*
 * Builds the display items of the queue's project cards and of the file rows inside an expanded
 * card, and gives the list model the roles through which QML reads them. A card takes its header
 * from the project and its file section from the per-job maps in the inputs, looked up by job id.
 * A file row starts from the search filter and takes its look from queueFileRowFace. Wording,
 * tones and commands come from the derivation functions, so this code mainly decides which parts
 * get filled. The only lasting state is constant function-local statics: an empty file list and
 * the role tables.
 */
#include "ui/sections/QueueResultItems.h"

#include <QString>
#include <QVariant>

#include <algorithm>

#include "ui/screens/OptionalLookup.h"
#include "ui/sections/QmlText.h"

namespace vandrel {

// Fills the header fields for every card, then the file section only for an expanded one. `files`
// is stored as passed, without taking ownership, and a collapsed card never carries it.
QueueResultCardItem queueResultCardItem(const QueueResultInputs& in, const QueueSnapshot& job, const std::string& search,
                                        QObject* files) {
    // A named empty list lets `list` below bind by reference in both cases; a temporary in that
    // conditional would copy the loaded vector each time.
    static const std::vector<QueueFileSnapshot> noFiles;
    QueueResultCardItem item;
    item.jobID = job.id;
    item.projectName = job.projectName;
    item.countText = queueResultCountText(job);
    // A percent text exists only when the total is at least 1, so the division below cannot be by
    // zero. Without it the card keeps hasProgress false, progress 0 and an empty text.
    if (auto percent = queueResultPercentText(job.bytesCompleted, job.bytesTotal)) {
        item.hasProgress = true;
        // Clamped in the same way as the percent text, so bar and text agree: 50 of 200 bytes
        // gives 0.25 beside "25.0%", and 250 of 200 gives 1.0.
        item.progress = std::clamp(double(job.bytesCompleted) / double(job.bytesTotal), 0.0, 1.0);
        item.percentText = std::move(*percent);
    }
    item.status = job.compactStatusTitle(in.now);
    item.statusTone = queueResultTone(job);
    item.expanded = holds(in.expanded, job.id);
    item.pending = holds(in.projectPending, job.id);
    item.command = queueProjectCommand(job);
    // A collapsed card leaves section, error, countLine, loading, moreOffered and files at their
    // defaults. Changes to its loaded files therefore don't make it compare unequal to its
    // previous item.
    if (!item.expanded) return item;

    const auto* loaded = lookup(in.files, job.id);
    const auto& list = loaded ? *loaded : noFiles;
    item.loading = holds(in.filesLoading, job.id);
    const auto* error = lookup(in.filesErrors, job.id);
    // The order matters: "reading" wins over an old error while nothing is loaded, but loading a
    // further page over existing files keeps showing the list, or the error if there is one.
    if (item.loading && list.empty()) item.section = "reading";
    else if (error) item.section = "error";
    else item.section = "list";
    if (error) item.error = *error;
    const auto* total = lookup(in.fileTotals, job.id);
    // The shown count is that of all loaded files, not of those the search keeps. The total is the
    // published one, else the project's selected files.
    item.countLine = queueResultCountLine(std::int64_t(list.size()),
                                          queueResultTotalFiles(total ? std::optional(*total) : std::nullopt, job));
    item.moreOffered = offersMoreFiles(lookup(in.nextOffsets, job.id) != nullptr, search);
    item.files = files;
    return item;
}

std::vector<QueueResultFileItem> queueResultFileItems(const std::vector<QueueFileSnapshot>& files,
                                                      const std::string& search, const std::set<std::string>& pending) {
    std::vector<QueueResultFileItem> items;
    // The kept pointers refer into `files`, which the caller holds for the whole call; the items
    // built below copy what they need.
    const auto kept = filteredQueueFiles(files, search);
    items.reserve(kept.size());
    for (const QueueFileSnapshot* file : kept) {
        QueueResultFileItem item;
        item.fileID = file->id;
        item.displayPath = file->displayPath;
        item.included = file->included;
        item.pending = pending.count(file->id) > 0;
        // An empty file gets 0 rather than a division by zero. Durable bytes beyond the size are
        // capped at 1.
        item.progress = file->size > 0 ? std::clamp(double(file->durableBytes) / double(file->size), 0.0, 1.0) : 0;
        // Needs item.pending set above: a pending row's face is not checkable.
        item.face = queueFileRowFace(*file, item.pending);
        items.push_back(std::move(item));
    }
    return items;
}

// The table is built on the first call and returned by reference afterwards. Its names are what
// the QML delegates bind to, so renaming one means changing the views too. One `command` value
// feeds three roles: raw value, title and symbol.
const RoleTable<QueueResultCardItem>& RowFace<QueueResultCardItem>::roles() {
    using T = QueueResultCardItem;
    static const RoleTable<T> table{
        {"jobID", [](const T& r) { return QVariant(qmlText(r.jobID)); }},
        {"projectName", [](const T& r) { return QVariant(qmlText(r.projectName)); }},
        {"countText", [](const T& r) { return QVariant(qmlText(r.countText)); }},
        {"hasProgress", [](const T& r) { return QVariant(r.hasProgress); }},
        {"progress", [](const T& r) { return QVariant(r.progress); }},
        {"percentText", [](const T& r) { return QVariant(qmlText(r.percentText)); }},
        {"status", [](const T& r) { return QVariant(qmlText(r.status)); }},
        {"statusTone", [](const T& r) { return QVariant(qmlText(r.statusTone)); }},
        {"expanded", [](const T& r) { return QVariant(r.expanded); }},
        {"pending", [](const T& r) { return QVariant(r.pending); }},
        {"command", [](const T& r) { return QVariant(qmlText(rawValue(r.command))); }},
        {"commandTitle", [](const T& r) { return QVariant(qmlText(menuTitle(r.command))); }},
        {"commandSymbol", [](const T& r) { return QVariant(qmlText(menuSymbol(r.command))); }},
        {"section", [](const T& r) { return QVariant(qmlText(r.section)); }},
        {"error", [](const T& r) { return QVariant(qmlText(r.error)); }},
        {"countLine", [](const T& r) { return QVariant(qmlText(r.countLine)); }},
        {"loading", [](const T& r) { return QVariant(r.loading); }},
        {"moreOffered", [](const T& r) { return QVariant(r.moreOffered); }},
        {"files", [](const T& r) { return QVariant::fromValue(r.files); }},
    };
    return table;
}

// Every card role is read straight from the item, so the derived table is empty; being static, it
// stays valid behind the returned reference.
const DerivedRoleTable<QueueResultCardItem>& RowFace<QueueResultCardItem>::derived() {
    static const DerivedRoleTable<QueueResultCardItem> none;
    return none;
}

// Roles come partly from the item and partly from its `face`; `progress` is the item's own
// fraction, while `showsProgress` from the face tells whether to draw it.
const RoleTable<QueueResultFileItem>& RowFace<QueueResultFileItem>::roles() {
    using T = QueueResultFileItem;
    static const RoleTable<T> table{
        {"fileID", [](const T& r) { return QVariant(qmlText(r.fileID)); }},
        {"name", [](const T& r) { return QVariant(qmlText(r.face.name)); }},
        {"displayPath", [](const T& r) { return QVariant(qmlText(r.displayPath)); }},
        {"included", [](const T& r) { return QVariant(r.included); }},
        {"checkable", [](const T& r) { return QVariant(r.face.checkable); }},
        {"pending", [](const T& r) { return QVariant(r.pending); }},
        {"symbol", [](const T& r) { return QVariant(qmlText(r.face.symbol)); }},
        {"tone", [](const T& r) { return QVariant(qmlText(r.face.tone)); }},
        {"dimmed", [](const T& r) { return QVariant(r.face.dimmed); }},
        {"showsProgress", [](const T& r) { return QVariant(r.face.showsProgress); }},
        {"progress", [](const T& r) { return QVariant(r.progress); }},
        {"sizeText", [](const T& r) { return QVariant(qmlText(r.face.sizeText)); }},
        {"statusText", [](const T& r) { return QVariant(qmlText(r.face.statusText)); }},
        {"statusTone", [](const T& r) { return QVariant(qmlText(r.face.statusTone)); }},
        {"menu", [](const T& r) { return QVariant(qmlText(rawValue(r.face.menu))); }},
        {"localActions", [](const T& r) { return QVariant(r.face.localActions); }},
    };
    return table;
}

const DerivedRoleTable<QueueResultFileItem>& RowFace<QueueResultFileItem>::derived() {
    static const DerivedRoleTable<QueueResultFileItem> none;
    return none;
}

}  // namespace vandrel
