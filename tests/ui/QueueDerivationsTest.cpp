// The queue screen's decisions over plain values: the filters, the name search, the listed
// rows, the order sent after a drop (also under a filter), the remaining-work text, the empty
// states, the manual-order notice and, per project row, the dot colour, detail line, disk
// locations, progress, menu, last error and load-more title, and per file its symbol, name
// and context item. Exact texts; counts grouped under ru_RU (the test runs with LC_ALL=C).
#include "ui/screens/QueueDerivations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/design/SymbolGlyphs.h"

namespace vandrel {
namespace {

using TS = TransferState;
using Ids = std::vector<std::string>;

// Checks the queue screen's pure functions on snapshots built in memory, with no database, disk or
// window behind them. This builder and the one after it make the jobs, and each test then changes
// only the fields its rule depends on. The project ID is made from the job ID ("a" gives "p-a"),
// which is what later ties a row to its archive locations. The reorder tests follow the screen's
// own path: visible rows are computed first, their IDs are taken, and those IDs go into the drop
// together with the full queue.
QueueSnapshot queueJob(std::string id, TS state = TS::queued, MediaTrack track = MediaTrack::video) {
    QueueSnapshot s;
    s.id = id;
    s.projectID = "p-" + id;
    s.projectName = "Проект " + id;
    s.state = state;
    s.mediaTrack = track;
    s.selectedFiles = 4;
    return s;
}

// The state and the two counts are set independently, so a test can build a job that is verified
// with only 3 of 4 files. Each result has the ID "x" and is on the video track, so a test that
// puts one in a queue renames it.
QueueSnapshot counted(TS state, std::int64_t selected, std::int64_t verified) {
    QueueSnapshot s = queueJob("x", state);
    s.selectedFiles = selected;
    s.verifiedFiles = verified;
    return s;
}

// Copies the IDs out of the row pointers, so the result can be compared as a plain list and does
// not depend on the snapshots staying alive.
Ids idsOf(const std::vector<const QueueSnapshot*>& rows) {
    Ids out;
    for (const QueueSnapshot* row : rows) out.push_back(row->id);
    return out;
}

TEST(QueueFilter, TitlesAreRawValues) {
    EXPECT_EQ(rawValue(QueueFilter::pending), "Осталось");
    EXPECT_EQ(rawValue(QueueFilter::all), "Все");
    EXPECT_EQ(rawValue(QueueFilter::done), "Готово");
    // Each filter must survive the trip to its title and back. The titles double as the raw
    // values, so changing a button's wording also changes what queueFilterFromRaw accepts.
    for (QueueFilter filter : kQueueFilters) EXPECT_EQ(queueFilterFromRaw(rawValue(filter)), filter);
    // The match is exact: a trailing space, the enumerator's own name and an empty string are all
    // refused rather than mapped to a default filter.
    EXPECT_EQ(queueFilterFromRaw("Осталось "), std::nullopt);
    EXPECT_EQ(queueFilterFromRaw("pending"), std::nullopt);
    EXPECT_EQ(queueFilterFromRaw(""), std::nullopt);
}

TEST(QueueFilter, KeepsByStateAndCounts) {
    struct Case {
        const char* name;
        QueueSnapshot job;
        bool fullyVerified, pending, all, done;
    };
    // A job is done only if its state is verified, it has files and all of them are verified. Zero
    // of zero is therefore still pending, and so is a download with 4 of 4 files whose state has
    // not reached verified. A skipped job is neither pending nor done, whatever its counts, and
    // shows only under the filter for all.
    const Case cases[] = {
        {"verified with 0 files", counted(TS::verified, 0, 0), false, true, true, false},
        {"verified 3 of 4", counted(TS::verified, 4, 3), false, true, true, false},
        {"verified 4 of 4", counted(TS::verified, 4, 4), true, false, true, true},
        {"skipped, all files verified", counted(TS::skipped_for_now, 4, 4), false, false, true, false},
        {"skipped", counted(TS::skipped_for_now, 4, 0), false, false, true, false},
        {"downloading 4 of 4", counted(TS::downloading, 4, 4), false, true, true, false},
        {"failed", counted(TS::failed_needs_attention, 4, 1), false, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isFullyVerified(c.job), c.fullyVerified) << c.name;
        EXPECT_EQ(keptByFilter(QueueFilter::pending, c.job), c.pending) << c.name;
        EXPECT_EQ(keptByFilter(QueueFilter::all, c.job), c.all) << c.name;
        EXPECT_EQ(keptByFilter(QueueFilter::done, c.job), c.done) << c.name;
    }
}

TEST(QueueSearch, CaseInsensitiveSubstringOfTheNameAsTyped) {
    struct Case {
        std::string name, query;
        bool matches;
    };
    // Both sides are lower-cased and compared in one Unicode form, so й typed as и plus a
    // combining breve still finds "Йош". Letters that differ only by a mark stay different. Spaces
    // count: a lone space matches "Свадьба в саду" because the name contains one, but not
    // "Свадьба". "STRASSE" lower-cases to "strasse", which has no ß, so "straße" does not find it.
    const Case cases[] = {
        {"Свадьба в саду", "свад", true},
        {"Свадьба в саду", "СВАД", true},
        {"Свадьба в саду", "в сад", true},
        {"Свадьба в саду", " ", true},
        {"Свадьба", " ", false},
        {"Свадьба", "", true},
        {"", "", true},
        {"Свадьба", " свад", false},   // not trimmed
        {"Свадьба", "свад ", false},
        {"Йошкар-Ола", "иошкар", false},  // й is not и
        {"Йошкар-Ола", "йош", true},
        {"Ёлка", "елка", false},  // no diacritic folding
        {"Йошкар-Ола", "\u0438\u0306\u043e\u0448", true},  // й decomposed in the query
        {"Cafe\u0301 Noir", "café", true},                  // é decomposed in the name
        {"STRASSE", "straße", false},                       // lower-casing, not case folding
        {"Проект A", "a", true},
    };
    for (const Case& c : cases) EXPECT_EQ(matchesQuery(c.name, c.query), c.matches) << c.name << " / " << c.query;
}

TEST(QueueVisibleRows, TrackFilterAndQueryInQueueOrder) {
    // One job for each reason to be kept or dropped: a is queued, b is on the other track, the
    // third is fully verified, c is skipped and d has failed.
    std::vector<QueueSnapshot> queue{queueJob("a"), queueJob("b", TS::queued, MediaTrack::photo),
                                     counted(TS::verified, 4, 4), queueJob("c", TS::skipped_for_now),
                                     queueJob("d", TS::failed_needs_attention)};
    // The builder named this job "x"; it gets its own ID so that it can be recognised in the lists
    // below.
    queue[2].id = "v";
    queue[2].projectName = "Готовый";
    queue[3].projectName = "Свадьба в саду";
    queue[4].projectName = "Свадьба на даче";

    // The verified v and the skipped c drop out, while the failed d stays because its work is
    // still to be done.
    EXPECT_EQ(idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::pending, "")), (Ids{"a", "d"}));
    EXPECT_EQ(idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::all, "")), (Ids{"a", "v", "c", "d"}));
    EXPECT_EQ(idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::done, "")), (Ids{"v"}));
    // The lower-case query finds both names that start with "Свад". With the pending filter on the
    // next line c goes as well, since filter and search must both accept a row.
    EXPECT_EQ(idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::all, "свад")), (Ids{"c", "d"}));
    EXPECT_EQ(idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::pending, "свад")), (Ids{"d"}));
    EXPECT_EQ(idsOf(visibleQueueRows(queue, MediaTrack::photo, QueueFilter::all, "")), (Ids{"b"}));
    // The only done job is named "Готовый", so the search removes the last row and the list is
    // empty.
    EXPECT_TRUE(visibleQueueRows(queue, MediaTrack::video, QueueFilter::done, "свад").empty());
    EXPECT_TRUE(visibleQueueRows({}, MediaTrack::video, QueueFilter::all, "").empty());
}

TEST(QueueReorder, DraggedLandsDirectlyBeforeTheTarget) {
    struct Case {
        const char* dragged;
        const char* target;
        std::optional<Ids> sent;
    };
    const Ids abcd{"A", "B", "C", "D"};
    // The dragged ID is taken out first and then put in front of the target: A onto C leaves B, C,
    // D and then gives B, A, C, D. A onto B gives the same order back as a list, not as nothing.
    // Nothing is returned only when a row is dropped on itself or when either ID is not in the
    // list.
    const Case cases[] = {
        {"A", "C", Ids{"B", "A", "C", "D"}},
        {"D", "B", Ids{"A", "D", "B", "C"}},
        {"A", "B", Ids{"A", "B", "C", "D"}},
        {"C", "A", Ids{"C", "A", "B", "D"}},
        {"B", "B", std::nullopt},
        {"X", "B", std::nullopt},
        {"B", "X", std::nullopt},
        {"", "B", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(reorderedJobIDs(abcd, c.dragged, c.target), c.sent) << c.dragged << c.target;
    // With an empty list neither ID can be found, so the result is nothing, not an empty order.
    EXPECT_EQ(reorderedJobIDs({}, "A", "B"), std::nullopt);
}

TEST(QueueReorder, UnderAFilterSendsTheWholeTrackWithDistinctPositions) {
    // Video: A (done), B, C (skipped), D, E; photo: P. Listed under "Осталось": B, D, E.
    std::vector<QueueSnapshot> queue{counted(TS::verified, 4, 4), queueJob("B"), queueJob("C", TS::skipped_for_now),
                                     queueJob("P", TS::queued, MediaTrack::photo), queueJob("D"), queueJob("E")};
    queue[0].id = "A";
    // The hidden jobs are A, which is done, and C, which is skipped; P belongs to the other track.
    // These IDs stand for what the user sees at the moment of the drop.
    const Ids listed = idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::pending, ""));
    ASSERT_EQ(listed, (Ids{"B", "D", "E"}));

    const auto sent = trackOrderAfterDrop(queue, MediaTrack::video, listed, "E", "B");
    // Not only the listed rows (E, B, D): the hidden A and C would then share positions.
    EXPECT_NE(sent, reorderedJobIDs(listed, "E", "B"));
    // The whole video track is A, B, C, D, E in queue order. E is taken out and put before B,
    // giving A, E, B, C, D: the hidden A and C keep their order relative to the other jobs, and
    // the photo job P is not part of the list.
    EXPECT_EQ(sent, (Ids{"A", "E", "B", "C", "D"}));
    // The listed rows read as the drop asked.
    Ids shown;
    // Keeps only the listed IDs of the sent order, which leaves E, B, D. That has to equal the
    // same drop made on the listed rows alone, or the rows would settle in another order than the
    // user asked for.
    for (const auto& id : *sent) {
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) shown.push_back(id);
    }
    EXPECT_EQ(shown, *reorderedJobIDs(listed, "E", "B"));

    // Under "Все" without a search: exactly the drop's list.
    const Ids all = idsOf(visibleQueueRows(queue, MediaTrack::video, QueueFilter::all, ""));
    // With nothing hidden the two functions must agree: A dropped on D gives B, C, A, D, E from
    // both.
    EXPECT_EQ(trackOrderAfterDrop(queue, MediaTrack::video, all, "A", "D"), reorderedJobIDs(all, "A", "D"));

    // Checked against the listed rows: a hidden dragged or target row, or a row onto itself,
    // sends nothing, even though both are jobs of the track.
    EXPECT_EQ(trackOrderAfterDrop(queue, MediaTrack::video, listed, "C", "B"), std::nullopt);
    EXPECT_EQ(trackOrderAfterDrop(queue, MediaTrack::video, listed, "B", "A"), std::nullopt);
    EXPECT_EQ(trackOrderAfterDrop(queue, MediaTrack::video, listed, "B", "B"), std::nullopt);
    // A listed id that left the queue since: nothing either.
    EXPECT_EQ(trackOrderAfterDrop(queue, MediaTrack::video, Ids{"B", "Z"}, "Z", "B"), std::nullopt);
    // The other track's job is never moved into this one.
    EXPECT_EQ(trackOrderAfterDrop(queue, MediaTrack::video, Ids{"B", "P"}, "P", "B"), std::nullopt);
}

TEST(QueueScreenTexts, RemainingWorkEmptyStateAndNotice) {
    // No summary gives no text at all, which differs from a summary of zero: that one still prints
    // "Осталось 0 файлов".
    EXPECT_EQ(remainingWorkText(std::nullopt), std::nullopt);
    QueueAggregateSummary aggregate;
    aggregate.remainingFiles = 1;
    aggregate.remainingBytes = 1'500;
    // Sizes are decimal and rounded: 1'500 bytes are 1.5 KB and read "2 КБ", where units of 1024
    // would give 1. The word "файлов" does not change with the count.
    EXPECT_EQ(remainingWorkText(aggregate), "Осталось 1 файлов · 2 КБ");
    aggregate.remainingFiles = 12'345;
    aggregate.remainingBytes = -5;
    // A negative byte count reads as zero. The count is grouped with a no-break space, so an
    // ordinary space in the expected text would not match.
    EXPECT_EQ(remainingWorkText(aggregate), "Осталось 12\u00a0345 файлов · Ноль КБ");
    aggregate.remainingFiles = 0;
    aggregate.remainingBytes = 0;
    EXPECT_EQ(remainingWorkText(aggregate), "Осталось 0 файлов · Ноль КБ");

    EXPECT_EQ(queueEmptyState(QueueFilter::pending),
              (QueueEmptyState{"Скачивать нечего", "Все проекты этой очереди уже лежат на дисках набора."}));
    // One text serves both filters checked below; only the pending filter has wording of its own,
    // which says that the work is finished.
    const QueueEmptyState none{"Проектов нет",
                               "Сначала проверьте без записи на экране «Архивирование» и примените план."};
    EXPECT_EQ(queueEmptyState(QueueFilter::all), none);
    EXPECT_EQ(queueEmptyState(QueueFilter::done), none);
    // The symbol is only a name, so this check catches one that is missing from the glyph table.
    EXPECT_TRUE(symbolGlyphPath(kQueueEmptySymbol).has_value());

    // The notice needs the first argument true and the second false; a true second argument hides
    // it.
    EXPECT_TRUE(showsManualOrderNotice(true, false));
    EXPECT_FALSE(showsManualOrderNotice(true, true));
    EXPECT_FALSE(showsManualOrderNotice(false, false));
}

TEST(QueueRow, DotColourByStateAlone) {
    // The colour depends on the state and not on the file counts, so a verified job with 3 of 4
    // files has a "success" dot although the pending filter still lists it. The waits are
    // "warning", except that insufficient_space is "danger" like a failure.
    const std::pair<TS, std::string_view> cases[] = {
        {TS::queued, "textSecondary"},       {TS::paused, "textSecondary"},
        {TS::skipped_for_now, "textSecondary"}, {TS::downloading, "accent"},
        {TS::pause_requested, "accent"},     {TS::verifying, "accent"},
        {TS::verified, "success"},           {TS::failed_needs_attention, "danger"},
        {TS::insufficient_space, "danger"},  {TS::waiting_for_disk, "warning"},
        {TS::waiting_for_network, "warning"}, {TS::retry_backoff, "warning"},
        {TS::waiting_for_new_disk, "warning"},
    };
    for (const auto& [state, color] : cases) EXPECT_EQ(statusDotColor(state), color) << int(state);
}

TEST(QueueRow, DetailLineAndProgress) {
    QueueSnapshot s = counted(TS::downloading, 12'345, 1'234);
    s.bytesTotal = 12'345'678;
    s.bytesCompleted = 6'172'839;
    // The line reads verified files, then selected files, then the total size in decimal units, so
    // 12'345'678 bytes become 12,3 МБ. The counts are not grouped here, unlike in
    // remainingWorkText.
    EXPECT_EQ(rowDetailText(s), "1234 из 12345 файлов · 12,3 МБ");  // plain integers
    // 6'172'839 is exactly half of 12'345'678.
    EXPECT_DOUBLE_EQ(*rowProgress(s), 0.5);
    s.bytesCompleted = 20'000'000;
    // Progress is held between 0 and 1: more bytes than the total give a full bar, and a negative
    // count gives an empty one.
    EXPECT_EQ(rowProgress(s), 1.0);
    s.bytesCompleted = -10;
    EXPECT_EQ(rowProgress(s), 0.0);
    s.bytesTotal = 0;
    // Without a positive total there is nothing to divide by, so the row has no progress value
    // instead of a zero. The detail line is still made and gives the size as "Ноль КБ".
    EXPECT_EQ(rowProgress(s), std::nullopt);
    EXPECT_EQ(rowDetailText(s), "1234 из 12345 файлов · Ноль КБ");
    s.bytesTotal = -1;
    EXPECT_EQ(rowDetailText(s), "1234 из 12345 файлов · Ноль КБ");

    QueueSnapshot zero = counted(TS::verified, 0, 0);  // verified, nothing selected: keeps its bar
    zero.bytesTotal = 1;
    EXPECT_EQ(rowProgress(zero), 0.0);
    QueueSnapshot done = counted(TS::verified, 5, 5);
    done.bytesTotal = done.bytesCompleted = 100;
    // A fully verified job has no bar, even though its bytes would give 1.0.
    EXPECT_EQ(rowProgress(done), std::nullopt);
}

TEST(QueueRow, LocationsOfTheProjectOnTheRowsTrack) {
    // The UUID is copied, not moved, because the display name on the following line is built from
    // it as well.
    const auto location = [](std::string project, MediaTrack track, std::string uuid) {
        ProjectArchiveLocation l;
        l.projectID = std::move(project);
        l.mediaTrack = track;
        l.volumeUUID = uuid;
        l.volumeDisplayName = "Диск " + uuid;
        return l;
    };
    const std::vector<ProjectArchiveLocation> all{location("p-a", MediaTrack::video, "1"),
                                                  location("p-a", MediaTrack::photo, "2"),
                                                  location("p-b", MediaTrack::video, "3"),
                                                  location("p-a", MediaTrack::video, "4")};
    std::vector<std::string> uuids;
    for (const auto* l : rowLocations(all, queueJob("a"))) uuids.push_back(l->volumeUUID);
    // The job "a" has the project "p-a" on the video track. Location 2 is on the photo track and 3
    // belongs to another project, so 1 and 4 remain, in the order they were given.
    EXPECT_EQ(uuids, (Ids{"1", "4"}));
    EXPECT_TRUE(rowLocations(all, queueJob("c")).empty());

    ProjectArchiveLocation l = location("p-a", MediaTrack::video, "U");
    l.volumeDisplayName = "Archive A";
    l.stickerNumber = "07";
    // Named sets, because the cases below hold references to them; temporaries would be gone
    // before the loop reads them.
    const std::set<std::string> none, u{"U"};
    struct Case {
        const std::set<std::string>& mounted;
        const std::set<std::string>& replaced;
        LocationText text;
    };
    // Replaced is tested first, then mounted, and a disk that is neither gets the warning that it
    // is not connected. The sticker number goes before the disk's name, as in "07 · Archive A".
    const Case cases[] = {
        {u, u, {"· был на «07 · Archive A» (заменён)", "textTertiary"}},  // replaced beats mounted
        {none, u, {"· был на «07 · Archive A» (заменён)", "textTertiary"}},
        {u, none, {"· на диске 07 · Archive A", "success"}},
        {none, none, {"· начат на «07 · Archive A», диск не подключён", "warning"}},
    };
    for (const Case& c : cases) EXPECT_EQ(locationText(l, c.mounted, c.replaced), c.text) << c.text.text;
    // Without a sticker the separator goes too, leaving the bare name instead of a leading dot.
    l.stickerNumber.reset();
    EXPECT_EQ(locationText(l, u, none).text, "· на диске Archive A");
}

TEST(QueueRow, MenuItemsByState) {
    using C = QueueRowCommand;
    struct Case {
        const char* name;
        QueueSnapshot job;
        std::vector<C> items;
    };
    // Failed and skipped jobs get their menu from the state alone, even with 5 of 5 files
    // verified. For the others deferring is offered until the job is fully verified, so 4 of 5 and
    // zero files both keep it. A skipped job has restore in place of defer, and only a failed one
    // has retry. Opening the folder comes last in every row.
    const Case cases[] = {
        {"failed", counted(TS::failed_needs_attention, 5, 5), {C::retry, C::defer, C::openFolder}},
        {"skipped", counted(TS::skipped_for_now, 5, 5), {C::restore, C::openFolder}},
        {"verified 5 of 5", counted(TS::verified, 5, 5), {C::openFolder}},
        {"verified 4 of 5", counted(TS::verified, 5, 4), {C::defer, C::openFolder}},
        {"verified with 0 files", counted(TS::verified, 0, 0), {C::defer, C::openFolder}},
        {"queued", counted(TS::queued, 5, 0), {C::defer, C::openFolder}},
        {"waiting for a disk", counted(TS::waiting_for_disk, 5, 0), {C::defer, C::openFolder}},
    };
    for (const Case& c : cases) EXPECT_EQ(menuItems(c.job), c.items) << c.name;

    const std::pair<C, std::string_view> titles[] = {
        {C::retry, "Повторить с контрольной точки"},
        {C::defer, "Отложить пока"},
        {C::restore, "Вернуть в очередь"},
        {C::openFolder, "Показать папку архива в файловом менеджере"},
    };
    for (const auto& [command, title] : titles) {
        EXPECT_EQ(menuTitle(command), title);
        // The raw value and the title are separate here, unlike with QueueFilter. Each command
        // must come back from its raw value, or choosing its menu item would lead nowhere.
        EXPECT_EQ(queueRowCommandFromRaw(rawValue(command)), command);
    }
    // A raw value that names no command gives nothing instead of falling back to one of the four.
    EXPECT_EQ(queueRowCommandFromRaw("delete"), std::nullopt);
}

TEST(QueueRow, LastErrorOnlyWhileWaitingOrFailed) {
    const std::pair<TS, bool> cases[] = {
        {TS::waiting_for_disk, true},     {TS::waiting_for_network, true}, {TS::retry_backoff, true},
        {TS::failed_needs_attention, true}, {TS::waiting_for_new_disk, true}, {TS::insufficient_space, true},
        {TS::queued, false},              {TS::downloading, false},        {TS::pause_requested, false},
        {TS::paused, false},              {TS::verifying, false},          {TS::verified, false},
        {TS::skipped_for_now, false},
    };
    for (const auto& [state, shown] : cases) {
        QueueSnapshot s = queueJob("a", state);
        // Every state gets the same message, so whether it is shown can depend only on the state.
        // An error left over from an earlier attempt must stay hidden once the job is queued,
        // downloading or verified.
        s.lastError = "Диск отключён";
        EXPECT_EQ(shownLastError(s), shown ? std::optional<std::string>("Диск отключён") : std::nullopt)
            << int(state);
        // An empty message counts as no error even in the states that show one, so the row never
        // gets a blank error line.
        s.lastError = "";
        EXPECT_EQ(shownLastError(s), std::nullopt);
        s.lastError.reset();
        EXPECT_EQ(shownLastError(s), std::nullopt);
    }
}

TEST(QueueRow, LoadMoreCountsWhatIsLeft) {
    // The number is the total minus what is already loaded: 600 - 250 = 350. It is not the size of
    // the next portion, and it is not grouped. When nothing is left, or when the total is unknown,
    // there is no title.
    EXPECT_EQ(loadMoreTitle(600, 250), "Показать ещё · осталось 350");
    EXPECT_EQ(loadMoreTitle(600, 500), "Показать ещё · осталось 100");
    EXPECT_EQ(loadMoreTitle(600, 600), std::nullopt);
    EXPECT_EQ(loadMoreTitle(12'345, 0), "Показать ещё · осталось 12345");
    EXPECT_EQ(loadMoreTitle(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(loadMoreTitle(0, 0), std::nullopt);
}

TEST(QueueFileRowTest, SymbolNameAndContextItem) {
    // The state, the current flag, the path and the file's presence vary independently, so a row
    // can combine a present file with no path and show that each condition is needed.
    const auto file = [](std::string state, bool current, std::optional<std::string> path, bool exists) {
        QueueFileSnapshot f;
        f.id = "f";
        f.displayPath = "/Свадьбы/2024/clip.mov";
        f.verificationState = std::move(state);
        f.isCurrent = current;
        f.localPath = std::move(path);
        f.localFileExists = exists;
        return f;
    };
    struct Case {
        const char* name;
        QueueFileSnapshot file;
        FileSymbol symbol;
        bool revealable;
    };
    // Verified is tested before current, so a file that is both gets the checkmark. Revealing
    // needs three things together: the verified state, a local path and a file that exists. The
    // current file is present with a path and still cannot be revealed. The state is compared
    // exactly, so "Verified" with a capital counts as neither.
    const Case cases[] = {
        {"verified, present", file("verified", false, "/media/a/clip.mov", true), {"checkmark.circle.fill", "success"},
         true},
        {"verified and current", file("verified", true, "/media/a/clip.mov", true),
         {"checkmark.circle.fill", "success"}, true},
        {"verified, gone", file("verified", false, "/media/a/clip.mov", false), {"checkmark.circle.fill", "success"},
         false},
        {"verified, no path", file("verified", false, std::nullopt, true), {"checkmark.circle.fill", "success"}, false},
        {"current", file("pending", true, "/media/a/clip.mov", true), {"arrow.down.circle", "accent"}, false},
        {"neither", file("pending", false, std::nullopt, false), {"circle", "textTertiary"}, false},
        {"Verified spelled otherwise", file("Verified", false, "/m/c", true), {"circle", "textTertiary"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileSymbol(c.file), c.symbol) << c.name;
        EXPECT_EQ(canRevealFile(c.file), c.revealable) << c.name;
        // Every symbol a file row can get here must also have a drawing in the glyph table.
        EXPECT_TRUE(symbolGlyphPath(c.symbol.name).has_value()) << c.name;
    }
    EXPECT_EQ(kRevealFileTitle, "Показать в файловом менеджере");

    // The name is the last part of the path, and a trailing slash is ignored: "/a/b/" gives "b",
    // where std::filesystem's filename() would be empty. A lone "/" stays as it is, and an empty
    // path gives an empty name.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"/Свадьбы/2024/clip.mov", "clip.mov"}, {"clip.mov", "clip.mov"}, {"/a/b/", "b"}, {"/", "/"}, {"", ""},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(fileDisplayName(path), name) << path;
}

}  // namespace
}  // namespace vandrel
