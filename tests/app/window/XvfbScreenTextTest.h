#pragma once
// The real program on a private X server (XvfbCloudProgramTest) whose display is read by OCR
// (tesseract, Russian and English), so a test clicks buttons and waits for texts by their
// words rather than by fixed places. Skipped with the reason without tesseract, its Russian
// or what XvfbCloudProgramTest needs.
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <sstream>
#include <utility>

#include "XvfbCloudProgramTest.h"

namespace vandrel::test {

class XvfbScreenTextTest : public XvfbCloudProgramTest {
protected:
    // A word the OCR read and where (display pixels).
    struct ScreenWord {
        QString text;
        QRect box;
        int line = 0; // words of one line share it
    };

    using XvfbCloudProgramTest::XvfbCloudProgramTest;

    void SetUp() override {
        XvfbCloudProgramTest::SetUp();
        if (IsSkipped()) return;
        if (onPath("tesseract").empty()) GTEST_SKIP() << "tesseract is missing (packages tesseract-ocr, tesseract-ocr-rus)";
        if (toolOutput({"tesseract", "--list-langs"}).find("rus") == std::string::npos)
            GTEST_SKIP() << "tesseract has no Russian (package tesseract-ocr-rus)";
    }

    // The words on the display as grabbed into `name`, read within `readArea_` (at first the
    // window at the display's top left, 1400 × 900) enlarged `readMagnify_` times, by each
    // pixel's darkest channel, which keeps white text on coloured buttons apart from them, at
    // its size and at twice it (bold names beside an icon), and by its brightest, which keeps
    // coloured (green, orange) and faint text on the dark background; the pass at twice the
    // size is left out without `readEnlarged_` (a window drawn at twice the scale). The boxes
    // are display pixels. With `enough`, the passes stop at the first after which the words
    // read so far satisfy it (each pass's words follow the earlier passes' words). A pass over
    // the same pixels as one of the last few reads is not made again: OCR reads an image alike
    // each time.
    std::vector<ScreenWord> readWords(const std::string& name,
                                      const std::function<bool(const std::vector<ScreenWord>&)>& enough = {}) {
        QImage shot = QImage(QString::fromStdString(screenshotPath(name).string())).convertToFormat(QImage::Format_RGB32);
        if (shot.isNull()) {
            ADD_FAILURE() << "no grab of the display is named " << name;
            return {};
        }
        const QRect area = readArea_.intersected(shot.rect());
        shot = shot.copy(area);
        auto read = std::find_if(recentReads_.begin(), recentReads_.end(), [&](const Read& r) {
            return r.area == area && r.magnify == readMagnify_ && r.shot == shot;
        });
        if (read == recentReads_.end()) {
            if (recentReads_.size() == kRecentReads) recentReads_.pop_back();
            recentReads_.push_front({shot, area, readMagnify_, {}});
            read = recentReads_.begin();
        } else if (read != recentReads_.begin()) {
            recentReads_.splice(recentReads_.begin(), recentReads_, read);
            read = recentReads_.begin();
        }
        auto& passes = read->passes;
        if (readMagnify_ > 1)
            shot = shot.scaled(shot.size() * readMagnify_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::vector<ScreenWord> words;
        for (std::size_t pass = 0; pass < std::size(kReadPasses); ++pass) {
            const auto [darkest, scale] = kReadPasses[pass];
            if (scale > 1 && !readEnlarged_) continue;
            if (!passes[pass]) passes[pass] = readPass(shot, area.topLeft(), darkest, scale);
            words.insert(words.end(), passes[pass]->begin(), passes[pass]->end());
            if (enough && enough(words)) break;
        }
        return words;
    }
    // The words of one pass over `shot` (the read area, enlarged), the boxes in display pixels
    // (`origin` being the area's top left).
    std::vector<ScreenWord> readPass(const QImage& shot, QPoint origin, bool darkest, int scale) {
        QImage page(shot.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < shot.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            uchar* out = page.scanLine(y);
            for (int x = 0; x < shot.width(); ++x) {
                // Spelled out: the test build is not optimised, and this runs for every pixel.
                const int red = qRed(in[x]), green = qGreen(in[x]), blue = qBlue(in[x]);
                const int value = darkest ? (red < green ? (red < blue ? red : blue) : (green < blue ? green : blue))
                                          : (red > green ? (red > blue ? red : blue) : (green > blue ? green : blue));
                out[x] = static_cast<uchar>(255 - value); // dark text on light, as OCR reads best
            }
        }
        if (scale > 1) page = page.scaled(page.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Uncompressed: written and read at once, never kept.
        if (!page.save(QString::fromStdString((dir_ / "ocr.pgm").string()), "PGM")) {
            ADD_FAILURE() << "the page to read could not be written into " << dir_.path();
            return {};
        }
        toolOutput({"tesseract", (dir_ / "ocr.pgm").string(), (dir_ / "ocr").string(), "-l", "rus+eng", "--psm", "11",
                    "tsv"});
        std::vector<ScreenWord> words;
        std::ifstream in(dir_ / "ocr.tsv");
        std::string row;
        std::getline(in, row); // the column names
        while (std::getline(in, row)) {
            std::vector<std::string> cells;
            std::stringstream columns(row);
            for (std::string cell; std::getline(columns, cell, '\t');) cells.push_back(cell);
            // level page block paragraph line word left top width height confidence text
            if (cells.size() < 12 || cells[0] != "5") continue;
            const QString text = QString::fromStdString(cells[11]).trimmed();
            if (text.isEmpty()) continue;
            const int passId = scale * 2 + (darkest ? 0 : 1);
            const int line = passId * 100'000'000 + std::stoi(cells[2]) * 10000 + std::stoi(cells[3]) * 100 +
                             std::stoi(cells[4]);
            const int shrink = scale * readMagnify_;
            words.push_back({text,
                             QRect(std::stoi(cells[6]) / shrink, std::stoi(cells[7]) / shrink,
                                   std::stoi(cells[8]) / shrink, std::stoi(cells[9]) / shrink)
                                 .translated(origin),
                             line});
        }
        return words;
    }
    // A word as it is compared: surrounding punctuation dropped, letter case aside (OCR reads
    // a capital В, К, П… as the small letter of the same shape when nothing beside it shows
    // the size), and Cyrillic letters that look like Latin ones read as those (OCR takes
    // either for the other beside text of the other script).
    static QString bareWord(QString text) {
        while (!text.isEmpty() && !text.front().isLetterOrNumber()) text.remove(0, 1);
        while (!text.isEmpty() && !text.back().isLetterOrNumber()) text.chop(1);
        text = text.toLower();
        static const QString cyrillic = QString::fromUtf8("авекмнорстух");
        static const QString latin = QStringLiteral("abekmhopctyx");
        for (QChar& c : text)
            if (const qsizetype at = cyrillic.indexOf(c); at >= 0) c = latin[at];
        return text;
    }
    // Where `phrase` (words separated by spaces, compared without surrounding punctuation)
    // stands on one line of the display grabbed into `name`: the centre of its words.
    // With `wholeLine`, only where the phrase is all its line says (a button of that label
    // rather than a longer text beginning with it).
    std::optional<QPoint> findText(const std::string& name, const std::string& phrase, bool wholeLine = false) {
        return findIn(readWords(name, [&](const std::vector<ScreenWord>& words) {
                          return findIn(words, phrase, wholeLine).has_value();
                      }),
                      phrase, wholeLine);
    }
    static std::optional<QPoint> findIn(const std::vector<ScreenWord>& words, const std::string& phrase,
                                        bool wholeLine = false) {
        const std::vector<QPoint> found = findAllIn(words, phrase, wholeLine, 1);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    // Every place where `phrase` stands among `words` as findIn looks for it, in the words'
    // order, at most `most`.
    static std::vector<QPoint> findAllIn(const std::vector<ScreenWord>& words, const std::string& phrase,
                                         bool wholeLine = false, std::size_t most = SIZE_MAX) {
        const QStringList wanted = QString::fromStdString(phrase).split(' ', Qt::SkipEmptyParts);
        std::vector<QPoint> found;
        for (std::size_t first = 0; first + wanted.size() <= words.size() && found.size() < most; ++first) {
            QRect box;
            bool match = true;
            for (qsizetype i = 0; match && i < wanted.size(); ++i) {
                const ScreenWord& word = words[first + i];
                match = word.line == words[first].line && bareWord(word.text) == bareWord(wanted[i]);
                box = box.united(word.box);
            }
            const std::size_t last = first + wanted.size() - 1;
            if (match && wholeLine &&
                ((first > 0 && words[first - 1].line == words[first].line) ||
                 (last + 1 < words.size() && words[last + 1].line == words[first].line)))
                match = false;
            if (match) found.push_back(box.center());
        }
        return found;
    }
    // The box of the one-word `text` on the display grabbed into `name`: on the topmost line
    // that reads it right of `left` (as bareWord compares), such as a name in a list whose
    // path below reads the same, the box that begins furthest right. The passes read a word
    // alike but may box it apart: the pass by the brightest channel sees a coloured icon just
    // before a name (a tree row's blue folder) and may take it into the word's box, which then
    // begins up to 20 px early, where the pass by the darkest channel does not see the icon.
    std::optional<QRect> topmostWordBox(const std::string& name, const std::string& text, int left) {
        const QString wanted = bareWord(QString::fromStdString(text));
        std::vector<QRect> boxes;
        for (const ScreenWord& word : readWords(name))
            if (word.box.left() >= left && bareWord(word.text) == wanted) boxes.push_back(word.box);
        if (boxes.empty()) return std::nullopt;
        const int top = std::min_element(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
                            return a.top() < b.top();
                        })->top();
        std::optional<QRect> found;
        for (const QRect& box : boxes)
            if (box.top() <= top + kSameLine && (!found || box.left() > found->left())) found = box;
        return found;
    }
    // How far apart two passes may put the top of one word, in display pixels: less than the
    // 16 px between a tree row's name and its path line at scale 1.
    static constexpr int kSameLine = 8;
    // Whether the program was started and has ended (a wait on its display is then over).
    bool programEnded() { return program_ && program_->wait(std::chrono::milliseconds(0)).has_value(); }
    // Grabs the display into `name` until `phrase` stands on it (bounded by the program's own
    // work, and over when the program ends); where.
    std::optional<QPoint> awaitText(const std::string& name, const std::string& phrase, bool wholeLine = false) {
        std::optional<QPoint> found;
        awaitScreen(name, [&](const QImage& image) {
            if (programEnded()) return true;
            if (distinctColours(image) <= 4) return false;
            found = findText(name, phrase, wholeLine);
            return found.has_value();
        });
        return found;
    }
    // Grabs the display into `name` until `phrase` no longer stands on it; whether it went
    // while the program ran.
    bool awaitTextGone(const std::string& name, const std::string& phrase) {
        return awaitScreen(name, [&](const QImage& image) {
                   return programEnded() || (distinctColours(image) > 4 && !findText(name, phrase).has_value());
               }) &&
               !programEnded();
    }
    // After keys were sent: grabs the display into `name` until `shows` holds for that grab
    // (asked only of an image not seen in the last two grabs: a blinking caret alternates
    // two). Without `lastTry`, false once the display has rested without them for ten grabs
    // in a row, so the caller sends the keys again (a click lost to a repaint leaves the field
    // without focus); on the last try only the program's patience ends the wait, since a
    // loaded program still takes keys queued behind its work. Over when the program ends.
    bool awaitTyped(const std::string& name, const std::function<bool()>& shows, bool lastTry) {
        QImage recent[2];
        int restingGrabs = 0;
        bool shown = false;
        awaitScreen(name, [&](const QImage& image) {
            if (programEnded()) return true;
            if (distinctColours(image) <= 4) return false;
            if (image == recent[0] || image == recent[1]) {
                ++restingGrabs;
            } else {
                recent[1] = std::exchange(recent[0], image);
                restingGrabs = 0;
                shown = shows();
            }
            return shown || (!lastTry && restingGrabs >= 10);
        });
        return shown;
    }
    // Presses `keys` (a section's shortcut: pressed again it does no harm) until `phrase`
    // stands on the display (grabbed into `name`): again while it does not `again` after a
    // press (a key sent before the window takes input is lost), at most four presses, the last
    // given the program's patience, while the program runs; whether it showed.
    bool pressUntilShown(const std::string& keys, const std::string& name, const std::string& phrase,
                         std::chrono::seconds again = std::chrono::seconds(30)) {
        constexpr int kPresses = 4;
        for (int presses = 0; presses < kPresses && !programEnded(); ++presses) {
            key(keys);
            const auto until = std::chrono::steady_clock::now() + (presses + 1 == kPresses ? kProgramPatience : again);
            bool shown = false;
            awaitScreen(name, [&](const QImage& image) {
                if (programEnded()) return true;
                shown = distinctColours(image) > 4 && findText(name, phrase).has_value();
                return shown || std::chrono::steady_clock::now() >= until;
            });
            if (shown) return true;
        }
        return false;
    }
    // Saves through the save dialog `dialog` into `target` (shots named after `name`): the
    // path typed over the proposed name and, once the display has rested with it, Return;
    // again, at most four times, while the dialog still stands without the file once the
    // display has rested after Return (keys sent while a loaded program was still making the
    // dialog are lost, and the file name's completer takes a Return sent while its list shows);
    // the last try is given the program's patience. Whether the file was written.
    bool saveThroughDialog(const std::string& dialog, const fs::path& target, const std::string& name,
                           const std::function<bool()>& dialogStands) {
        constexpr int kTries = 4;
        const auto saved = [&] { return fs::exists(target) || !dialogStands(); };
        for (int attempt = 0; attempt < kTries && !programEnded() && !saved(); ++attempt) {
            runX({"xdotool", "windowfocus", "--sync", dialog});
            key("ctrl+a");
            type(target.string());
            awaitTyped(name + "-typed", [] { return false; }, false);
            key("Return");
            awaitTyped(name + "-saved", saved, attempt + 1 == kTries);
        }
        return awaitTrue([&] { return programEnded() || fs::exists(target); }) && fs::exists(target);
    }
    // Whether `phrase` stands on the display now, grabbed into `name`.
    bool showsNow(const std::string& name, const std::string& phrase) {
        bool found = false;
        awaitScreen(name, [&](const QImage& image) {
            found = distinctColours(image) > 4 && findText(name, phrase).has_value();
            return true;
        });
        return found;
    }
    // Clicks `phrase` once it is on the display (grabbed into `name`) until the display
    // changes (input sent before the window takes it is lost on a loaded machine); whether it
    // did.
    bool clickText(const std::string& window, const std::string& phrase, const std::string& name,
                   bool wholeLine = false) {
        const std::optional<QPoint> place = awaitText(name, phrase, wholeLine);
        if (!place) {
            ADD_FAILURE() << "\"" << phrase << "\" is not on the display (" << name << ")\n"
                          << readFile(dir_ / "program.log");
            return false;
        }
        const QImage before(QString::fromStdString(screenshotPath(name).string()));
        return actUntilChanged([&] { click(window, place->x(), place->y()); }, name + "-clicked", before);
    }
    // Clicks `phrase` (on the display, grabbed into `shot`) until `arrived` holds. A click sent
    // before the window takes input is lost, and so is one that lands while the loaded program
    // repaints, so the click is sent again while the phrase still stands on the display 30 s
    // after the last one; a screen that has moved on is only waited for. At most four clicks,
    // within the program's patience and while it runs; whether `arrived` held.
    bool clickUntil(const std::string& window, const std::string& phrase, bool wholeLine, const std::string& shot,
                    const std::function<bool()>& arrived) {
        if (!awaitText(shot, phrase, wholeLine)) return false;
        const auto deadline = std::chrono::steady_clock::now() + kProgramPatience;
        std::optional<std::chrono::steady_clock::time_point> lastClick;
        for (int clicks = 0; std::chrono::steady_clock::now() < deadline && !programEnded();) {
            if (arrived()) return true;
            if (clicks < 4 && (!lastClick || std::chrono::steady_clock::now() - *lastClick >= std::chrono::seconds(30))) {
                std::optional<QPoint> place;
                awaitScreen(shot, [&](const QImage& image) {
                    if (distinctColours(image) > 4) place = findText(shot, phrase, wholeLine);
                    return true;
                });
                if (place) {
                    click(window, place->x(), place->y());
                    parkPointer(window);
                    ++clicks;
                    lastClick = std::chrono::steady_clock::now();
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return arrived();
    }
    // Clicks `place` until `arrived` holds: again while it does not 30 s after a click (a
    // click lost to a repaint), at most four times, the last given the program's patience,
    // while the program runs; whether it held.
    bool clickAtUntil(const std::string& window, QPoint place, const std::function<bool()>& arrived) {
        constexpr int kClicks = 4;
        for (int clicks = 0; clicks < kClicks && !programEnded(); ++clicks) {
            click(window, place.x(), place.y());
            parkPointer(window);
            const auto until = std::chrono::steady_clock::now() +
                               (clicks + 1 == kClicks ? kProgramPatience : std::chrono::seconds(30));
            while (std::chrono::steady_clock::now() < until) {
                if (arrived()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        return arrived();
    }
    // clickUntil with `next` standing on the display (grabbed into `shot`-next) as the arrival.
    bool clickUntilShown(const std::string& window, const std::string& phrase, bool wholeLine,
                         const std::string& shot, const std::string& next) {
        const bool shown = clickUntil(window, phrase, wholeLine, shot, [&] {
            bool found = false;
            awaitScreen(shot + "-next", [&](const QImage& image) {
                found = distinctColours(image) > 4 && findText(shot + "-next", next).has_value();
                return true;
            });
            return found;
        });
        if (!shown)
            ADD_FAILURE() << "\"" << next << "\" did not show after \"" << phrase << "\" (" << shot << ")\n"
                          << readFile(dir_ / "program.log");
        return shown;
    }
    void click(const std::string& window, int x, int y) {
        runX({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }
    void type(const std::string& text) { runX({"xdotool", "type", "--delay", "60", text}); }
    // The pointer out of the way (no hover, no tooltip over what is read).
    void parkPointer(const std::string& window) { runX({"xdotool", "mousemove", "--window", window, "5", "895"}); }

    // Where on the display the words are read, and how many times it is enlarged first
    // (small text, such as a header's, reads better larger).
    QRect readArea_{0, 0, 1400, 900};
    int readMagnify_ = 1;
    bool readEnlarged_ = true;

    // The passes of a read, in their order: by the darkest channel, by the brightest, by the
    // darkest at twice the size.
    static constexpr struct {
        bool darkest;
        int scale;
    } kReadPasses[] = {{true, 1}, {false, 1}, {true, 2}};
    // A read area of the display as grabbed, and the words of each pass made over it.
    struct Read {
        QImage shot;
        QRect area;
        int magnify = 0;
        std::optional<std::vector<ScreenWord>> passes[std::size(kReadPasses)];
    };
    // The last reads, the latest first: a display that alternates between a few pictures (a
    // blinking caret, a spinner) is read once for each of them.
    static constexpr std::size_t kRecentReads = 4;
    std::list<Read> recentReads_;

    // Runs a tool found on PATH; its output.
    std::string toolOutput(std::vector<std::string> argv) {
        argv[0] = onPath(argv[0]);
        std::vector<std::string> env = environment();
        env.push_back("OMP_THREAD_LIMIT=1");
        ChildProcess tool(argv, ChildProcess::Options{dir_ / "tool.log", std::nullopt, env});
        const auto status = tool.wait(kProgramPatience);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << readFile(dir_ / "tool.log");
        return readFile(dir_ / "tool.log");
    }
};

}  // namespace vandrel::test
