#pragma once
// ListTabOrder: the keyboard's way through a list's rows. A ListView makes its rows as they
// come near the view (and may reuse one for another index), each appended to its content's
// children, and Tab follows the children's order; rows made ahead of the view would take the
// focus out of sight.
//
// Contract:
// - place(row, index): a row just made, or given another index, goes right after the row
//   before it (else right before the row after it); the header is put first and the footer
//   last. Tab then walks the header, the rows in their order, then the footer.
// - reveal(item): while `item` shows the keyboard's focus (a control's visualFocus) and lies
//   in `view`, every flickable from it up to `view`, innermost first, scrolls just enough to
//   show it whole (within its bounds). Anything else (a click's focus, an item elsewhere)
//   scrolls nothing.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class ListTabOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)

public:
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);

    Q_INVOKABLE void place(QQuickItem* row, int index) const;
    Q_INVOKABLE void reveal(QQuickItem* item) const;

signals:
    void viewChanged();

private:
    QQuickItem* rowAt(int index) const;

    QPointer<QQuickItem> view_;
};

} // namespace vandrel
