/*
 * Turns the queue's visible jobs into the flat item list that one list view draws, and exposes
 * each item's fields as model roles. queueScreenItems() walks the rows in order and appends a
 * header per job and, for an expanded job, its detail items. The helpers above it fill only what
 * is specific to their kind; a closing pass over the job's items then sets the job id, the project
 * name, the keys and the panel edges. The role table at the end must stay in step with the item's
 * fields, because QML sees only what is listed there.
 */
#include "ui/screens/QueueScreenItems.h"
#include "ui/screens/OptionalLookup.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "support/ByteCountFormat.h"

namespace vandrel {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }



// The job's fixed texts come from the derivations, so the collapsed and the expanded header differ
// only in the `expanded` flag. Disk sets that were not supplied count as empty, which makes a
// location read as not connected.
QueueScreenItem headerItem(const QueueItemInputs& in, const QueueSnapshot& job, bool expanded) {
    static const std::set<std::string> none;
    QueueScreenItem item;
    item.kind = QueueScreenItem::Kind::header;
    // Set here because the pass that builds the other keys skips headers.
    item.key = "h|" + job.id;
    item.title = job.projectName;
    item.detail = rowDetailText(job);
    for (const ProjectArchiveLocation* location : rowLocations(in.locations, job)) {
        item.locations.push_back(locationText(*location, in.mountedVolumeUUIDs ? *in.mountedVolumeUUIDs : none,
                                              in.replacedVolumeUUIDs ? *in.replacedVolumeUUIDs : none));
    }
    item.dotColor = std::string(statusDotColor(job.state));
    // A shown bar is 0 to 1, so -1 can mark a hidden one without a second field.
    item.progress = rowProgress(job).value_or(-1);
    // Without a status callback the word stays empty and the colour stays "textSecondary".
    if (in.status) std::tie(item.status, item.statusColor) = in.status(job);
    item.expanded = expanded;
    item.menu = menuItems(job);
    return item;
}

QueueScreenItem textItem(QueueScreenItem::Kind kind, std::string title) {
    QueueScreenItem item;
    item.kind = kind;
    item.title = std::move(title);
    return item;
}

QueueScreenItem fileItem(const QueueFileSnapshot& file) {
    QueueScreenItem item;
    item.kind = QueueScreenItem::Kind::file;
    item.fileID = file.id;
    item.title = fileDisplayName(file.displayPath);
    item.detail = formatByteCountAtLeastZero(file.size);
    item.status = file.statusText();
    item.statusColor = isVerifiedFile(file) ? "success" : "textSecondary";
    item.symbol = fileSymbol(file);
    item.revealable = canRevealFile(file);
    return item;
}

}  // namespace

std::string_view rawValue(QueueScreenItem::Kind kind) {
    using K = QueueScreenItem::Kind;
    switch (kind) {
        case K::header: return "header";
        case K::lastError: return "lastError";
        case K::loading: return "loading";
        case K::pageError: return "pageError";
        case K::file: return "file";
        case K::loadMore: return "loadMore";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new kind is not handled.
    return "header";
}

std::vector<QueueScreenItem> queueScreenItems(const QueueItemInputs& in) {
    using K = QueueScreenItem::Kind;
    std::vector<QueueScreenItem> items;
    // A lower bound: each row yields at least its header, and expanded jobs grow the vector
    // further.
    items.reserve(in.rows.size());
    for (const QueueSnapshot* job : in.rows) {
        // An index rather than a reference, since the push_backs below may move the items.
        const std::size_t first = items.size();
        const bool expanded = holds(in.expanded, job->id);
        items.push_back(headerItem(in, *job, expanded));
        if (expanded) {
            // Gives `files` a lasting object to refer to when the job has no loaded files, so
            // neither branch copies a vector.
            static const std::vector<QueueFileSnapshot> noFiles;
            const auto* loaded = lookup(in.files, job->id);
            const auto& files = loaded ? *loaded : noFiles;
            if (auto error = shownLastError(*job)) items.push_back(textItem(K::lastError, std::move(*error)));
            // The busy line stands in for a list that has nothing yet; while a further page loads,
            // the files already present stay and no busy line appears.
            if (holds(in.filesLoading, job->id) && files.empty()) items.push_back(textItem(K::loading, ""));
            if (const auto* error = lookup(in.filesErrors, job->id)) items.push_back(textItem(K::pageError, *error));
            for (const QueueFileSnapshot& file : files) items.push_back(fileItem(file));
            const auto* total = lookup(in.fileTotals, job->id);
            // With a total of 120 and 50 files loaded the button says 70 remain. An unknown total,
            // or one that is already reached, adds no button.
            if (auto title = loadMoreTitle(total ? std::optional(*total) : std::nullopt, std::int64_t(files.size()))) {
                items.push_back(textItem(K::loadMore, std::move(*title)));
            }
        }
        for (std::size_t i = first; i < items.size(); ++i) {
            QueueScreenItem& item = items[i];
            item.jobID = job->id;
            item.projectName = job->projectName;
            // For job "7", file "f1" gets "file|7|f1" and the error line gets "lastError|7|". The
            // file id is empty for the other kinds, so their keys stay distinct only while a job
            // has at most one item of each.
            if (item.kind != K::header) item.key = std::string(rawValue(item.kind)) + "|" + job->id + "|" + item.fileID;
        }
        // The header was pushed for certain, so both accesses are valid; a collapsed job's single
        // header both opens and closes its panel.
        items[first].opensPanel = true;
        items.back().closesPanel = true;
    }
    return items;
}

const RoleTable<QueueScreenItem>& RowFace<QueueScreenItem>::roles() {
    using T = QueueScreenItem;
    // Built once, on the first call, and shared by all models of this item type.
    static const RoleTable<T> table{
        {"kind", [](const T& r) { return QVariant(qs(std::string(rawValue(r.kind)))); }},
        {"key", [](const T& r) { return QVariant(qs(r.key)); }},
        {"jobID", [](const T& r) { return QVariant(qs(r.jobID)); }},
        {"projectName", [](const T& r) { return QVariant(qs(r.projectName)); }},
        {"opensPanel", [](const T& r) { return QVariant(r.opensPanel); }},
        {"closesPanel", [](const T& r) { return QVariant(r.closesPanel); }},
        {"title", [](const T& r) { return QVariant(qs(r.title)); }},
        {"detail", [](const T& r) { return QVariant(qs(r.detail)); }},
        {"locations",
         [](const T& r) {
             QVariantList out;
             for (const LocationText& l : r.locations) out.push_back(QVariantMap{{"text", qs(l.text)}, {"color", qs(l.color)}});
             return QVariant(out);
         }},
        {"dotColor", [](const T& r) { return QVariant(qs(r.dotColor)); }},
        {"progress", [](const T& r) { return QVariant(r.progress); }},
        {"status", [](const T& r) { return QVariant(qs(r.status)); }},
        {"statusColor", [](const T& r) { return QVariant(qs(r.statusColor)); }},
        {"expanded", [](const T& r) { return QVariant(r.expanded); }},
        {"menu",
         [](const T& r) {
             // QML gets the title to show and the raw command, which comes back through the
             // presenter's perform().
             QVariantList out;
             for (QueueRowCommand c : r.menu) {
                 out.push_back(QVariantMap{{"title", qs(std::string(menuTitle(c)))},
                                           {"command", qs(std::string(rawValue(c)))}});
             }
             return QVariant(out);
         }},
        {"fileID", [](const T& r) { return QVariant(qs(r.fileID)); }},
        {"symbol", [](const T& r) { return QVariant(qs(r.symbol.name)); }},
        {"symbolColor", [](const T& r) { return QVariant(qs(r.symbol.color)); }},
        {"revealable", [](const T& r) { return QVariant(r.revealable); }},
    };
    return table;
}

const DerivedRoleTable<QueueScreenItem>& RowFace<QueueScreenItem>::derived() {
    // Every role above is read straight from the item, so there is nothing to derive and the table
    // is empty.
    static const DerivedRoleTable<QueueScreenItem> none;
    return none;
}

}  // namespace vandrel
