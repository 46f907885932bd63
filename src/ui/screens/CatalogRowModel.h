#pragma once
// CatalogRowModel: the catalog screen's rows (CatalogRows.h) as a list model for one flat
// ListView. assign() diffs the new rows against the shown ones by identity: the common
// head and tail stay (a row among them whose values changed gets one dataChanged), the
// middle is removed and inserted in one step each, so opening or closing a folder inserts
// or removes exactly its rows and a republish of equal rows notifies nothing. Rows are
// compared as shown (CatalogRowRef): a row kept by its level and laid over alike is the
// same without comparing its values. The model keeps the rows it shows alive. Besides the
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

    // The rows as shown (copies).
    std::vector<CatalogRow> rows() const;
    // Returns whether anything was inserted, removed or changed.
    bool assign(CatalogRowList next);
    bool assign(std::vector<CatalogRow> next) { return assign(catalogRowList(std::move(next))); }
    // The row with that identity, or -1.
    int indexOf(const std::string& id) const;

private:
    CatalogRowList list_;
};

}  // namespace vandrel
