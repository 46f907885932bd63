// When the journal of one download makes a new partial file's folder entry durable: at once
// when it writes its records as they come, and just before the first held record that names
// the file is written (or taken for the staging) when it carries them, never after.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "engine/StoredPauseJournal.h"

namespace vandrel::test {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
const std::string kPartial = "/media/u/VOL-V/v/p/photo.jpg.partial";

// The journal writes through store, while db is a second connection for seeding and clearing rows.
// The seeded job, its file row and the RemoteFileIdentity agree on the id "f" and the size of 2
// MiB; the end of that size decides which checkpoint is the last.
class StoredPauseJournalTest : public StoreTest {
protected:
    void SetUp() override {
        store = openStore();
        db = std::make_unique<RawConnection>(databaseFile());
        seedDestinationRow(*db, "destination:video", "VOL-V", "/media/u/VOL-V/v");
        seedQueueJob(*db, {.id = "job:p", .projectID = "p", .state = "downloading", .currentFileID = "f"},
                     {{.id = "f", .size = 2 * kMiB}});
        file = {"f", "rev7", 2 * kMiB, std::string(64, 'c'), "/p/photo.jpg", std::nullopt};
    }
    // Counts what has reached the database, so records the journal still holds do not show.
    std::int64_t chunkRows() const { return std::stoll(value("SELECT count(*) FROM chunks;").value_or("0")); }

    std::unique_ptr<SQLiteStore> store;
    std::unique_ptr<RawConnection> db;
    RemoteFileIdentity file;
    TransferControl control;
};

TEST_F(StoredPauseJournalTest, ANewPartialsEntryIsMadeDurableBeforeTheFirstRecordThatNamesIt) {
    using Step = std::function<void(StoredPauseJournal&, const RemoteFileIdentity&)>;
    const Step downloading = [](StoredPauseJournal& j, const RemoteFileIdentity& f) {
        j.recordChunk(f, kPartial, 0, 0, kMiB, TransferState::downloading, 0, std::nullopt);
    };
    // Ends at 1 MiB of 2 MiB, so more ranges follow and even a carrying journal writes it at once,
    // together with the record held before it.
    const Step firstRange = [](StoredPauseJournal& j, const RemoteFileIdentity& f) {
        j.recordCheckpoint(f, kPartial, 0, kMiB, kMiB, "chunk_completed", std::nullopt);
    };
    // Ends at 2 MiB, the file's size: a carrying journal holds this one back for the staging.
    const Step lastRange = [](StoredPauseJournal& j, const RemoteFileIdentity& f) {
        j.recordCheckpoint(f, kPartial, 1, 2 * kMiB, kMiB, "chunk_completed", std::nullopt);
    };
    const Step staging = [](StoredPauseJournal& j, const RemoteFileIdentity&) { (void)j.carriedForStaging(); };
    const Step failedAttempt = [](StoredPauseJournal& j, const RemoteFileIdentity&) { j.writeCarried(); };
    struct Case {
        const char* name;
        bool carry;
        std::vector<Step> steps;
        // An index into steps. With 2, the steps 0 and 1 must leave the callback uncalled and step
        // 2 must call it. The last case has one step and the value 1, so the callback is never
        // due: with nothing held there is no record that names the file.
        int durableAfterStep;  // -1: at the creation; steps.size(): never
    };
    const std::vector<Case> cases{
        {"not carrying", false, {downloading, firstRange}, -1},
        {"carried to the staging", true, {downloading, lastRange, staging}, 2},
        {"carried, a range before the last written", true, {downloading, firstRange}, 1},
        {"carried, written after a failed attempt", true, {downloading, failedAttempt}, 1},
        {"carried, nothing held", true, {failedAttempt}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one job and one table. Rows left by the case before would be counted in
        // chunksWhenDurable.
        db->exec("DELETE FROM chunks;");
        StoredPauseLatch latch(control);
        StoredPauseJournal journal(*store, "job:p", latch, c.carry);
        int calls = 0;
        std::int64_t chunksWhenDurable = -1;
        // Counts the rows from inside the callback, the one moment that shows whether a record got
        // ahead of the folder entry.
        journal.partialCreated([&] {
            ++calls;
            chunksWhenDurable = chunkRows();
        });
        EXPECT_EQ(calls, c.durableAfterStep < 0 ? 1 : 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i](journal, file);
            const bool due = static_cast<int>(i) >= c.durableAfterStep;
            EXPECT_EQ(calls, due ? 1 : 0) << "after step " << i;
        }
        // Nothing naming the file was written before its entry was durable.
        if (calls == 1) EXPECT_EQ(chunksWhenDurable, 0);
    }
}

TEST_F(StoredPauseJournalTest, AFailedEntrySyncKeepsTheHeldRecordsAndIsTriedAgain) {
    StoredPauseLatch latch(control);
    StoredPauseJournal journal(*store, "job:p", latch, true);
    int calls = 0;
    journal.partialCreated([&] {
        if (++calls == 1) throw std::runtime_error("fsync failed");
    });
    // Reaches the file's end, so it is held and the callback has not run yet.
    journal.recordCheckpoint(file, kPartial, 1, 2 * kMiB, 2 * kMiB, "chunk_completed", std::nullopt);
    // The entry is synced before the records are written, so the exception comes out here with no
    // row written and the record still held.
    EXPECT_THROW(journal.writeCarried(), std::runtime_error);
    EXPECT_EQ(chunkRows(), 0);
    // Taking the records for the staging needs the entry too, so this call runs the callback a
    // second time, now with success.
    EXPECT_EQ(journal.carriedForStaging().size(), 1u);
    EXPECT_EQ(calls, 2);
    // Handing the records to the staging did not give them up: they can still be written, and the
    // entry, durable by now, is not synced a third time.
    journal.writeCarried();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(chunkRows(), 1);
}

}  // namespace
}  // namespace vandrel::test
