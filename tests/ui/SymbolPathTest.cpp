// The glyph table's path data read into painter paths: each command, the arc's centre and
// direction from its flags, the odd-even fill, what is refused, and the whole table; the
// painted item warning of a name without a glyph.
#include <gtest/gtest.h>

#include <QPainterPath>

#include "MessageCapture.h"
#include "ui/design/SymbolGlyphItem.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/design/SymbolPath.h"

namespace vandrel {
namespace {

TEST(SymbolPath, CommandsMakeTheShapesTheyName) {
    const struct {
        const char* name;
        const char* data;
        QRectF bounds;
        std::vector<QPointF> inside, outside;
    } cases[] = {
        {"a square of H and V", "M2 2 H22 V22 H2 Z", {2, 2, 20, 20}, {{12, 12}, {3, 21}}, {{1, 1}, {23, 12}}},
        {"an M's further pairs are lines", "M0 0 10 0 10 10 Z", {0, 0, 10, 10}, {{8, 2}}, {{2, 8}}},
        {"a circle of two arcs", "M2 12 A10 10 0 1 0 22 12 A10 10 0 1 0 2 12 Z", {2, 2, 20, 20}, {{12, 12}, {12, 3}},
         {{3, 3}, {21, 21}}},
        // Sweep 1 turns clockwise on the screen: from the left end over the top.
        {"a clockwise half disc", "M2 12 A10 10 0 0 1 22 12 Z", {2, 2, 20, 10}, {{12, 5}}, {{12, 19}}},
        {"a counter-clockwise half disc", "M2 12 A10 10 0 0 0 22 12 Z", {2, 12, 20, 10}, {{12, 19}}, {{12, 5}}},
        // Radii too small for the chord grow to reach it: a half disc of radius 5.
        {"small radii scaled up", "M0 0 A1 1 0 0 1 10 0 Z", {0, -5, 10, 5}, {{5, -3}}, {{5, 3}}},
        {"a cubic curve", "M0 0 C0 10 10 10 10 0 Z", {0, 0, 10, 7.5}, {{5, 5}}, {{5, 9}}},
        {"commas and line breaks separate", "M0,0 L10,0\nL10,10 Z", {0, 0, 10, 10}, {{8, 2}}, {{2, 8}}},
        {"an inner square cuts a hole", "M0 0 H10 V10 H0 Z M3 3 H7 V7 H3 Z", {0, 0, 10, 10}, {{1, 1}}, {{5, 5}}},
    };
    for (const auto& c : cases) {
        const auto path = parseSymbolPath(c.data);
        ASSERT_TRUE(path) << c.name;
        const QRectF bounds = path->boundingRect();
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 0.01) << c.name;
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 0.01) << c.name;
        EXPECT_NEAR(bounds.right(), c.bounds.right(), 0.01) << c.name;
        EXPECT_NEAR(bounds.bottom(), c.bounds.bottom(), 0.01) << c.name;
        for (const QPointF& p : c.inside) EXPECT_TRUE(path->contains(p)) << c.name << " at " << p.x() << "," << p.y();
        for (const QPointF& p : c.outside) EXPECT_FALSE(path->contains(p)) << c.name << " at " << p.x() << "," << p.y();
    }
}

TEST(SymbolPath, DataItCannotReadGivesNoPath) {
    for (const char* data : {"m0 0 h1 v1 z", "M0 0 A1 1 30 0 1 2 0", "M0", "M0 0 L1", "M0 0 Z 1", "M0 0 Q1 1 2 2",
                             "1 2", "M0 0 A1 1 0 2 1 2 0", "M0 0 Lx 1"}) {
        EXPECT_FALSE(parseSymbolPath(data)) << data;
    }
    ASSERT_TRUE(parseSymbolPath(""));
    EXPECT_TRUE(parseSymbolPath("")->isEmpty());
}

TEST(SymbolPath, EveryGlyphOfTheTableIsAShapeOnItsGrid) {
    for (std::string_view name : symbolGlyphNames()) {
        const QPainterPath* path = symbolPainterPath(name);
        ASSERT_NE(path, nullptr) << name;
        EXPECT_FALSE(path->isEmpty()) << name;
        EXPECT_TRUE(QRectF(-0.01, -0.01, 24.02, 24.02).contains(path->boundingRect())) << name;
        EXPECT_EQ(path->fillRule(), Qt::OddEvenFill) << name;
    }
    EXPECT_EQ(symbolPainterPath("gear.badge"), nullptr);
    EXPECT_EQ(symbolPainterPath(""), nullptr);
}

TEST(SymbolPath, TheItemWarnsOfANameWithoutAGlyph) {
    test::MessageCapture capture;
    SymbolGlyphItem item;
    item.setName("checkmark.circle.fill");
    item.setName("gear.badge");
    item.setName("");  // no symbol asked for: quiet
    EXPECT_EQ(capture.taken(), QStringList({"VandrelSymbol: no glyph for the symbol \"gear.badge\""}));
}

}  // namespace
}  // namespace vandrel
