#pragma once
// Helpers of the window tests: a screenshot kept in the build tree for people to look at,
// and whether an image shows more than one colour.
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

}  // namespace vandrel::test
