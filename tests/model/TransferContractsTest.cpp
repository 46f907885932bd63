/*
 * Pins down the contracts around a transfer: when two remote identities match, what the errors
 * say, what a journal may leave unimplemented, and how a source shows that it can report progress.
 * The identity tests start from one baseline and alter copies of it. The journal and source tests
 * use small in-memory implementations, called mainly through their base interfaces so that
 * overrides, inherited defaults and run-time casts are exercised.
 */
#include "model/TransferContracts.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

// Baseline for the tests below. Its id, rev, size 4 and hash of 64 "a" characters are repeated in
// the expected mismatches, so a change here must be carried over there.
RemoteFileIdentity identity() {
    return RemoteFileIdentity{"id:abc", "015f0000000001", 4, std::string(64, 'a'), "/Clients/A/IMG_0001.CR3",
                              std::nullopt};
}

TEST(RemoteFileIdentity, EqualityIncludesNamespace) {
    RemoteFileIdentity a = identity();
    RemoteFileIdentity b = identity();
    EXPECT_EQ(a, b);
    b.namespaceID = "ns:1";
    EXPECT_NE(a, b);
    // The namespace is optional: equality needs both sides unset or both set to the same value.
    a.namespaceID = "ns:1";
    EXPECT_EQ(a, b);
    a.namespaceID = "ns:2";
    EXPECT_NE(a, b);
    // Copying first levels the namespaces, which leaves the path as the only difference.
    b = a;
    b.path = "/Other";
    EXPECT_NE(a, b);
}

TEST(RemoteIdentityCheck, FirstDifferenceOnly) {
    struct Case {
        const char* name;
        RemoteFileIdentity reported;
        // Empty means the identities match; otherwise it holds the field label, the expected value
        // and the reported value, in that order.
        std::optional<RemoteIdentityMismatch> expected;
    };
    const RemoteFileIdentity e = identity();
    // Each call alters a fresh copy of the baseline, so changes do not pile up from row to row.
    auto with = [&](auto change) {
        RemoteFileIdentity r = e;
        change(r);
        return r;
    };
    const std::string otherHash(64, 'b');
    // An empty string or a size of zero or less counts as not told and is skipped. Against the
    // baseline size 4, a reported 0 or -1 passes, while 5 gives "размер", "4", "5". When several
    // fields differ, only the first in checking order is returned: with rev and size both changed,
    // the answer is rev.
    const std::vector<Case> cases = {
        {"identical", e, std::nullopt},
        {"nothing told", RemoteFileIdentity{"", "", 0, "", "", std::nullopt}, std::nullopt},
        {"path and namespace ignored", with([](auto& r) {
             r.path = "/elsewhere";
             r.namespaceID = "ns";
         }),
         std::nullopt},
        {"negative size not told", with([](auto& r) { r.size = -1; }), std::nullopt},
        {"id", with([](auto& r) { r.id = "id:other"; }), RemoteIdentityMismatch{"id файла", "id:abc", "id:other"}},
        {"size", with([](auto& r) { r.size = 5; }), RemoteIdentityMismatch{"размер", "4", "5"}},
        {"rev before size", with([](auto& r) {
             r.rev = "02";
             r.size = 5;
         }),
         RemoteIdentityMismatch{"rev", "015f0000000001", "02"}},
        {"hash", with([&](auto& r) { r.contentHash = otherHash; }),
         RemoteIdentityMismatch{"отпечаток", std::string(64, 'a'), otherHash}},
        {"empty rev, hash differs", with([&](auto& r) {
             r.rev = "";
             r.contentHash = otherHash;
         }),
         RemoteIdentityMismatch{"отпечаток", std::string(64, 'a'), otherHash}},
    };
    for (const auto& c : cases) EXPECT_EQ(checkRemoteIdentity(e, c.reported), c.expected) << c.name;
}

TEST(RemoteIdentityCheck, ThrowsMismatchWithTheReportedIdentity) {
    RemoteFileIdentity reported = identity();
    reported.size = 5;
    // A different path is no mismatch, yet it must come back through e.remote(), which shows that
    // the error carries the reported identity whole.
    reported.path = "/as/reported";
    try {
        requireRemoteIdentityMatch(identity(), reported);
        // Without this line the test would pass silently if nothing were thrown.
        FAIL() << "no error";
    } catch (const TransferEngineError& e) {
        EXPECT_EQ(e.kind(), TransferEngineError::Kind::remoteMetadataMismatch);
        EXPECT_EQ(e.field(), "размер");
        EXPECT_EQ(e.remote(), reported);
        EXPECT_STREQ(e.what(),
                     "Файл в Dropbox не тот, что в инвентаре: размер ожидался «4», получен «5». Обновите инвентарь "
                     "в разделе «Источники» и повторите.");
    }
    EXPECT_NO_THROW(requireRemoteIdentityMatch(identity(), identity()));
}

TEST(TransferEngineError, Texts) {
    using E = TransferEngineError;
    // Sizes are shown in decimal megabytes: 1'000'000 bytes reads as 1 МБ. Lists of ETags or paths
    // are joined with a comma and a space.
    const std::vector<std::pair<E, std::string>> cases = {
        {E::rangeETagMismatch({"\"a1\"", "\"b2\""}),
         "Dropbox отдал разные ETag на разные части одного файла (\"a1\", \"b2\"). Скачивание остановлено до "
         "выяснения; сам файл в Dropbox при этом не менялся."},
        {E::insufficientSpace(1'000'000, 2'000'000),
         "Недостаточно свободного места: доступно 1 МБ, требуется 2 МБ с учётом safety reserve."},
        {E::ambiguousPartialRecovery({"/a.partial", "/b.partial"}),
         "Найдено несколько незавершённых копий. Продолжение остановлено, чтобы не выбрать неверную: /a.partial, "
         "/b.partial"},
        {E::existingFinalConflict("/V/x.mov"), "По ожидаемому пути уже есть другой файл. Он не перезаписан: /V/x.mov"},
        {E::ffprobeFailed("moov atom not found"), "Видео не прошло ffprobe smoke check: moov atom not found"},
        {E::identityChanged(), "Dropbox revision/ETag изменился во время загрузки. Частичный файл не финализирован."},
        {E::diskUnavailable(), "Целевой внешний диск отключён, заменён другим или недоступен для записи."},
        {E::hashMismatch(),
         "Dropbox content hash не совпал. Файл оставлен незавершённым и не появился под финальным именем."},
        {E::invalidPartial(), "Незавершённый файл не соответствует durable checkpoint."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(std::string(error.what()), text);
    // The accessors return the byte counts as given, not the rounded megabytes of the message.
    EXPECT_EQ(E::insufficientSpace(7, 9).available(), 7);
    EXPECT_EQ(E::insufficientSpace(7, 9).required(), 9);
}

// A journal that implements only the five required operations, as the acceptance and
// self-test journals do.
class MinimalJournal final : public TransferJournal {
public:
    // Takes the largest offset among the queued rows of this file and partial path. Rows in
    // another state do not count, and with no matching row the answer is 0.
    std::int64_t durableOffset(const std::string& fileID, const std::string& partialPath) override {
        std::int64_t best = 0;
        for (const auto& [key, row] : chunks)
            if (key.first == fileID && row.path == partialPath && row.state == TransferState::queued)
                best = std::max(best, row.offset);
        return best;
    }
    // This journal stores no identity, so it has none to return for any checkpoint.
    std::optional<RemoteFileIdentity> checkpointIdentity(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    // Drops all rows of the file whatever their partial path, since the path argument is ignored.
    void resetCheckpoint(const std::string& fileID, const std::string&) override {
        std::erase_if(chunks, [&](const auto& kv) { return kv.first.first == fileID; });
    }
    // Rows are keyed by file id and chunk index, so recording the same chunk again replaces its
    // path, offset and state.
    void recordChunk(const RemoteFileIdentity& file, const std::string& partialPath, std::int64_t chunkIndex,
                     std::int64_t offset, std::int64_t, TransferState state, std::int64_t,
                     const std::optional<std::string>&) override {
        chunks[{file.id, chunkIndex}] = Row{partialPath, offset, state};
    }
    void recordTransferEvent(const std::string&, const std::string& event, std::int64_t,
                             const std::optional<std::string>&) override {
        events.push_back(event);
    }

    struct Row {
        std::string path;
        std::int64_t offset;
        TransferState state;
    };
    std::map<std::pair<std::string, std::int64_t>, Row> chunks;
    std::vector<std::string> events;
};

TEST(TransferJournal, DefaultsDoNothing) {
    MinimalJournal journal;
    // Calling through the base reference reaches the inherited defaults for the operations that
    // MinimalJournal does not override.
    TransferJournal& j = journal;
    const RemoteFileIdentity file = identity();
    j.recordChunk(file, "/V/a.partial", 0, 1'048'576, 1'048'576, TransferState::queued, 0, std::nullopt);
    // Relocation is not supported by this journal: its rows stay where they were.
    j.relocateCheckpoint(file.id, "/V/a.partial", "/V/b.partial");
    EXPECT_EQ(j.durableOffset(file.id, "/V/a.partial"), 1'048'576);
    // The single row still names the old path, so nothing matches the new one and the offset is 0.
    EXPECT_EQ(j.durableOffset(file.id, "/V/b.partial"), 0);
    j.recordSpeedSample(file.id, 1e6);
    j.recordDurableWriteRate(file.id, 1e6);
    j.recordNetworkProgress(file.id, 1, 2, 3.0);
    j.recordBufferState(file.id, 1, 2, "streaming");
    j.recordMemoryUsage(file.id, 1, 2, 3, 4);
    // None of the measurement calls above may turn into a chunk row.
    EXPECT_EQ(journal.chunks.size(), 1u);
    j.resetCheckpoint(file.id, "/V/a.partial");
    EXPECT_EQ(j.durableOffset(file.id, "/V/a.partial"), 0);
}

// Sources are chosen at run time; the engine asks whether one also reports progress.
class PlainSource : public virtual RangeTransport {
public:
    // Fills the payload with the offset cut to one byte, so offset 3 and length 2 give {3, 3}. The
    // length is not clipped to the file size.
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const CancelToken&) override {
        return RangePayload{Bytes(static_cast<std::size_t>(length), static_cast<std::uint8_t>(offset)), "\"e\"", file};
    }
};

// Adds an overload with a progress callback to the plain source. The using-declaration keeps the
// shorter overload visible, which the new fetchRange would otherwise hide by name.
class ProgressSource final : public PlainSource, public ProgressReportingRangeTransport {
public:
    using PlainSource::fetchRange;
    // Progress values are running totals, not increments: for length 4 the callback gets 2, then
    // 4. Both calls come before the bytes are produced by the plain version.
    RangePayload fetchRange(const RemoteFileIdentity& file, std::int64_t offset, std::int64_t length,
                            const Progress& progress, const CancelToken& cancel) override {
        progress(length / 2);
        progress(length);
        return PlainSource::fetchRange(file, offset, length, cancel);
    }
};

TEST(RangeTransport, ProgressCapabilityIsFoundAtRunTime) {
    std::unique_ptr<RangeTransport> plain = std::make_unique<PlainSource>();
    std::unique_ptr<RangeTransport> rich = std::make_unique<ProgressSource>();
    // The cast tests the object's real type, so a source without the capability gives null rather
    // than an error.
    EXPECT_EQ(dynamic_cast<ProgressReportingRangeTransport*>(plain.get()), nullptr);
    auto* progressing = dynamic_cast<ProgressReportingRangeTransport*>(rich.get());
    // Has to stop the test here, because the pointer is dereferenced below.
    ASSERT_NE(progressing, nullptr);

    std::vector<std::int64_t> reported;
    RangePayload payload =
        progressing->fetchRange(identity(), 3, 4, [&](std::int64_t n) { reported.push_back(n); }, CancelToken{});
    EXPECT_EQ(reported, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(payload.data.size(), 4u);
    // The same object still serves callers that know only the base interface and pass no callback.
    EXPECT_EQ(rich->fetchRange(identity(), 3, 2, CancelToken{}).data, (Bytes{3, 3}));
}

}  // namespace
}  // namespace vandrel
