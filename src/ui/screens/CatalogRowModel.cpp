/*
 * Holds the flattened rows on screen as references into row objects that are kept alive by a list
 * of owners, and serves them to the view role by role. data() reads contents from the row object
 * but open, mounted, revealed and the card's end from the reference, because one row object may be
 * shared between builds. assign() is the one place that changes the list: it swaps the owners
 * first, refreshes the rows both lists have in common, then removes and inserts the middle. Both
 * steps use positions of the list as it stands at that moment, so their order matters.
 */
#include "ui/screens/CatalogRowModel.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <iterator>

namespace vandrel {

namespace {

// A role needs three things in step: an entry here, a case in data() and a name in roleNames().
// Without the case a delegate reads an invalid value, and without the name QML cannot reach the
// role.
enum CatalogRowRole {
    kKind = Qt::UserRole + 1,
    kRowId,
    kDepth,
    kTitle,
    kTitleColor,
    kDetail,
    kTrailing,
    kState,
    kStateColor,
    kDotColor,
    kSymbolColor,
    kOpen,
    kMounted,
    kRevealed,
    kFlag,
    kInCard,
    kCardBottom,
    kTone,
    kVolumeUUID,
    kRootPath,
    kPath,
    kAbsolutePath,
    kLines,
    kPresenter,
};

QString rowText(const std::string& text) { return QString::fromStdString(text); }

// The size is passed along because a view need not end in a null character.
QString rowText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The maps are built anew at each read of the role. Every line repeats the row's title and the
// presenter, so a nested delegate can act without reaching back to its row.
QVariantList rowLines(const CatalogRow& row, QObject* presenter) {
    QVariantList out;
    for (const CatalogRowLine& line : row.lines) {
        out.push_back(QVariantMap{{"lineId", rowText(line.id)},
                                  {"text", rowText(line.text)},
                                  {"detail", rowText(line.detail)},
                                  {"detailColor", rowText(line.detailColor)},
                                  {"tooltip", rowText(line.tooltip)},
                                  {"enabled", line.enabled},
                                  {"owner", rowText(row.title)},
                                  {"presenter", QVariant::fromValue(presenter)}});
    }
    return out;
}

}  // namespace

CatalogRowModel::CatalogRowModel(QObject* parent) : QAbstractListModel(parent) {}

int CatalogRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(list_.rows.size());
}

// Goes through shownRow(), so the copies carry the state and colours of the references rather than
// those stored in the row objects.
std::vector<CatalogRow> CatalogRowModel::rows() const {
    std::vector<CatalogRow> out;
    out.reserve(list_.rows.size());
    for (const CatalogRowRef& ref : list_.rows) out.push_back(shownRow(ref));
    return out;
}

QVariant CatalogRowModel::data(const QModelIndex& index, int role) const {
    // The sign is checked before the cast, since a negative row turned into size_t would become a
    // huge number.
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= list_.rows.size()) return {};
    const CatalogRowRef& ref = list_.rows[std::size_t(index.row())];
    const CatalogRow& r = *ref.row;
    switch (role) {
        case kKind: return rowText(std::string(rawValue(r.kind)));
        case kRowId: return rowText(r.id);
        case kDepth: return r.depth;
        case kTitle: return rowText(r.title);
        // Title and symbol colours depend on whether the disk is mounted for local tree rows, so
        // they are worked out from the reference. Returning r.titleColor here would miss a mount
        // change that left the row object as it was.
        case kTitleColor: return rowText(shownTitleColor(ref));
        case kDetail: return rowText(r.detail);
        case kTrailing: return rowText(r.trailing);
        case kState: return rowText(r.state);
        case kStateColor: return rowText(r.stateColor);
        case kDotColor: return rowText(r.dotColor);
        case kSymbolColor: return rowText(shownSymbolColor(ref));
        case kOpen: return ref.open;
        case kMounted: return ref.mounted;
        case kRevealed: return ref.revealed;
        case kFlag: return r.flag;
        case kInCard: return r.inCard;
        case kCardBottom: return ref.cardBottom;
        case kTone: return rowText(r.tone);
        case kVolumeUUID: return rowText(r.volumeUUID);
        case kRootPath: return rowText(r.rootPath);
        case kPath: return rowText(r.path);
        case kAbsolutePath: return rowText(r.absolutePath);
        case kLines: return rowLines(r, parent());
        case kPresenter: return QVariant::fromValue(parent());
        default: return {};
    }
}

QHash<int, QByteArray> CatalogRowModel::roleNames() const {
    return {{kKind, "kind"},           {kRowId, "rowId"},         {kDepth, "depth"},
            {kTitle, "title"},         {kTitleColor, "titleColor"}, {kDetail, "detail"},
            {kTrailing, "trailing"},   {kState, "stateText"},         {kStateColor, "stateColor"},
            {kDotColor, "dotColor"},   {kSymbolColor, "symbolColor"}, {kOpen, "open"},
            {kMounted, "mounted"},     {kRevealed, "revealed"},   {kFlag, "flag"},
            {kInCard, "inCard"},       {kCardBottom, "cardBottom"}, {kTone, "tone"},
            {kVolumeUUID, "volumeUUID"}, {kRootPath, "rootPath"}, {kPath, "path"},
            {kAbsolutePath, "absolutePath"}, {kLines, "lines"}, {kPresenter, "presenter"}};
}

bool CatalogRowModel::assign(CatalogRowList next) {
    // Both lists' rows stay alive until the end: the shown ones are replaced step by step.
    const std::vector<std::shared_ptr<const void>> shownOwners = std::move(list_.owners);
    // The incoming references point into objects held by these owners, so they are taken over
    // before any reference is copied into the shown list.
    list_.owners = std::move(next.owners);
    std::vector<CatalogRowRef>& rows = list_.rows;
    const std::vector<CatalogRowRef>& incoming = next.rows;
    bool notified = false;
    // The common head and tail by identity.
    std::size_t head = 0;
    // The address test only saves a string comparison; rows made again by a new build have other
    // addresses and are matched by id.
    const auto sameId = [](const CatalogRowRef& a, const CatalogRowRef& b) {
        return a.row == b.row || a.row->id == b.row->id;
    };
    while (head < rows.size() && head < incoming.size() && sameId(rows[head], incoming[head])) ++head;
    // Counted within what the head left over, so no row belongs to both. Shown A B against A x y B
    // gives head 1 and tail 1, hence nothing removed and two rows inserted at 1. Shown A A against
    // A gives head 1 and tail 0, hence one removed.
    std::size_t tail = 0;
    while (tail < rows.size() - head && tail < incoming.size() - head &&
           sameId(rows[rows.size() - 1 - tail], incoming[incoming.size() - 1 - tail]))
        ++tail;
    // Every kept row takes the incoming one (the shown list's rows go); one dataChanged per run
    // of rows shown differently.
    const auto changedIn = [&](std::size_t shownFrom, std::size_t nextFrom, std::size_t count) {
        std::size_t runStart = 0;
        bool inRun = false;
        // One step past the end, where nothing counts as changed, closes a run that reaches the
        // last row.
        for (std::size_t i = 0; i <= count; ++i) {
            const bool changed = i < count && !sameShownRow(rows[shownFrom + i], incoming[nextFrom + i]);
            // Taken even when the row looks the same: the old reference may point into an object
            // that dies with the previous owners when assign() returns. The comparison above has
            // to come first, as it needs the old value.
            if (i < count) rows[shownFrom + i] = incoming[nextFrom + i];
            if (changed) {
                if (!inRun) runStart = i;
                inRun = true;
            } else if (inRun) {
                // The rows of the run already hold their new values here, so a view that reads
                // them back during the signal gets the new contents.
                emit dataChanged(index(int(shownFrom + runStart)), index(int(shownFrom + i - 1)));
                notified = true;
                inRun = false;
            }
        }
    };
    changedIn(0, 0, head);
    // Runs before the removal and insertion, while the tail still sits at its old positions, so
    // the announced indexes fit the row count the view knows.
    changedIn(rows.size() - tail, incoming.size() - tail, tail);
    const std::size_t removed = rows.size() - head - tail;
    if (removed > 0) {
        // The last position is inclusive, and the vector may change only between the begin and end
        // calls.
        beginRemoveRows(QModelIndex(), int(head), int(head + removed - 1));
        rows.erase(rows.begin() + std::ptrdiff_t(head), rows.begin() + std::ptrdiff_t(head + removed));
        endRemoveRows();
        notified = true;
    }
    const std::size_t inserted = incoming.size() - head - tail;
    if (inserted > 0) {
        beginInsertRows(QModelIndex(), int(head), int(head + inserted - 1));
        // Goes in at head, where the removed rows were, so the tail shifts behind them and the
        // list now equals the incoming one.
        rows.insert(rows.begin() + std::ptrdiff_t(head), incoming.begin() + std::ptrdiff_t(head),
                    incoming.begin() + std::ptrdiff_t(head + inserted));
        endInsertRows();
        notified = true;
    }
    return notified;
}

// A linear search; with a repeated id the first row wins.
int CatalogRowModel::indexOf(const std::string& id) const {
    const auto it =
        std::find_if(list_.rows.begin(), list_.rows.end(), [&](const CatalogRowRef& r) { return r.row->id == id; });
    return it == list_.rows.end() ? -1 : int(it - list_.rows.begin());
}

}  // namespace vandrel
