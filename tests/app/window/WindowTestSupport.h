#pragma once
// Helpers of the window tests: a screenshot kept in the build tree for people to look at,
// whether an image shows more than one colour, and a progress bar's accent run in it.
#include <QImage>
#include <QString>

#include <filesystem>
#include <string>

namespace vandrel::test {

// <build>/screenshots/<name>.png; the folder is created.
inline std::filesystem::path screenshotPath(const std::string& name) {
    const std::filesystem::path folder = VANDREL_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

// The number of distinct colours, counted up to `enough`.
inline int distinctColours(const QImage& image, int enough = 16) {
    std::vector<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            const QRgb pixel = image.pixel(x, y);
            if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) {
                seen.push_back(pixel);
                if (static_cast<int>(seen.size()) >= enough) return enough;
            }
        }
    }
    return static_cast<int>(seen.size());
}

// A progress panel's bar: a run of the accent colour (10, 132, 255) at least `length` pixels
// long on one row at or below `fromY` (the stage card's buttons above share the colour but are
// shorter than a bar's track).
inline bool showsAccentRun(const QImage& image, int fromY, int length) {
    const QRgb accent = qRgb(10, 132, 255);
    for (int y = fromY; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = (image.pixel(x, y) & 0xFFFFFF) == (accent & 0xFFFFFF) ? run + 1 : 0;
            if (run >= length) return true;
        }
    }
    return false;
}

// A progress bar at or below `fromY`: on one row, a run of the accent colour of at least 4
// pixels (the part done) followed at once (or after one blended pixel) by a run of one other
// colour of at least 400 (the track): text and buttons in the accent colour show no such row.
inline bool showsProgressBar(const QImage& image, int fromY) {
    const QRgb accent = qRgb(10, 132, 255) & 0xFFFFFF;
    for (int y = fromY; y < image.height(); ++y) {
        int done = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xFFFFFF;
            if (pixel == accent) {
                ++done;
                continue;
            }
            if (done >= 4) {
                // One blended pixel may lie between the two.
                for (const int start : {x, x + 1}) {
                    if (start >= image.width()) break;
                    const QRgb trackColour = image.pixel(start, y) & 0xFFFFFF;
                    int track = 0;
                    while (start + track < image.width() && (image.pixel(start + track, y) & 0xFFFFFF) == trackColour) ++track;
                    if (track >= 400) return true;
                }
            }
            done = 0;
        }
    }
    return false;
}

}  // namespace vandrel::test
