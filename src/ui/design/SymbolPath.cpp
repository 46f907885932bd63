/*
 * Turns the glyph table's path strings into painter paths and keeps them for lookup by name. A
 * reader object walks over the text, the parser keeps the current point and repeats the last
 * command while numbers follow, and arcs are converted from the SVG end-point form to the centre
 * form that QPainterPath takes. The lookup table is filled at its first use and is only read
 * afterwards.
 */
#include "ui/design/SymbolPath.h"

#include <QtMath>

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

#include "ui/design/SymbolGlyphs.h"

namespace vandrel {

namespace {

// A cursor over text it does not own, so the characters must outlive it. The reading methods skip
// separators first and move the cursor only past what they accept.
class PathReader {
public:
    explicit PathReader(std::string_view data) : data_(data) {}

    void skipSeparators() {
        while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == ',' || data_[pos_] == '\n')) ++pos_;
    }
    bool atEnd() {
        skipSeparators();
        return pos_ >= data_.size();
    }
    // The next command letter, or 0 when a number follows (the last command repeats).
    char command() {
        skipSeparators();
        // Reads without a bounds check: call it only after atEnd() has returned false.
        const char c = data_[pos_];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            ++pos_;
            return c;
        }
        return 0;
    }
    std::optional<double> number() {
        skipSeparators();
        double value = 0;
        const char* first = data_.data() + pos_;
        // Takes the longest number at the cursor, so a minus sign also separates: "10-5" reads as
        // 10, then -5.
        const auto [end, error] = std::from_chars(first, data_.data() + data_.size(), value);
        if (error != std::errc() || end == first) return std::nullopt;
        pos_ += std::size_t(end - first);
        return value;
    }
    // The arc flags are one character each ("0", "1").
    std::optional<bool> flag() {
        skipSeparators();
        if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return std::nullopt;
        // One character only, so packed flags work: "0110" gives false, true and then the number
        // 10.
        return data_[pos_++] == '1';
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// An SVG elliptical arc from `from` to `to` (radii rx, ry, no rotation) appended to `path`:
// the centre worked out from the end points and the two flags, radii too small for the chord
// scaled up, as SVG renders it.
void appendArc(QPainterPath& path, QPointF from, double rx, double ry, bool large, bool sweep, QPointF to) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    // An arc without a chord draws nothing. Past this line x1 and y1 are not both zero, which
    // keeps the denominator below from being zero.
    if (from == to) return;
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double x1 = (from.x() - to.x()) / 2, y1 = (from.y() - to.y()) / 2;
    // Above 1 the ellipse cannot span the chord. From (0,0) to (10,0) with both radii 4, x1 is -5
    // and lambda 25/16, so the radii grow by 1.25 to 5.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // With scaled radii the numerator is zero in theory, and rounding may push it below; the clamp
    // keeps the square root from giving NaN.
    double factor = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses pass through both points; the sign picks the centre on the side that the two
    // flags ask for.
    if (large == sweep) factor = -factor;
    const double cx1 = factor * rx * y1 / ry, cy1 = -factor * ry * x1 / rx;
    const double cx = cx1 + (from.x() + to.x()) / 2, cy = cy1 + (from.y() + to.y()) / 2;
    const double start = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    double extent = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - start;
    // The difference of two atan2 results may run the wrong way, so a full turn is added or taken
    // off until its sign agrees with the sweep flag.
    if (sweep && extent < 0) extent += 2 * M_PI;
    if (!sweep && extent > 0) extent -= 2 * M_PI;
    // The painter path's angles turn the other way round (its y axis points up).
    path.arcTo(QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry), -qRadiansToDegrees(start), -qRadiansToDegrees(extent));
}

}  // namespace

std::optional<QPainterPath> parseSymbolPath(std::string_view data) {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    PathReader in(data);
    char current = 0;
    // Tracked here because H and V give one coordinate and keep the other: "M4 6H20" draws to
    // (20,6). Arcs need it as their start.
    QPointF at, subpathStart;
    while (!in.atEnd()) {
        const char next = in.command();
        // With no letter the last command stays. Text that opens with a number leaves it 0 and
        // ends in the default case.
        if (next) current = next;
        const auto numbers = [&in](std::initializer_list<double*> out) {
            for (double* value : out) {
                const auto n = in.number();
                if (!n) return false;
                *value = *n;
            }
            return true;
        };
        double x = 0, y = 0;
        switch (current) {
            case 'M':
                if (!numbers({&x, &y})) return std::nullopt;
                path.moveTo(x, y);
                at = subpathStart = {x, y};
                current = 'L';  // further pairs are linetos
                break;
            case 'L':
                if (!numbers({&x, &y})) return std::nullopt;
                path.lineTo(x, y);
                at = {x, y};
                break;
            case 'H':
                if (!numbers({&x})) return std::nullopt;
                at.setX(x);
                path.lineTo(at);
                break;
            case 'V':
                if (!numbers({&y})) return std::nullopt;
                at.setY(y);
                path.lineTo(at);
                break;
            case 'C': {
                double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                if (!numbers({&x1, &y1, &x2, &y2, &x, &y})) return std::nullopt;
                path.cubicTo(x1, y1, x2, y2, x, y);
                at = {x, y};
                break;
            }
            case 'A': {
                double rx = 0, ry = 0, rotation = 0;
                if (!numbers({&rx, &ry, &rotation}) || rotation != 0) return std::nullopt;
                const auto large = in.flag();
                const auto sweep = large ? in.flag() : std::nullopt;
                if (!sweep || !numbers({&x, &y})) return std::nullopt;
                appendArc(path, at, rx, ry, *large, *sweep, {x, y});
                at = {x, y};
                break;
            }
            case 'Z':
                // Without this, a number after Z would never be consumed and the loop would not
                // end.
                if (next != 'Z') return std::nullopt;  // Z takes no numbers
                path.closeSubpath();
                at = subpathStart;
                break;
            default:
                return std::nullopt;
        }
    }
    return path;
}

// The keys are views of the glyph names, whose characters must live as long as the program. A
// glyph whose data does not parse is left out and reads as an unknown name. Returned pointers stay
// valid because the table never changes once built.
const QPainterPath* symbolPainterPath(std::string_view name) {
    static const std::unordered_map<std::string_view, QPainterPath> table = [] {
        std::unordered_map<std::string_view, QPainterPath> paths;
        for (std::string_view glyph : symbolGlyphNames()) {
            if (auto path = parseSymbolPath(*symbolGlyphPath(glyph))) paths.emplace(glyph, std::move(*path));
        }
        return paths;
    }();
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace vandrel
