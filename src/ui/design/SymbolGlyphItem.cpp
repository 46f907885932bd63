/*
 * Holds a symbol's name, colour and size and paints its outline. Each setter ignores an unchanged
 * value; otherwise it stores the new one, schedules a repaint with update() and then signals, so
 * listeners read the new value.
 */
#include "ui/design/SymbolGlyphItem.h"

#include <QPainter>

#include "ui/design/SymbolPath.h"

namespace vandrel {

SymbolGlyphItem::SymbolGlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolGlyphItem::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    if (!name_.isEmpty() && !symbolPainterPath(name_.toStdString()))
        qWarning("VandrelSymbol: no glyph for the symbol \"%s\"", qPrintable(name_));
    update();
    emit nameChanged();
}

void SymbolGlyphItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

void SymbolGlyphItem::setGlyphSize(qreal size) {
    if (qFuzzyCompare(size, size_)) return;
    size_ = size;
    update();
    emit sizeChanged();
}

void SymbolGlyphItem::paint(QPainter* painter) {
    if (name_.isEmpty() || size_ <= 0) return;
    const QPainterPath* path = symbolPainterPath(name_.toStdString());
    if (!path) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The scale must precede the fill; a size of 12 gives a factor of 0.5.
    painter->scale(size_ / 24, size_ / 24);
    painter->fillPath(*path, color_);
}

}  // namespace vandrel
