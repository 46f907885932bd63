// What the sources screen decides from plain values: the refresh condition (each test
// deciding in its turn), the format-change states and the card's visibility, the format
// cards per profile, the local preview's rule, the step rows by phase prefix, the bar, the
// commit button and the preview's texts, the exclusion terms and the format boxes.
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/SourcesViewDerivations.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Pins the order of precedence as well as the separate outcomes: cloud first, then destination,
// then a running refresh, then folders. Rows with several faults prove it. "no destination" also
// has a refresh running and no folder chosen, yet the answer is noDestination. Changing the order
// of the checks changes which reason is reported, even though the refresh stays blocked either
// way.
TEST(SourcesRefreshTest, EachTestDecidesInItsTurn) {
    using B = RefreshBlock;
    // The inputs are filled by position, so the order of the fields in RefreshInputs matters here:
    // cloud connected, destination present, refresh running, folders chosen. Reordering bool
    // fields there would still compile and quietly change what each row means.
    const struct {
        const char* name;
        RefreshInputs in;
        B block;
    } cases[] = {
        {"nothing", {false, false, false, false}, B::cloudNotConnected},
        {"not connected beats the rest", {false, true, true, true}, B::cloudNotConnected},
        {"no destination", {true, false, true, false}, B::noDestination},
        {"running", {true, true, true, false}, B::refreshRunning},
        {"no folders", {true, true, false, false}, B::noFolders},
        {"all there", {true, true, false, true}, B::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalogRefreshBlock(c.in), c.block) << c.name;
        // The yes/no form has to agree with the reason for every row, so the two functions cannot
        // drift apart.
        EXPECT_EQ(catalogRefreshBlocked(c.in), c.block != B::none) << c.name;
    }
}

// The first argument is the stale flag and the second the running flag. All four combinations are
// covered, because the stale flag has to win when both are set.
TEST(SourcesFormatChangeTest, StatesAndVisibility) {
    using S = FormatChangeState;
    EXPECT_EQ(formatChangeState(true, true), S::refreshNeeded) << "stale wins over a running refresh";
    EXPECT_EQ(formatChangeState(true, false), S::refreshNeeded);
    EXPECT_EQ(formatChangeState(false, true), S::refreshing);
    EXPECT_EQ(formatChangeState(false, false), S::upToDate);

    // The second argument is true when the inventory is empty, the opposite of what a quick
    // reading suggests. So (false, false) means not stale with an inventory, and the card shows;
    // (false, true) means not stale and nothing in the inventory, and it hides. A stale
    // configuration shows the card even over an empty inventory.
    EXPECT_TRUE(formatChangeCardShown(true, true));
    EXPECT_TRUE(formatChangeCardShown(false, false));
    EXPECT_FALSE(formatChangeCardShown(false, true)) << "not stale, no inventory: absent even with a plan";

    EXPECT_EQ(refreshingText(std::nullopt), "Каталог обновляется");
    // Without a progress report the text is a fixed sentence; with one, the phase replaces it
    // whole. The angle brackets check that nothing is escaped or stripped on the way.
    InventoryProgress progress;
    progress.phase = "HDD · сверка <b>";
    EXPECT_EQ(refreshingText(progress), "HDD · сверка <b>") << "verbatim";
    EXPECT_EQ(upToDateTitle(false), "Каталог Dropbox + HDD актуален");
    EXPECT_EQ(upToDateTitle(true), "Будущая очередь рассчитана");
}

// The two single-media profiles each hide the other kind's card, and only the mixed profile shows
// both.
TEST(SourcesFormatChangeTest, FormatCardsPerProfile) {
    using P = SourceConfiguration::MediaProfile;
    const struct {
        P profile;
        bool video, photo;
    } cases[] = {{P::videoRaw, true, false}, {P::photoRaw, false, true}, {P::photoVideo, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(videoFormatsShown(c.profile), c.video) << rawValue(c.profile);
        EXPECT_EQ(photoFormatsShown(c.profile), c.photo) << rawValue(c.profile);
    }
}

// The first row is the one allowed combination. Each later row departs from it in a single input,
// so a failure names the condition that stopped being checked. The result is compared as an exact
// string: another letter case or a trailing space is not a pass, and neither is a missing report.
TEST(SourcesPreviewRuleTest, ExactPassedResultAndPhysicalPassed) {
    using Ph = PhysicalAcceptancePhase;
    const struct {
        const char* name;
        bool preparing;
        std::optional<std::string> result;
        Ph phase;
        bool allowed;
    } cases[] = {
        {"all passed", false, "passed", Ph::passed, true},
        {"preparing", true, "passed", Ph::passed, false},
        {"letter case", false, "Passed", Ph::passed, false},
        {"trailing space", false, "passed ", Ph::passed, false},
        {"no report", false, std::nullopt, Ph::passed, false},
        {"failed report", false, "failed", Ph::passed, false},
        {"physical not started", false, "passed", Ph::notStarted, false},
        {"physical ready to detach", false, "passed", Ph::readyToDetach, false},
        {"physical waiting", false, "passed", Ph::waitingForDisk, false},
        {"physical failed", false, "passed", Ph::failed, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(queuePreviewAllowed(c.preparing, c.result, c.phase), c.allowed) << c.name;
}

TEST(SourcesStepRowsTest, PhasesByPrefixAndWithoutProgress) {
    // With no report at all the rows have no phase, which is different from pending: they stay at
    // full opacity, carry no badge and show their explanations.
    const auto none = inventoryStepRows(std::nullopt);
    for (const auto& row : none) {
        EXPECT_FALSE(row.phase.has_value());
        EXPECT_EQ(row.mark, "none");
        EXPECT_EQ(row.badge, "");
        EXPECT_TRUE(row.detailShown) << "no phase: the explanation shows";
        EXPECT_EQ(row.liveDetail, "");
        EXPECT_EQ(row.opacity, 1.0);
    }

    using S = InventoryStepPhase;
    // The expected phases are listed in step order: Dropbox, HDD, queue. "Готово" alone is also
    // the beginning of the longer finished text but leaves the queue step pending, so the longer
    // text has to be recognised before the short one. An empty phase counts as the first step
    // being active.
    const struct {
        const char* phase;
        std::array<S, 3> phases;
    } cases[] = {
        {"Готово · будущая очередь рассчитана", {S::done, S::done, S::done}},
        {"Очередь · считаем", {S::done, S::done, S::active}},
        {"Готово", {S::done, S::done, S::pending}},
        {"HDD · верхний уровень", {S::done, S::active, S::pending}},
        {"Dropbox · подготовка", {S::active, S::pending, S::pending}},
        {"", {S::active, S::pending, S::pending}},
    };
    for (const auto& c : cases) {
        InventoryProgress progress;
        progress.phase = c.phase;
        // A source and counts are filled in so that the report has something to say. The expected
        // live line is then taken from detailText() itself, which ties the row to that method and
        // not to a copied wording.
        progress.currentSource = "/Shoots";
        progress.totalSources = 2;
        progress.discoveredFiles = 7;
        const auto rows = inventoryStepRows(progress);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(c.phase) + " step " + std::to_string(i));
            // Stops the test here when the phase is absent, since the next line dereferences the
            // optional.
            ASSERT_TRUE(rows[i].phase.has_value());
            EXPECT_EQ(*rows[i].phase, c.phases[i]);
            const bool active = c.phases[i] == S::active;
            EXPECT_EQ(rows[i].detailShown, active) << "pending and done never explain";
            EXPECT_EQ(rows[i].liveDetail, active ? progress.detailText() : "") << "only the active row";
            // Only a pending row is dimmed; done and active rows stay at full opacity.
            EXPECT_EQ(rows[i].opacity, c.phases[i] == S::pending ? 0.55 : 1.0);
            // The active row has no badge because its spinner already marks it; the two other
            // phases each have a word.
            EXPECT_EQ(rows[i].badge,
                      c.phases[i] == S::done ? "Готово" : (c.phases[i] == S::pending ? "Ожидает" : ""));
            EXPECT_EQ(rows[i].mark, active ? "spinner" : (c.phases[i] == S::done ? "done" : "pending"));
        }
    }

    // Index 2 is the queue step, active for this phase. With no source named, the row must not
    // invent a live line or fall back to other text.
    InventoryProgress queueStep;
    queueStep.phase = "Очередь";
    queueStep.currentSource = "";
    EXPECT_EQ(inventoryStepRows(queueStep)[2].liveDetail, "") << "an empty live line stays empty";
}

// A run that ended at a step (the preview failed, the run was stopped) leaves its progress
// behind: that step no longer spins nor shows the live line; the others keep their marks.
TEST(SourcesStepRowsTest, TheStepARunEndedAtStopsSpinning) {
    // The second field is the index of the step the phase makes active, so every one of the three
    // steps is tried as the place where a run ended.
    const struct {
        const char* phase;
        std::size_t step;
    } cases[] = {{"Очередь · предварительный просмотр", 2}, {"HDD · верхний уровень", 1}, {"Dropbox · подготовка", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        InventoryProgress progress;
        progress.phase = c.phase;
        progress.currentSource = "/Shoots";
        // The second argument tells whether the run is still going. The same report is turned into
        // rows both ways, so any difference comes from that flag alone.
        const auto running = inventoryStepRows(progress, true);
        const auto ended = inventoryStepRows(progress, false);
        EXPECT_EQ(running[c.step].mark, "spinner");
        EXPECT_EQ(ended[c.step].mark, "none");
        EXPECT_EQ(ended[c.step].liveDetail, "");
        EXPECT_EQ(ended[c.step].badge, "");
        EXPECT_TRUE(ended[c.step].detailShown) << "the step's explanation stays";
        for (std::size_t i = 0; i < ended.size(); ++i) {
            if (i != c.step) {
                // Compares whole rows, so a field later added to the row's equality is covered
                // here too.
                EXPECT_EQ(ended[i], running[i]) << "step " << i;
            }
        }
    }
}

TEST(SourcesProgressTest, BarFooterAndOutcome) {
    // The value is completed over total, held between 0 and 1. A zero total acts as 1, which
    // avoids dividing by zero: 0 of 0 gives 0.0 and 1 of 0 gives 1.0. 9 of 4 would be 2.25 and is
    // cut to 1.0; -1 of 4 would be -0.25 and is raised to 0.0.
    const struct {
        std::int64_t completed, total;
        double value;
    } cases[] = {{0, 0, 0.0}, {1, 0, 1.0}, {0, 4, 0.0}, {1, 4, 0.25}, {4, 4, 1.0}, {9, 4, 1.0}, {-1, 4, 0.0}};
    for (const auto& c : cases) {
        InventoryProgress progress;
        progress.completedSources = c.completed;
        progress.totalSources = c.total;
        EXPECT_DOUBLE_EQ(inventoryBarValue(progress), c.value) << c.completed << " of " << c.total;
    }
    // The arguments are running and inventory empty. A run offers the stop whatever the inventory
    // holds; once it ends, the outcome shows only if there is an inventory to speak of.
    EXPECT_EQ(progressFooter(true, false), "stop");
    EXPECT_EQ(progressFooter(true, true), "stop");
    EXPECT_EQ(progressFooter(false, false), "outcome");
    EXPECT_EQ(progressFooter(false, true), "");
    EXPECT_EQ(progressOutcomeText(true), "Будущая очередь рассчитана и ожидает вашего подтверждения.");
    EXPECT_EQ(progressOutcomeText(false),
              "Dropbox и HDD сверены. Предварительный просмотр требует внимания.");
}

TEST(SourcesPreviewTest, TextsAndCommit) {
    // The six numbers all differ, so a text that reads the wrong field, such as the excluded files
    // in place of the eligible ones, cannot pass by luck.
    QueuePreparationSummary summary;
    summary.eligibleProjects = 3;
    summary.eligibleFiles = 1200;
    summary.eligibleBytes = 12345678;
    summary.excludedProjects = 1;
    summary.excludedFiles = 40;
    summary.excludedBytes = 999;
    // Sizes are in decimal megabytes with one digit after a comma: 12345678 bytes is 12.345678
    // million, shown as 12,3 МБ.
    EXPECT_EQ(queuePreviewEligibleText(summary), "3 проектов • 1200 файлов • 12,3 МБ");
    EXPECT_EQ(queuePreviewExcludedText(summary), "1 проектов • 40 файлов") << "no bytes, no reasons";
    EXPECT_EQ(queuePreviewFoundText(summary), "Найдено: 3 проектов, 1200 файлов, 12,3 МБ");
    EXPECT_EQ(queueCommitTitle(summary), "Добавить 3 проектов в будущую очередь?");

    // Both counts must be above zero and no commit may be under way. The negative row shows why a
    // test for "not zero" would not do: -1 projects with 5 files must stay disabled.
    const struct {
        const char* name;
        bool committing;
        std::int64_t projects, files;
        bool enabled;
    } cases[] = {
        {"ready", false, 3, 1200, true},        {"committing", true, 3, 1200, false},
        {"no projects", false, 0, 1200, false}, {"no files", false, 3, 0, false},
        {"negative", false, -1, 5, false},
    };
    for (const auto& c : cases) {
        QueuePreparationSummary s;
        s.eligibleProjects = c.projects;
        s.eligibleFiles = c.files;
        EXPECT_EQ(queueCommitEnabled(c.committing, s), c.enabled) << c.name;
    }
}

// The text is cut at commas, each piece loses its outer spaces and tabs, empty pieces are dropped
// and the rest is lower-cased, Cyrillic included. "  RAW ,, Proxy\t," gives the pieces RAW, empty,
// Proxy and empty, and so raw and proxy. Repeated terms are kept: "Final, FINAL" yields final
// twice.
TEST(SourcesTermsTest, ParsedFromTheField) {
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        const char* text;
        V terms;
    } cases[] = {
        {"stray spaces, an empty piece, a trailing comma", "  RAW ,, Proxy\t,", {"raw", "proxy"}},
        {"empty", "", {}},
        {"only commas and blanks", " , \t ,", {}},
        {"one word in two cases", "Final, FINAL", {"final", "final"}},
        {"an inner space stays", "Cinematic  Film", {"cinematic  film"}},
        {"Cyrillic", "Финал, ЭКСПОРТ", {"финал", "экспорт"}},
        {"a line break is not trimmed", "raw\n", {"raw\n"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseExclusionTerms(c.text), c.terms) << c.name;
    EXPECT_EQ(exclusionTermsText({"raw", "proxy"}), "raw, proxy");
    EXPECT_EQ(exclusionTermsText({}), "");
    // Going from text to terms and back is not an exact round trip: a trailing comma is lost, so
    // text rebuilt from the stored terms can differ from what was typed.
    EXPECT_EQ(exclusionTermsText(parseExclusionTerms("a,")), "a");
}

TEST(SourcesFormatsTest, BoxesFollowTheStoredListExactly) {
    const auto& photos = SourceConfiguration::knownPhotoExtensions();
    // Asserted and not just expected, because back() on an empty list is undefined.
    ASSERT_EQ(photos.size(), 15u);
    EXPECT_EQ(photos.back(), "TIFF");
    // The result has one flag per known name, in the order of the first list, so index 0 stands
    // for MOV, 1 for MP4 and 10 for ARI. Names are matched with their exact case, which is why the
    // stored "mov" ticks nothing.
    const auto on = formatBoxesOn(SourceConfiguration::defaultVideoExtensions(), {"mov", "MP4", "ARI"});
    ASSERT_EQ(on.size(), 11u);
    EXPECT_FALSE(on[0]) << "a stored lower-case name shows off";
    EXPECT_TRUE(on[1]);
    EXPECT_TRUE(on[10]);
    // Counting the set flags covers the eight boxes not looked at one by one: none of them may be
    // on.
    EXPECT_EQ(std::count(on.begin(), on.end(), true), 2);
}

// A name without a glyph gives an empty optional, and the message tells which one. A symbol newly
// used on these cards should be added to this list.
TEST(SourcesFormatsTest, TheCardsSymbolsAreDrawn) {
    for (const char* name :
         {"person.crop.circle.badge.exclamationmark", "list.bullet.clipboard.fill", "circle.dotted",
          "lock.shield.fill", "checkmark.shield.fill", "shippingbox.fill", "externaldrive.fill",
          "arrow.triangle.2.circlepath.circle.fill", "circle", "checkmark.circle.fill"})
        EXPECT_TRUE(symbolGlyphPath(name).has_value()) << name;
}

} // namespace
} // namespace vandrel
