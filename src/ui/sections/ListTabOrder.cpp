/*
 * Keeps Tab order and scrolling in step with a list's rows. One half moves a row among its
 * siblings in the parent's child list, using neighbours looked up by index; the other walks up
 * from a focused control and adjusts the scroll position of the flickables on the way. Both do
 * nothing until a view is set.
 */
#include "ui/sections/ListTabOrder.h"

#include <QRectF>

#include <algorithm>

namespace vandrel {

void ListTabOrder::setView(QQuickItem* view) {
    if (view_ == view)
        return;
    view_ = view;
    emit viewChanged();
}

// Called by name because QQuickItem declares no itemAtIndex; the result stays null without a view,
// for a negative index or when the call fails.
QQuickItem* ListTabOrder::rowAt(int index) const {
    QQuickItem* row = nullptr;
    if (view_ && index >= 0)
        QMetaObject::invokeMethod(view_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
    return row;
}

void ListTabOrder::place(QQuickItem* row, int index) const {
    if (!view_ || !row || index < 0)
        return;
    // stackBefore and stackAfter work only between children of one parent, and a row cannot be
    // stacked against itself.
    const auto sibling = [&](QQuickItem* other) { return other && other != row && other->parentItem() == row->parentItem(); };
    if (QQuickItem* before = rowAt(index - 1); sibling(before))
        row->stackAfter(before);
    else if (QQuickItem* after = rowAt(index + 1); sibling(after))
        row->stackBefore(after);
    // The header first and the footer last, whatever was made before them.
    const QList<QQuickItem*> children = row->parentItem()->childItems();
    auto* header = view_->property("headerItem").value<QQuickItem*>();
    if (sibling(header) && children.first() != header)
        header->stackBefore(children.first());
    auto* footer = view_->property("footerItem").value<QQuickItem*>();
    if (sibling(footer) && children.last() != footer)
        footer->stackAfter(children.last());
}

void ListTabOrder::reveal(QQuickItem* item) const {
    if (!view_ || !item || !item->property("visualFocus").toBool() || !view_->isAncestorOf(item))
        return;
    // The item's box is measured anew at each level, so an outer flickable takes account of what
    // an inner one has just scrolled.
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")) {
            auto* content = up->property("contentItem").value<QQuickItem*>();
            if (content) {
                const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
                const double originY = up->property("originY").toDouble();
                const double top = originY - up->property("topMargin").toDouble();
                // Content shorter than the view would put the end above the top; the maximum keeps
                // the range valid for clamp. With no margins, origin 0, content 300 and height
                // 500, both limits are 0.
                const double end = std::max(top, originY + up->property("contentHeight").toDouble() +
                                                     up->property("bottomMargin").toDouble() - up->height());
                double y = up->property("contentY").toDouble();
                // The bottom edge is served first and the top edge last, so an item taller than
                // the view shows its beginning. With height 100 and contentY 0, a box from 150 to
                // 180 gives 80; a box from 150 to 300 gives 200, then 150.
                if (box.bottom() > y + up->height())
                    y = box.bottom() - up->height();
                if (box.top() < y)
                    y = box.top();
                y = std::clamp(y, top, end);
                if (y != up->property("contentY").toDouble())
                    up->setProperty("contentY", y);
            }
        }
        // The test comes after the scrolling, so the view itself is scrolled too, but nothing
        // outside it.
        if (up == view_)
            break;
    }
}

} // namespace vandrel
