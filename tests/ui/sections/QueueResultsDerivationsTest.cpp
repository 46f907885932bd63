// What the queue section's project cards and file rows show and offer, from plain values:
// the percent text, the tone, the project command, the file rows (symbol, tone, dimming, size
// text, checkbox, menu), the file search and the count line. Byte counts are compared
// through formatByteCountAtLeastZero so that the tables name the rule, not its digits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/ByteCountFormat.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/QueueResultsDerivations.h"

namespace vandrel {
namespace queue_results_test {

std::string byteText(std::int64_t n) { return formatByteCountAtLeastZero(n); }

// Sets only what the tone, command and count checks vary; the remaining fields keep their
// defaults, so a case that depends on another field has to set it itself.
QueueSnapshot resultJob(TransferState state, std::int64_t selected, std::int64_t verified) {
    QueueSnapshot j;
    j.id = "job";
    j.state = state;
    j.selectedFiles = selected;
    j.verifiedFiles = verified;
    return j;
}

QueueFileSnapshot file(std::string path, std::string verification = "", bool included = true, bool current = false,
                       std::int64_t size = 1000, std::int64_t durable = 0) {
    QueueFileSnapshot f;
    // Has to come before the move in the next statement, which leaves path unspecified. The id
    // thus equals the display path, and two files made with the same path share an id.
    f.id = path;
    f.displayPath = std::move(path);
    f.verificationState = std::move(verification);
    f.included = included;
    f.isCurrent = current;
    f.size = size;
    f.durableBytes = durable;
    return f;
}

// Pins the rounding to one decimal, the clamp to 0 through 100 and the absence of a text. 2 of 3
// is 66.66... and shows as 66.7%, and 1500 of 1000 stays at 100.0%. A total of 0 or below yields
// no text even when bytes are completed, so no division by zero can surface.
TEST(QueueResultsDerivations, PercentText) {
    const struct {
        std::int64_t completed, total;
        std::optional<std::string> text;
    } cases[] = {
        {425, 1000, "42.5%"},
        {0, 1000, "0.0%"},
        {1000, 1000, "100.0%"},
        {1500, 1000, "100.0%"},  // above the total
        {-5, 1000, "0.0%"},
        {1, 3, "33.3%"},
        {2, 3, "66.7%"},
        {5, 0, std::nullopt},  // no progress column
        {0, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.completed) + "/" + std::to_string(c.total));
        EXPECT_EQ(queueResultPercentText(c.completed, c.total), c.text);
    }
}

// The verified state alone does not earn the success tone: it also takes at least one selected
// file and every selected file verified. So 0 of 0 and 9 of 10 keep the secondary tone and can
// still be deferred, whereas 10 of 10 offers no command.
TEST(QueueResultsDerivations, ToneAndProjectCommand) {
    using C = QueueProjectCommand;
    using S = TransferState;
    const struct {
        const char* what;
        QueueSnapshot row;
        const char* tone;
        C command;
    } cases[] = {
        {"fully verified", resultJob(S::verified, 10, 10), "success", C::none},
        {"verified, 0 selected", resultJob(S::verified, 0, 0), "textSecondary", C::defer},
        {"verified, 9 of 10", resultJob(S::verified, 10, 9), "textSecondary", C::defer},
        {"skipped", resultJob(S::skipped_for_now, 10, 2), "textSecondary", C::restore},
        {"failed", resultJob(S::failed_needs_attention, 10, 2), "textSecondary", C::retry},
        {"queued", resultJob(S::queued, 10, 0), "textSecondary", C::defer},
        {"downloading", resultJob(S::downloading, 10, 3), "textSecondary", C::defer},
        {"paused", resultJob(S::paused, 10, 3), "textSecondary", C::defer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(queueResultTone(c.row), c.tone);
        EXPECT_EQ(queueProjectCommand(c.row), c.command);
    }
    // The raw value, menu title and symbol for each command used above. The none command has all
    // three empty, which lets a caller tell that there is nothing to offer.
    const struct {
        C command;
        const char *raw, *title, *symbol;
    } faces[] = {
        {C::none, "", "", ""},
        {C::restore, "restore", "Вернуть на прежнее место", "arrow.uturn.backward"},
        {C::retry, "retry", "Повторить с checkpoint", "arrow.clockwise"},
        {C::defer, "defer", "Пропустить пока", "forward.end"},
    };
    for (const auto& f : faces) {
        EXPECT_EQ(rawValue(f.command), f.raw);
        EXPECT_EQ(menuTitle(f.command), f.title);
        EXPECT_EQ(menuSymbol(f.command), f.symbol);
        // Empty symbols are skipped; each of the others must resolve to a glyph, so that renaming
        // a symbol without adding its drawing fails here.
        if (*f.symbol) EXPECT_TRUE(symbolGlyphPath(f.symbol)) << f.symbol;
    }
    // Verified files come first and selected files second, the reverse of the helper's argument
    // order.
    EXPECT_EQ(queueResultCountText(resultJob(S::queued, 10, 3)), "3 / 10 файлов");
}

// Walks a file through its states and checks every field of the row face. Verified files are
// dimmed and cannot be unticked, the current file shows durable bytes against its size, and a
// waiting file keeps its checkbox unless a change is pending.
TEST(QueueResultsDerivations, FileRows) {
    using M = QueueFileMenu;
    // The base for the next two files, each a copy with one thing taken away. Finish setting it up
    // before the copies are made, or they miss the change.
    auto present = file("a/done.mov", "verified");
    present.localPath = "/media/d/done.mov";
    present.localFileExists = true;
    auto gone = present;
    gone.localFileExists = false;
    auto noPath = present;
    noPath.localPath.reset();
    // Local actions need both a path and a file that exists: "gone" loses the second, "noPath" the
    // first, and both still get the verified menu. For the current file, the menu turns from
    // notReady to partial once durable bytes are above 0, as with 400 of 1000. A current file of
    // size 0 shows no progress, though its size text still has both halves.
    const struct {
        const char* what;
        QueueFileSnapshot file;
        bool pending;
        const char *symbol, *tone;
        bool dimmed, checkable, progress;
        std::string size;
        const char* statusTone;
        M menu;
        bool localActions;
    } cases[] = {
        {"verified, present", present, false, "checkmark.circle.fill", "success", true, false, false, byteText(1000),
         "success", M::verified, true},
        {"verified, disk gone", gone, false, "checkmark.circle.fill", "success", true, false, false, byteText(1000),
         "success", M::verified, false},
        {"verified, no path", noPath, false, "checkmark.circle.fill", "success", true, false, false, byteText(1000),
         "success", M::verified, false},
        {"current with durable bytes", file("a/now.mov", "", true, true, 1000, 400), false, "arrow.down.circle.fill",
         "accent", false, false, true, byteText(400) + " / " + byteText(1000), "textSecondary", M::partial, false},
        {"current, no checkpoint yet", file("a/now.mov", "", true, true, 1000, 0), false, "arrow.down.circle.fill",
         "accent", false, false, true, byteText(0) + " / " + byteText(1000), "textSecondary", M::notReady, false},
        {"current, size 0", file("a/now.mov", "", true, true, 0, 0), false, "arrow.down.circle.fill", "accent", false,
         false, false, byteText(0) + " / " + byteText(0), "textSecondary", M::notReady, false},
        {"included", file("a/next.mov"), false, "clock", "textSecondary", false, true, false, byteText(1000),
         "textSecondary", M::notReady, false},
        {"included, change pending", file("a/next.mov"), true, "clock", "textSecondary", false, false, false,
         byteText(1000), "textSecondary", M::notReady, false},
        {"left out", file("a/out.mov", "", false), false, "minus.circle", "textSecondary", true, true, false,
         byteText(1000), "textSecondary", M::notReady, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QueueFileRowFace face = queueFileRowFace(c.file, c.pending);
        // Drops the two characters of "a/", leaving the bare file name. Every path in the table
        // must therefore start with a one-letter folder and hold no deeper one.
        EXPECT_EQ(face.name, c.file.displayPath.substr(2));
        EXPECT_EQ(face.symbol, c.symbol);
        EXPECT_TRUE(symbolGlyphPath(face.symbol));
        EXPECT_EQ(face.tone, c.tone);
        EXPECT_EQ(face.dimmed, c.dimmed);
        EXPECT_EQ(face.checkable, c.checkable);
        EXPECT_EQ(face.showsProgress, c.progress);
        EXPECT_EQ(face.sizeText, c.size);
        // Compared with the snapshot's own text, so this checks that the face passes it on, not
        // what the wording is.
        EXPECT_EQ(face.statusText, c.file.statusText());
        EXPECT_EQ(face.statusTone, c.statusTone);
        EXPECT_EQ(face.menu, c.menu);
        EXPECT_EQ(face.localActions, c.localActions);
    }
    // Symbols that the row table does not reach, checked only for having a glyph.
    for (const char* symbol : {"chevron.down", "chevron.right", "chevron.up", "list.bullet", "folder", "play.circle",
                               "folder.badge.clock", "ellipsis"})
        EXPECT_TRUE(symbolGlyphPath(symbol)) << symbol;
}

TEST(QueueResultsDerivations, FileSearch) {
    const std::vector<QueueFileSnapshot> files{file("Day 1/свадьба.mov"), file("Day 1/Ceremony/A001.MOV"),
                                               file("Day 2/йод.wav"), file("Day 2/иод.wav")};
    // The filter returns pointers into files, so the vector has to outlive the result; the paths
    // are copied out for comparison. Their order is checked as well, since the expected vectors
    // follow the input order.
    const auto names = [&](std::string_view search) {
        std::vector<std::string> out;
        for (const QueueFileSnapshot* f : filteredQueueFiles(files, search)) out.push_back(f->displayPath);
        return out;
    };
    // Matching ignores case, Cyrillic included, and whitespace around the search. Two blanks
    // therefore keep all four files, yet more files are offered only for the truly empty search:
    // the offer looks at the text as typed, not as trimmed.
    const struct {
        const char* search;
        std::vector<std::string> kept;
        bool moreOffered;
    } cases[] = {
        {"", {"Day 1/свадьба.mov", "Day 1/Ceremony/A001.MOV", "Day 2/йод.wav", "Day 2/иод.wav"}, true},
        {"  ", {"Day 1/свадьба.mov", "Day 1/Ceremony/A001.MOV", "Day 2/йод.wav", "Day 2/иод.wav"}, false},
        {"СВАДЬБА", {"Day 1/свадьба.mov"}, false},
        {" \tсвадьба\n", {"Day 1/свадьба.mov"}, false},
        {"ceremony", {"Day 1/Ceremony/A001.MOV"}, false},  // a folder name matches by the whole path
        {"day 2", {"Day 2/йод.wav", "Day 2/иод.wav"}, false},
        {"йод", {"Day 2/йод.wav"}, false},  // й is not и
        {"a001.mov", {"Day 1/Ceremony/A001.MOV"}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names(c.search), c.kept);
        EXPECT_EQ(offersMoreFiles(true, c.search), c.moreOffered);
        // With false as the first argument, nothing is offered whatever the search, the empty one
        // included.
        EXPECT_FALSE(offersMoreFiles(false, c.search));
    }
}

// The total falls back to the row's selected files, 600 here, only when none is given; a known
// total of 512 wins even though it is smaller. The line itself is still written for 0 of 0.
TEST(QueueResultsDerivations, CountLine) {
    const QueueSnapshot row = resultJob(TransferState::queued, 600, 0);
    EXPECT_EQ(queueResultTotalFiles(std::nullopt, row), 600);
    EXPECT_EQ(queueResultTotalFiles(512, row), 512);
    EXPECT_EQ(queueResultCountLine(250, 600), "Показано 250 из 600 файлов");
    EXPECT_EQ(queueResultCountLine(0, 0), "Показано 0 из 0 файлов");
}

}  // namespace queue_results_test
}  // namespace vandrel
