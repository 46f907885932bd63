/*
 * Checks the text helpers that turn values into SQL literals, the error texts, the timestamp
 * parser and the binding of values into prepared statements. Most tests compare a helper's result
 * with a fixed expectation and need no database. The last one opens a store, writes a row through
 * bound parameters, reads it back in a second transaction, then finds rows again by literals built
 * with the helpers, so both ways of passing a value must agree.
 */
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"
#include "store/SqlText.h"
#include "support/Time.h"

namespace vandrel {
namespace {

using test::StoreTest;

TEST(SqlQuotedTest, DoublesEveryApostrophe) {
    struct Case {
        std::string value;
        std::string quoted;
    };
    // Input is never taken as already escaped: the two apostrophes in two''quotes become four. A
    // lone apostrophe gives four characters, the outer pair plus the doubled one.
    const Case cases[] = {
        {"", "''"},
        {"Свадьба", "'Свадьба'"},
        {"O'Brien", "'O''Brien'"},
        {"two''quotes", "'two''''quotes'"},
        {"'", "''''"},
        {"end'", "'end'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(sqlQuoted(c.value), c.quoted) << c.value;
}

TEST(SqlQuotedTest, AbsentValueIsBareNull) {
    EXPECT_EQ(sqlQuoted(std::optional<std::string>()), "NULL");
    // The text NULL must stay quoted, or a stored word would turn into an absent value.
    EXPECT_EQ(sqlQuoted(std::optional<std::string>("NULL")), "'NULL'");
    EXPECT_EQ(sqlQuoted(std::optional<std::string>("")), "''");
}

TEST(SqlQuotedTest, LiteralsCoverEveryMember) {
    const std::set<std::string> values{"a'b", "c"};
    // The expected order is fixed because std::set iterates sorted.
    EXPECT_EQ(sqlQuotedLiterals(values), (std::vector<std::string>{"'a''b'", "'c'"}));
    EXPECT_TRUE(sqlQuotedLiterals(std::set<std::string>{}).empty());
}

TEST(HexByteStringsTest, UpperCasePairsAndBlobLiteral) {
    // 0x00 and 0x0A need their leading zero; without it the joined digits would no longer split
    // into byte pairs.
    const Bytes bytes{0x00, 0x0A, 0xFF};
    EXPECT_EQ(hexByteStrings(bytes), (std::vector<std::string>{"00", "0A", "FF"}));
    EXPECT_EQ(sqlBlobLiteral(bytes), "X'000AFF'");
    EXPECT_TRUE(hexByteStrings({}).empty());
    EXPECT_EQ(sqlBlobLiteral({}), "X''");
}

TEST(DataFromBlobTest, CopiesAndTreatsEmptyAsEmpty) {
    const unsigned char raw[] = {1, 2, 3};
    EXPECT_EQ(dataFromBlob(raw, 3), (Bytes{1, 2, 3}));
    EXPECT_TRUE(dataFromBlob(raw, 0).empty());
    EXPECT_TRUE(dataFromBlob(nullptr, 0).empty());
}

TEST(StoreErrorTest, DescriptionsAreTheUserTexts) {
    const StoreError open = StoreError::open("unable to open database file");
    EXPECT_EQ(open.kind(), StoreError::Kind::open);
    EXPECT_STREQ(open.what(), "Не удалось открыть SQLite: unable to open database file");
    const StoreError execute = StoreError::execute(std::string(kReadOnlyConnectionMessage));
    EXPECT_EQ(execute.kind(), StoreError::Kind::execute);
    // message() holds the bare text, while what() puts the prefix for the kind in front of it.
    EXPECT_EQ(execute.message(), "Соединение только для чтения");
    EXPECT_STREQ(execute.what(), "Ошибка SQLite: Соединение только для чтения");
}

TEST(ParseTimestampTest, AcceptsIsoAndSqliteFormsOnly) {
    const auto iso = SQLiteStore::parseTimestamp("2026-05-01T10:20:30Z");
    const auto sqlite = SQLiteStore::parseTimestamp("2026-05-01 10:20:30");
    // Dereferencing an empty optional is undefined, so these must stop the test before the
    // comparison.
    ASSERT_TRUE(iso);
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(*iso, *sqlite);
    EXPECT_EQ(secondsSince1970(*iso), 1777630830.0);
    // 13:20:30 less the three-hour offset is 10:20:30Z, the same instant.
    EXPECT_EQ(SQLiteStore::parseTimestamp("2026-05-01T13:20:30+03:00"), iso);

    // Rejected in turn: no time, fractional seconds, empty text, a word, no seconds, month 13.
    for (const char* text : {"2026-05-01", "2026-05-01T10:20:30.250Z", "", "yesterday",
                             "2026-05-01 10:20", "2026-13-01 10:20:30"}) {
        EXPECT_FALSE(SQLiteStore::parseTimestamp(text)) << text;
    }
}

// Values bound into statements come back exactly: apostrophes, the empty text versus NULL,
// blobs with zero bytes.
TEST_F(StoreTest, BoundValuesRoundTrip) {
    auto store = openStore();
    // 0x27 is an apostrophe, and the zero bytes at both ends would expose any code that treats the
    // blob as a C string.
    const Bytes blob{0x00, 0x27, 0xFF, 0x00};
    store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        Statement insert = tx.prepare(
            "INSERT INTO destinations(id,volume_uuid,expected_mount_point,security_bookmark,"
            "filesystem,safety_reserve_bytes,last_seen_at,destination_path) "
            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8);");
        // Parameters count from 1, while the result columns read below count from 0.
        insert.bindText(1, "it's ''here''")
            .bindText(2, "")
            .bindText(3, std::optional<std::string>("/media/a'b"))
            .bindBlob(4, blob)
            .bindText(5, "apfs")
            .bindInt(6, std::int64_t{9'000'000'000})
            .bindText(7, std::optional<std::string>())
            .bindNull(8);
        EXPECT_EQ(insert.run(), 1);
    });

    store->inImmediateTransaction([&](SQLiteStore::Tx& tx) {
        // The typeof columns report the storage class, which tells an empty text from NULL even
        // where a reader returns the same value for both.
        Statement select = tx.prepare(
            "SELECT id,volume_uuid,expected_mount_point,security_bookmark,safety_reserve_bytes,"
            "last_seen_at,destination_path,typeof(volume_uuid),typeof(last_seen_at) FROM destinations;");
        // A failed ASSERT returns from this lambda only, not from the test body.
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.text(0), "it's ''here''");
        EXPECT_EQ(select.optionalText(1), std::optional<std::string>(""));
        EXPECT_EQ(select.text(2), "/media/a'b");
        EXPECT_EQ(select.blob(3), blob);
        EXPECT_EQ(select.int64(4), 9'000'000'000);
        EXPECT_EQ(select.optionalText(5), std::nullopt);
        EXPECT_EQ(select.text(6), "");  // NULL read as required text
        EXPECT_EQ(select.int64(6), 0);  // NULL read as required number
        EXPECT_EQ(select.text(7), "text");
        EXPECT_EQ(select.text(8), "null");
        EXPECT_FALSE(select.step());
    });

    // The same value written as SQL text through sqlQuoted reads back unchanged too.
    store->execute("INSERT INTO app_settings(key,value_json,updated_at) VALUES(" +
                   sqlQuoted("it's ''here''") + ",'{}',datetime('now'));");
    EXPECT_EQ(store->queryInt("SELECT count(*) FROM app_settings WHERE key=" + sqlQuoted("it's ''here''") + ";"),
              1);
    // The row was written with bindBlob, so a count of 1 shows that the literal X'0027FF00' equals
    // the bound bytes.
    EXPECT_EQ(store->queryInt("SELECT count(*) FROM destinations WHERE security_bookmark=" +
                              sqlBlobLiteral(blob) + ";"),
              1);
}

}  // namespace
}  // namespace vandrel
