#pragma once
// DuplicateGroupRows: the duplicate folder groups as the destinations screen's list model,
// one row a group with the roles `name` (text) and `copies` ([{path, stats, canKeep,
// keepHelp}], DestinationsViewDerivations.h's copy rows). A new list of groups changes only
// what differs: with as many groups as before, each group that differs is made again and
// signalled alone (a view keeps its other rows); another count resets the model. GUI thread.
#include <QAbstractListModel>
#include <QVariantList>

#include <vector>

#include "model/ArchiveVolume.h"

namespace vandrel {

class DuplicateGroupRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { nameRole = Qt::UserRole + 1, copiesRole };

    using QAbstractListModel::QAbstractListModel;

    // Whether anything changed.
    bool setGroups(const std::vector<DuplicateFolderGroup>& groups);
    const std::vector<DuplicateFolderGroup>& groups() const { return groups_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    static QVariantList copiesOf(const DuplicateFolderGroup& group);

    std::vector<DuplicateFolderGroup> groups_;
    std::vector<QVariantList> copies_;
};

} // namespace vandrel
