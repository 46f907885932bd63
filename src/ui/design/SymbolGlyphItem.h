#pragma once
// SymbolGlyph: one glyph of our table (SymbolGlyphs.h) filled in `color`, scaled from its
// 24 × 24 grid to a square of `size` logical pixels at the item's top left. VandrelSymbol is
// this item with the theme's defaults.
//
// A painted item: the glyph is drawn into the item's own image when the name, colour or size
// changes, and each frame after draws that image, where a shape would fill its path anew in
// every frame a list scrolls. An empty name draws nothing; a name without a glyph draws
// nothing and warns once for the item.
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class SymbolGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SymbolGlyph)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ glyphSize WRITE setGlyphSize NOTIFY sizeChanged)

public:
    explicit SymbolGlyphItem(QQuickItem* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal glyphSize() const { return size_; }
    void setGlyphSize(qreal size);

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString name_;
    QColor color_{Qt::black};
    qreal size_ = 16;
};

}  // namespace vandrel
