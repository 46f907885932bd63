/*
 * Serves duplicate folder groups to a view as list rows, with each group's copies already
 * converted to the maps that the view reads. setGroups() is the only way in: it stores the groups,
 * rebuilds the maps of those that changed and sends the matching model signals. The two vectors
 * run in parallel, so they must change together.
 */
#include "ui/sections/DuplicateGroupRows.h"

#include "ui/sections/DestinationsViewDerivations.h"

#include <QVariantMap>

namespace vandrel {

QVariantList DuplicateGroupRows::copiesOf(const DuplicateFolderGroup& group) {
    QVariantList copies;
    for (const DuplicateFolderCopy& copy : group.copies) {
        const DuplicateCopyRow row = duplicateCopyRow(group, copy);
        copies << QVariantMap{{"path", QString::fromStdString(row.path)},
                              {"stats", QString::fromStdString(row.stats)},
                              {"canKeep", row.canKeep},
                              {"keepHelp", QString::fromStdString(row.keepHelp)}};
    }
    return copies;
}

bool DuplicateGroupRows::setGroups(const std::vector<DuplicateFolderGroup>& groups) {
    if (groups.size() != groups_.size()) {
        beginResetModel();
        groups_ = groups;
        copies_.clear();
        copies_.reserve(groups_.size());
        for (const DuplicateFolderGroup& group : groups_)
            copies_.push_back(copiesOf(group));
        endResetModel();
        return true;
    }
    bool changed = false;
    // Groups are compared by position, so a reordered list of the same length signals each row
    // whose content moved. Two empty lists give false.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == groups_[i])
            continue;
        groups_[i] = groups[i];
        copies_[i] = copiesOf(groups_[i]);
        const QModelIndex at = index(static_cast<int>(i));
        // No roles are named, which tells views to reread the whole row.
        emit dataChanged(at, at);
        changed = true;
    }
    return changed;
}

int DuplicateGroupRows::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(groups_.size());
}

QVariant DuplicateGroupRows::data(const QModelIndex& index, int role) const {
    // The sign is tested before the cast, since a negative row would turn into a huge unsigned
    // number.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= groups_.size())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case nameRole:
        return QString::fromStdString(groups_[row].name);
    case copiesRole:
        return copies_[row];
    default:
        return {};
    }
}

QHash<int, QByteArray> DuplicateGroupRows::roleNames() const {
    return {{nameRole, "name"}, {copiesRole, "copies"}};
}

} // namespace vandrel
