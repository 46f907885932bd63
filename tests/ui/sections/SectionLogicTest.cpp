// What the layout by sections decides from plain values: the sections' rows (titles, symbols,
// groups, shortcut digits), the queue functions, the phase text of a full disk scan and the
// symbol of the physical acceptance.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/DisplayTexts.h"
#include "ui/design/SymbolGlyphs.h"
#include "ui/sections/QueueViewDerivations.h"
#include "ui/sections/SectionDerivations.h"
#include "ui/sections/SidebarSections.h"

namespace vandrel {
namespace {

// Walks the hand-written table in display order, so a section that is moved, renamed or given
// another symbol, group or digit fails here. The title does double duty: it is what the row shows
// and also the raw value that names the section.
TEST(SidebarSectionsTest, RowsInOrder) {
    const struct {
        SidebarSection section;
        const char* title;
        const char* symbol;
        SidebarGroup group;
        int digit;
    } rows[] = {
        {SidebarSection::overview, "Обзор", "rectangle.grid.1x2", SidebarGroup::work, 1},
        {SidebarSection::queue, "Очередь", "list.number", SidebarGroup::work, 2},
        {SidebarSection::sources, "Источники", "folder.badge.gearshape", SidebarGroup::work, 3},
        {SidebarSection::destinations, "Назначения", "externaldrive.connected.to.line.below", SidebarGroup::work, 4},
        {SidebarSection::retention, "Архив и хранение", "archivebox", SidebarGroup::control, 5},
        {SidebarSection::history, "История и журналы", "clock.arrow.circlepath", SidebarGroup::control, 6},
        {SidebarSection::settings, "Настройки", "gearshape", SidebarGroup::control, 7},
    };
    // This has to be an ASSERT: the loop below takes its bound from kAllSidebarSections but
    // indexes rows with it, so a longer section list would read past the end of the table if the
    // test went on.
    ASSERT_EQ(std::size(rows), kAllSidebarSections.size());
    for (std::size_t i = 0; i < kAllSidebarSections.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(kAllSidebarSections[i], row.section);
        EXPECT_EQ(rawValue(row.section), row.title);
        // The way back from the title must give the same section, so rawValue and
        // sidebarSectionFromRaw stay inverses for all seven rows.
        EXPECT_EQ(sidebarSectionFromRaw(row.title), row.section);
        EXPECT_EQ(sidebarSymbol(row.section), row.symbol);
        EXPECT_TRUE(symbolGlyphPath(row.symbol)) << "drawn by our glyph table";
        EXPECT_EQ(sidebarGroup(row.section), row.group);
        EXPECT_EQ(sidebarShortcutDigit(row.section), row.digit);
    }
    EXPECT_EQ(sidebarGroupTitle(SidebarGroup::work), "РАБОТА");
    EXPECT_EQ(sidebarGroupTitle(SidebarGroup::control), "КОНТРОЛЬ");
    EXPECT_TRUE(symbolGlyphPath("lock.shield.fill")) << "the footer's";
}

// The lookup neither trims, folds case nor collapses spaces. A trailing blank, a line break, a
// doubled inner space, the enumerator's own name and the empty string all give no section instead
// of a nearest match.
TEST(SidebarSectionsTest, OnlyExactTitlesNameASection) {
    for (const char* text : {"Обзор ", " Обзор", "overview", "обзор", "ОБЗОР", "", "Настройки\n", "Архив  и хранение"})
        EXPECT_FALSE(sidebarSectionFromRaw(text)) << "[" << text << "]";
}

// The defaults describe a video row with no files selected or verified, so a case spells out only
// what matters to it. Fields not set here keep the defaults of QueueSnapshot.
QueueSnapshot row(const std::string& id, TransferState state, MediaTrack track = MediaTrack::video,
                  std::int64_t selected = 0, std::int64_t verified = 0) {
    QueueSnapshot job;
    job.id = id;
    job.state = state;
    job.mediaTrack = track;
    job.selectedFiles = selected;
    job.verifiedFiles = verified;
    return job;
}

// Reduces the row pointers to their ids, in order, so a comparison checks both which rows were
// kept and their sequence. The rows are read through the pointers, so the queue behind them must
// still be alive.
std::vector<std::string> ids(const std::vector<const QueueSnapshot*>& rows) {
    std::vector<std::string> out;
    for (const QueueSnapshot* r : rows) out.push_back(r->id);
    return out;
}

// A verified video row still counts as remaining until its verified files reach a selected count
// above zero: 10 of 10 gives 0, 9 of 10 gives 1, and 0 of 0 gives 1 as well. In the mixed case a,
// b, c and d count, while e is skipped and f is a photo row, which makes 4.
TEST(SectionQueueTest, RemainingVideoQueueCount) {
    using S = TransferState;
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        std::int64_t count;
    } cases[] = {
        {"empty", {}, 0},
        {"verified 10 of 10", {row("a", S::verified, MediaTrack::video, 10, 10)}, 0},
        {"verified 9 of 10", {row("a", S::verified, MediaTrack::video, 10, 9)}, 1},
        {"verified, nothing selected", {row("a", S::verified, MediaTrack::video, 0, 0)}, 1},
        {"skipped", {row("a", S::skipped_for_now)}, 0},
        {"photo rows never", {row("a", S::queued, MediaTrack::photo), row("b", S::failed_needs_attention, MediaTrack::photo)}, 0},
        {"open video states",
         {row("a", S::queued), row("b", S::paused), row("c", S::failed_needs_attention), row("d", S::downloading),
          row("e", S::skipped_for_now), row("f", S::queued, MediaTrack::photo)},
         4},
    };
    for (const auto& c : cases) EXPECT_EQ(remainingVideoQueueCount(c.queue), c.count) << c.what;
}

TEST(SectionQueueTest, VisibleRowsAndTheSelectedTrack) {
    using S = TransferState;
    // The tracks alternate on purpose: a filter must pick its rows from between the others and
    // keep their queue order. Only p2 is in a running state, which the transferring checks below
    // rely on.
    const std::vector<QueueSnapshot> queue = {row("v1", S::queued), row("p1", S::queued, MediaTrack::photo),
                                              row("v2", S::paused), row("p2", S::downloading, MediaTrack::photo)};
    EXPECT_EQ(ids(visibleQueueRows(queue, QueueTrackFilter::overview)), (std::vector<std::string>{"v1", "p1", "v2", "p2"}));
    EXPECT_EQ(ids(visibleQueueRows(queue, QueueTrackFilter::video)), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(ids(visibleQueueRows(queue, QueueTrackFilter::photo)), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(visibleQueueRows({}, QueueTrackFilter::overview).empty());
    // The overview shows both tracks but still needs a single one for per-track questions, and
    // that one is video.
    EXPECT_EQ(selectedTrack(QueueTrackFilter::overview), MediaTrack::video);
    EXPECT_EQ(selectedTrack(QueueTrackFilter::video), MediaTrack::video);
    EXPECT_EQ(selectedTrack(QueueTrackFilter::photo), MediaTrack::photo);

    // The overview looks at the video track among the active transfer tracks, and at every
    // visible row (both tracks) for a running state.
    const std::vector<QueueSnapshot> idle = {row("v1", S::queued), row("p1", S::paused, MediaTrack::photo)};
    // Neither queued nor paused is a running state, so with this queue the answer comes from the
    // set of active tracks alone. A photo transfer does not count for the overview, even though
    // the photo row is visible there.
    EXPECT_FALSE(isSelectedTrackTransferring(idle, QueueTrackFilter::overview, {MediaTrack::photo}));
    EXPECT_TRUE(isSelectedTrackTransferring(idle, QueueTrackFilter::overview, {MediaTrack::video}));
    EXPECT_TRUE(isSelectedTrackTransferring(idle, QueueTrackFilter::photo, {MediaTrack::photo}));
    EXPECT_TRUE(isSelectedTrackTransferring(queue, QueueTrackFilter::overview, {})) << "the photo row is visible";
    // The set is empty here, so only visible rows can answer: v1 is queued, v2 is paused, and the
    // downloading p2 is hidden by the video filter.
    EXPECT_FALSE(isSelectedTrackTransferring(queue, QueueTrackFilter::video, {}));
    EXPECT_TRUE(isSelectedTrackTransferring(queue, QueueTrackFilter::photo, {}));
    const std::map<MediaTrack, bool> continuous = {{MediaTrack::video, true}, {MediaTrack::photo, false}};
    // The overview reads the video entry of the map; the photo entry is false, so a mix-up of the
    // tracks would show.
    EXPECT_TRUE(isContinuousQueueOnForSelectedTrack(continuous, QueueTrackFilter::overview));
    EXPECT_TRUE(isContinuousQueueOnForSelectedTrack(continuous, QueueTrackFilter::video));
    EXPECT_FALSE(isContinuousQueueOnForSelectedTrack(continuous, QueueTrackFilter::photo));
    EXPECT_FALSE(isContinuousQueueOnForSelectedTrack({}, QueueTrackFilter::video)) << "no entry";
}

TEST(SectionQueueTest, SelectedTrackTransferring) {
    using S = TransferState;
    for (TransferState state : kAllTransferStates) {
        // Four states count as running. Waiting for the network or a disk is not among them,
        // although the next test treats those states as active.
        const bool running = state == S::downloading || state == S::verifying || state == S::pause_requested ||
                             state == S::retry_backoff;
        EXPECT_EQ(isSelectedTrackTransferring(std::vector{row("a", state)}, QueueTrackFilter::video, {}), running)
            << rawValue(state);
        EXPECT_EQ(isQueueRowRunningState(state), running) << rawValue(state);
    }
    // Without rows the set of active tracks decides, and it must hold the filter's own track: an
    // active video transfer says nothing about the photo filter.
    EXPECT_FALSE(isSelectedTrackTransferring({}, QueueTrackFilter::video, {}));
    EXPECT_TRUE(isSelectedTrackTransferring({}, QueueTrackFilter::video, {MediaTrack::video}));
    EXPECT_FALSE(isSelectedTrackTransferring({}, QueueTrackFilter::photo, {MediaTrack::video}));
}

TEST(SectionQueueTest, ActiveVisibleRow) {
    using S = TransferState;
    // Wider than the running states: the four of them plus the three waiting states, lack of space
    // and a failure that needs attention. A state added to kAllTransferStates is expected to be
    // inactive until it is listed here.
    const std::set<TransferState> active = {S::downloading,         S::verifying,          S::pause_requested,
                                            S::retry_backoff,       S::waiting_for_network, S::waiting_for_disk,
                                            S::waiting_for_new_disk, S::insufficient_space, S::failed_needs_attention};
    for (TransferState state : kAllTransferStates) {
        const std::vector<QueueSnapshot> queue = {row("a", state)};
        EXPECT_EQ(isActiveVisibleQueueRow(queue[0], queue, QueueTrackFilter::video), active.contains(state))
            << rawValue(state);
        // The queue screen's active transfer card follows the same rule.
        EXPECT_EQ(activeQueueRow(queue, QueueTrackFilter::video) == queue.data(), active.contains(state)) << rawValue(state);
        // Comparing with queue.data() checks identity, not equal content: the result must point at
        // the caller's own element. With one row in the queue, that is the address of the row
        // under test.
        EXPECT_EQ(activeQueueRow(queue, QueueTrackFilter::overview) == queue.data(), active.contains(state))
            << rawValue(state);
        // The only row is a video row, so the photo filter hides it and the result is null
        // whatever its state.
        EXPECT_EQ(activeQueueRow(queue, QueueTrackFilter::photo), nullptr) << rawValue(state);
    }
    // Paused and queued rows are never the active transfer; a failed one is.
    const std::vector<QueueSnapshot> queue = {row("a", S::paused), row("b", S::queued), row("c", S::failed_needs_attention),
                                              row("p", S::downloading, MediaTrack::photo)};
    EXPECT_FALSE(isActiveVisibleQueueRow(queue[0], queue, QueueTrackFilter::overview));
    EXPECT_FALSE(isActiveVisibleQueueRow(queue[1], queue, QueueTrackFilter::overview));
    EXPECT_TRUE(isActiveVisibleQueueRow(queue[2], queue, QueueTrackFilter::overview));
    // Only a visible row: the photo row under the video filter is not; a row not in the queue is not.
    EXPECT_TRUE(isActiveVisibleQueueRow(queue[3], queue, QueueTrackFilter::overview));
    // The same downloading row was active under the overview just above; only the filter differs.
    EXPECT_FALSE(isActiveVisibleQueueRow(queue[3], queue, QueueTrackFilter::video));
    // The state alone would qualify, since downloading is active, but no row z is in the queue.
    EXPECT_FALSE(isActiveVisibleQueueRow(row("z", S::downloading), queue, QueueTrackFilter::overview));
}

TEST(SectionTextsTest, FullScanPhaseText) {
    using P = LocalArchiveScanProgress::Phase;
    // Every phase gets the same counters, so the table shows which phase uses which pair: hashing
    // prints the cloud files, 3 of 10, and contentIndexing the content index, 12345 of 1000000,
    // with no digit grouping. The other phases must ignore both pairs.
    const auto progress = [](P phase) {
        LocalArchiveScanProgress p;
        p.phase = phase;
        p.processedCloudFiles = 3;
        p.totalCloudFiles = 10;
        p.contentIndexedFiles = 12345;
        p.contentIndexTotal = 1000000;
        return p;
    };
    const struct {
        P phase;
        const char* text;
    } cases[] = {
        {P::indexing, "1 из 4 · Индексируем структуру без чтения содержимого"},
        {P::hashing, "2 из 4 · Сверяем 3 из 10"},
        {P::contentIndexing, "3 из 4 · Считаем контрольные суммы остальных файлов: 12345 из 1000000"},
        {P::repairingQueue, "4 из 4 · Обновляем статусы без запуска загрузки"},
        {P::completed, "Полная сверка завершена"},
    };
    for (const auto& c : cases) EXPECT_EQ(fullScanPhaseText(progress(c.phase)), c.text);
}

// The table is written out by hand and not driven by a list of phases, so a new phase is checked
// only once it gets a row here.
TEST(SectionTextsTest, PhysicalAcceptanceSymbol) {
    using P = PhysicalAcceptancePhase;
    const struct {
        P phase;
        const char* symbol;
    } cases[] = {
        {P::notStarted, "externaldrive.badge.checkmark"},    {P::readyToDetach, "eject.circle.fill"},
        {P::waitingForDisk, "externaldrive.badge.questionmark"}, {P::passed, "checkmark.seal.fill"},
        {P::failed, "xmark.octagon.fill"},
    };
    for (const auto& c : cases) EXPECT_EQ(physicalAcceptanceSymbol(c.phase), c.symbol) << rawValue(c.phase);
}

}  // namespace
}  // namespace vandrel
