#pragma once
// CatalogRowModel: the catalog screen's rows (CatalogRows.h) as a list model for one flat
// ListView. assign() diffs the new rows against the shown ones by identity: the common
// head and tail stay (a row among them whose values changed gets one dataChanged), the
// middle is removed and inserted in one step each, so opening or closing a folder inserts
// or removes exactly its rows and a republish of equal rows notifies nothing. Besides the
// row's values, the role "presenter" gives every delegate the model's parent (the screen's
// presenter), and so does every nested line ("presenter"), with its row's title ("owner").
// GUI thread only.
#include <QAbstractListModel>

#include <string>
#include <vector>

#include "ui/screens/CatalogRows.h"

namespace vandrel {

class CatalogRowModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CatalogRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<CatalogRow>& rows() const { return rows_; }
    // Returns whether anything was inserted, removed or changed.
    bool assign(std::vector<CatalogRow> next);
    // The row with that identity, or -1.
    int indexOf(const std::string& id) const;

private:
    std::vector<CatalogRow> rows_;
};

}  // namespace vandrel
