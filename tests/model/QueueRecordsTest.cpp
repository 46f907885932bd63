/*
 * Checks what a queue record tells the user: its live activity, status titles, time left, identity
 * strings, JSON form and error texts. Most results are worked out from stored fields plus a moment
 * passed in by the caller, so the tests fix that moment and place the other times around it. An
 * eight-second window since the last received byte decides in several places whether a transfer
 * counts as active. The later tests hold the JSON round trips and the exact user-facing wording in
 * place.
 */
#include "model/QueueRecords.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using K = QueueLiveActivity::Kind;
using S = TransferState;

// Fixed moment used as the present in the tests that depend on time, so edges such as exactly 8 s
// do not shift with the real clock.
const SystemTime kRecordsNow = fromSecondsSince1970(1'800'000'000.0);

// A negative argument gives a moment after kRecordsNow, which the tests use for bytes stamped in
// the future and for retry times.
SystemTime secondsBefore(double s) { return fromSecondsSince1970(1'800'000'000.0 - s); }

// Fills in only the identity and state. The times stay unset and the counts keep their defaults,
// so each case adds just the fields it is about.
QueueSnapshot snapshot(S state) {
    QueueSnapshot s;
    s.id = "job:photo:p1";
    s.projectID = "p1";
    s.projectName = "2024-05-01 Wedding";
    s.state = state;
    return s;
}

// ---------------------------------------------------------------------------------
// Live activity

struct LiveCase {
    const char* name;
    S state;
    std::optional<double> lastByteAgo;      // seconds before now
    std::optional<double> lastActivityAgo;
    std::optional<double> retryIn;          // seconds after now
    // Staged files still to be checked. They matter for queued and downloading jobs only: a
    // verified job with 3 of them is still idle.
    std::int64_t pendingVerifications;
    QueueLiveActivity expected;
};

TEST(QueueSnapshotLiveActivity, EveryCase) {
    const std::optional<std::string> err = "Диск отключён";
    // Queued and downloading jobs go through steps in order. A byte less than 8 s old means
    // receiving, then staged files mean verifying, and only then do the two states differ: queued
    // falls to idle, while downloading reports the silence. That silence is counted from the last
    // byte, or from the last activity if no byte has come, so a byte 30 s old with activity 1 s
    // old gives noData(30). Without a byte, activity 3 s old still means connecting. Part seconds
    // are dropped: 8.5 gives 8.
    const std::vector<LiveCase> cases = {
        {"queued, byte 7.9 s ago", S::queued, 7.9, {}, {}, 0, QueueLiveActivity::of(K::receiving)},
        {"queued, byte exactly 8 s ago", S::queued, 8.0, {}, {}, 0, QueueLiveActivity::of(K::idle)},
        {"queued, byte in the future", S::queued, -5.0, {}, {}, 0, QueueLiveActivity::of(K::receiving)},
        {"queued, staged files", S::queued, 30.0, {}, {}, 2, QueueLiveActivity::of(K::verifying)},
        {"queued, nothing", S::queued, {}, {}, {}, 0, QueueLiveActivity::of(K::idle)},
        {"downloading, no times", S::downloading, {}, {}, {}, 0, QueueLiveActivity::of(K::connecting)},
        {"downloading, only activity 3 s", S::downloading, {}, 3.0, {}, 0, QueueLiveActivity::of(K::connecting)},
        {"downloading, only activity 20 s", S::downloading, {}, 20.0, {}, 0, QueueLiveActivity::noData(20)},
        {"downloading, byte 2 s", S::downloading, 2.0, 100.0, {}, 0, QueueLiveActivity::of(K::receiving)},
        {"downloading, byte 8.5 s", S::downloading, 8.5, {}, {}, 0, QueueLiveActivity::noData(8)},
        {"downloading, byte 8.5 s, staged", S::downloading, 8.5, {}, {}, 1, QueueLiveActivity::of(K::verifying)},
        {"downloading, byte wins over activity", S::downloading, 30.0, 1.0, {}, 0, QueueLiveActivity::noData(30)},
        {"pause requested", S::pause_requested, 1.0, {}, {}, 0, QueueLiveActivity::of(K::paused)},
        {"paused", S::paused, {}, {}, {}, 0, QueueLiveActivity::of(K::paused)},
        {"waiting for disk", S::waiting_for_disk, {}, {}, {}, 0, QueueLiveActivity::waitingForDisk(err)},
        {"waiting for new disk", S::waiting_for_new_disk, {}, {}, {}, 0, QueueLiveActivity::waitingForDisk(err)},
        {"insufficient space", S::insufficient_space, {}, {}, {}, 0, QueueLiveActivity::waitingForDisk(err)},
        {"waiting for network", S::waiting_for_network, {}, {}, {}, 0, QueueLiveActivity::waitingForNetwork(err)},
        {"verifying", S::verifying, {}, {}, {}, 0, QueueLiveActivity::of(K::verifying)},
        {"verified", S::verified, 1.0, {}, {}, 3, QueueLiveActivity::of(K::idle)},
        {"skipped", S::skipped_for_now, {}, {}, {}, 0, QueueLiveActivity::of(K::idle)},
        {"retry 2.1 s ahead", S::retry_backoff, {}, {}, 2.1, 0, QueueLiveActivity::retrying(3, err)},
        {"retry passed", S::retry_backoff, {}, {}, -10.0, 0, QueueLiveActivity::retrying(0, err)},
        {"retry without time", S::retry_backoff, {}, {}, {}, 0, QueueLiveActivity::retrying(std::nullopt, err)},
        {"failed", S::failed_needs_attention, {}, {}, {}, 0, QueueLiveActivity::failed(err)},
    };
    for (const auto& c : cases) {
        QueueSnapshot s = snapshot(c.state);
        // Set for each case, including those whose expected value has no text. This shows that the
        // error reaches only the waiting, retrying and failed activities.
        s.lastError = err;
        if (c.lastByteAgo) s.lastByteAt = secondsBefore(*c.lastByteAgo);
        if (c.lastActivityAgo) s.lastActivityAt = secondsBefore(*c.lastActivityAgo);
        // The sign is flipped to turn "seconds ahead" into a time after now. The countdown rounds
        // up, so 2.1 s shows as 3 and does not reach 0 early; a time 10 s in the past is held at
        // 0, and an unset time gives no number at all.
        if (c.retryIn) s.retryAt = secondsBefore(-*c.retryIn);
        s.pendingVerifications = c.pendingVerifications;
        EXPECT_EQ(s.liveActivity(kRecordsNow), c.expected) << c.name;
    }
}

TEST(QueueSnapshotLiveActivity, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(QueueLiveActivity::noData(3), QueueLiveActivity::noData(3));
    EXPECT_NE(QueueLiveActivity::noData(3), QueueLiveActivity::noData(4));
    EXPECT_NE(QueueLiveActivity::failed("a"), QueueLiveActivity::failed("b"));
    // Both sides carry the same empty payload, so only the kind can tell them apart.
    EXPECT_NE(QueueLiveActivity::failed(std::nullopt), QueueLiveActivity::waitingForDisk(std::nullopt));
}

TEST(QueueSnapshotActivity, RecentTransferActivity) {
    QueueSnapshot s = snapshot(S::queued);
    EXPECT_FALSE(s.hasRecentTransferActivity(kRecordsNow));
    // The window is open at its far end: a byte exactly 8.0 s old is no longer recent, while 7.9 s
    // is. A byte stamped ahead of now has a negative age and so passes as recent.
    s.lastByteAt = secondsBefore(8.0);
    EXPECT_FALSE(s.hasRecentTransferActivity(kRecordsNow));
    s.lastByteAt = secondsBefore(7.9);
    EXPECT_TRUE(s.hasRecentTransferActivity(kRecordsNow));
    s.lastByteAt = secondsBefore(-60);  // in the future
    EXPECT_TRUE(s.hasRecentTransferActivity(kRecordsNow));
    // The byte time is cleared first, so that the pending verification alone has to make the job
    // count as active.
    s.lastByteAt.reset();
    s.pendingVerifications = 1;
    EXPECT_TRUE(s.hasRecentTransferActivity(kRecordsNow));
    s.state = S::downloading;  // only a queued job counts
    EXPECT_FALSE(s.hasRecentTransferActivity(kRecordsNow));
}

// ---------------------------------------------------------------------------------
// Status titles

TEST(QueueSnapshotStatus, Titles) {
    struct Case {
        const char* name;
        S state;
        std::int64_t selected, verified;
        bool recent;
        const char* title;
        const char* compact;
    };
    // Full verification needs at least one file: 10 of 10 is complete, but 0 of 0 is worded as
    // partial. Completion is tested before recent activity, so 4 of 4 with a fresh byte still
    // reads as complete. A queued job shows its partial count only when no byte is recent and
    // something is verified; with none verified it is simply in the queue. The paused, verifying
    // and downloading rows keep their own titles although 3 of 10 files are verified. The long and
    // compact titles differ only in the completed rows.
    const Case cases[] = {
        {"all verified", S::verified, 10, 10, false, "Архив загружен и проверен", "Загружено и проверено"},
        {"all verified beats activity", S::verified, 4, 4, true, "Архив загружен и проверен",
         "Загружено и проверено"},
        {"verified without files", S::verified, 0, 0, false, "Частично — 0 из 0 файлов", "Частично — 0 из 0 файлов"},
        {"verified, some files", S::verified, 10, 7, false, "Частично — 7 из 10 файлов", "Частично — 7 из 10 файлов"},
        {"queued partial", S::queued, 10, 3, false, "Частично — 3 из 10 файлов", "Частично — 3 из 10 файлов"},
        {"queued partial, recent", S::queued, 10, 3, true, "Скачивается", "Скачивается"},
        {"queued, nothing verified", S::queued, 10, 0, false, "В очереди", "В очереди"},
        {"downloading", S::downloading, 10, 3, false, "Скачивается", "Скачивается"},
        {"verifying", S::verifying, 10, 3, false, "Проверяется текущий файл", "Проверяется текущий файл"},
        {"paused", S::paused, 10, 3, false, "На паузе", "На паузе"},
        {"insufficient space", S::insufficient_space, 10, 0, false, "Не хватает места", "Не хватает места"},
    };
    for (const auto& c : cases) {
        QueueSnapshot s = snapshot(c.state);
        s.selectedFiles = c.selected;
        s.verifiedFiles = c.verified;
        // One second is well inside the eight-second window, so this alone turns the recent flag
        // into activity.
        if (c.recent) s.lastByteAt = secondsBefore(1);
        EXPECT_EQ(s.statusTitle(kRecordsNow), c.title) << c.name;
        EXPECT_EQ(s.compactStatusTitle(kRecordsNow), c.compact) << c.name;
    }
}

TEST(QueueSnapshotStatus, ReadsTheGivenClock) {
    ManualClock clock(kRecordsNow);
    QueueSnapshot s = snapshot(S::queued);
    s.selectedFiles = 10;
    s.verifiedFiles = 3;
    s.lastByteAt = kRecordsNow;
    EXPECT_EQ(s.statusTitle(clock), "Скачивается");
    // Eight seconds lands exactly on the edge where the byte stops being recent. The record itself
    // is unchanged; the title moves from downloading to "3 of 10" only because the clock is read
    // again on each call.
    clock.advance(std::chrono::seconds(8));
    EXPECT_EQ(s.statusTitle(clock), "Частично — 3 из 10 файлов");
}

TEST(QueueFileSnapshotStatus, Texts) {
    struct Case {
        const char* name;
        std::string verificationState;
        std::optional<std::string> localStatus;
        std::optional<std::string> duplicateOf;
        bool isCurrent, included;
        std::optional<std::string> exclusion;
        const char* text;
    };
    // The rows follow the order of the checks. A verified file is settled first, and the two
    // already_present statuses only change its wording; needs_download does not. That is why the
    // verified rows with a duplicate path and the current flag set ignore both. For an unverified
    // file the duplicate path comes before the current flag, then an included file is ahead in the
    // queue. An excluded file shows its reason, or a general "skipped" text if it has none.
    const Case cases[] = {
        {"already present", "verified", "already_present_verified", {}, false, true, {}, "Уже есть на диске · проверено"},
        {"present elsewhere", "verified", "already_present_elsewhere_verified", "/x", true, true, {},
         "Уже есть на диске · проверено"},
        {"verified, needs_download", "verified", "needs_download", {}, false, true, {}, "Файл загружен и проверен"},
        {"verified", "verified", {}, "/x", true, true, {}, "Файл загружен и проверен"},
        {"duplicate", "discovered", {}, "/Volumes/A/b.cr3", true, true, {},
         "Совпадает по содержимому с /Volumes/A/b.cr3"},
        {"current", "downloading", {}, {}, true, true, {}, "Скачивается"},
        {"ahead", "queued", {}, {}, false, true, {}, "Впереди"},
        {"excluded with reason", "discovered", {}, {}, false, false, "Не фото", "Не фото"},
        {"skipped", "discovered", {}, {}, false, false, {}, "Пропущен"},
    };
    for (const auto& c : cases) {
        QueueFileSnapshot f;
        f.id = "id:1";
        f.verificationState = c.verificationState;
        f.localStatus = c.localStatus;
        f.duplicateOfPath = c.duplicateOf;
        f.isCurrent = c.isCurrent;
        f.included = c.included;
        f.exclusionReason = c.exclusion;
        EXPECT_EQ(f.statusText(), c.text) << c.name;
    }
}

// ---------------------------------------------------------------------------------
// Preflight time remaining

TEST(ProjectPreflightProgress, RemainingSeconds) {
    // Done bytes are the finished files plus the meter's advance since the current file began.
    // With a meter of 6,000,000 that is 4,000,000 + (6,000,000 - 5,000,000) = 5,000,000 of
    // 10,000,000.
    ProjectPreflightProgress p;
    p.totalBytes = 10'000'000;
    p.examinedBytes = 4'000'000;
    p.currentFileBytes = 2'000'000;
    p.meterAtFileStart = 5'000'000;

    // Rates under 1,000,000 bytes per second give no estimate, just like a missing rate; the limit
    // itself is accepted on the next check but one.
    EXPECT_EQ(p.remainingSeconds(6'000'000, 999'999.0), std::nullopt);
    EXPECT_EQ(p.remainingSeconds(6'000'000, std::nullopt), std::nullopt);
    // 5,000,000 bytes left at 1,000,000 per second is 5 s. The next two checks bound the current
    // file's share: a meter below its start adds 0 and leaves 6 s, and a meter far beyond adds at
    // most the file's 2,000,000 and leaves 4 s.
    EXPECT_EQ(p.remainingSeconds(6'000'000, 1'000'000.0), 5);
    // A meter below the file's start counts as no progress in the current file.
    EXPECT_EQ(p.remainingSeconds(4'000'000, 1'000'000.0), 6);
    // Progress in the current file is limited to its size.
    EXPECT_EQ(p.remainingSeconds(50'000'000, 1'000'000.0), 4);
    // No current file: only finished files count.
    p.currentFileBytes = 0;
    // The meter has advanced by 1,000,000, but with a current file size of 0 none of it counts:
    // 10,000,000 - 4,000,000 leaves 6 s.
    EXPECT_EQ(p.remainingSeconds(6'000'000, 1'000'000.0), 6);
    // Done beyond the total is limited to the total.
    p.examinedBytes = 12'000'000;
    EXPECT_EQ(p.remainingSeconds(6'000'000, 1'000'000.0), 0);
    // An unknown total gives no estimate, which differs from the 0 s of finished work just above.
    p.totalBytes = 0;
    EXPECT_EQ(p.remainingSeconds(6'000'000, 1'000'000.0), std::nullopt);
}

// ---------------------------------------------------------------------------------
// Records with identities and JSON forms

TEST(QueueRecords, Identities) {
    SourceUnplayableFile f{"Proj", "/Clients/a.mov", "2026-01-02 03:04:05"};
    // Path and time are joined by a bar. The project name is not part of the identity, so two
    // records that differ only in it share one identifier.
    EXPECT_EQ(f.identifier(), "/Clients/a.mov|2026-01-02 03:04:05");

    PendingCapacityFill fill;
    fill.track = MediaTrack::photo;
    fill.suggestion.kind = CapacitySuggestionKind::preserveOrder;
    fill.suggestion.projectIDs = {"job:photo:a", "job:photo:b"};
    // The kind's text comes first, then a colon, then the job ids joined by commas. The ids
    // contain colons themselves, so the string serves for comparison and cannot be split on
    // colons. The track is not in it.
    EXPECT_EQ(fill.identifier(), "preserveOrder:job:photo:a,job:photo:b");
}

TEST(HistoryRowJson, OmitsAbsentOptionalsAndRequiresTheRest) {
    HistoryRow row;
    row.id = 42;
    row.jobID = "job:video:p1";
    row.event = "started";
    row.timestamp = "2026-01-02 03:04:05";
    json j = row;
    // Unset optional fields must be missing altogether. A null in their place would make the
    // objects unequal.
    EXPECT_EQ(j, json::parse(R"({"id":42,"jobID":"job:video:p1","event":"started","timestamp":"2026-01-02 03:04:05"})"));
    EXPECT_EQ(j.get<HistoryRow>(), row);

    row.fileID = "id:abc";
    row.bytes = 1024;
    row.retries = 2;
    row.reason = "Ожидание сети";
    EXPECT_EQ(json(row).get<HistoryRow>(), row);

    // Each pass starts from the fully filled row and removes one key, so the failure can only come
    // from that key. A required field has no default when reading.
    for (const char* key : {"id", "jobID", "event", "timestamp"}) {
        json missing = json(row);
        missing.erase(key);
        EXPECT_THROW(missing.get<HistoryRow>(), JsonError) << key;
    }
}

TEST(QueuePreparationSummaryJson, RoundTripWithDateSince2001) {
    QueuePreparationSummary s;
    // The half second shows that the fraction survives both directions. The byte count of
    // 5,000,000,000 below does not fit in 32 bits, so it also guards the width of that field.
    s.generatedAt = fromSecondsSince2001(800'000'000.5);
    s.eligibleProjects = 3;
    s.eligibleFiles = 120;
    s.eligibleBytes = 5'000'000'000;
    s.excludedProjects = 1;
    s.excludedFiles = 7;
    s.excludedBytes = 900;
    s.exclusionReasons = {{"Не фото", 5}, {"duplicate", 2}};
    json j = s;
    EXPECT_DOUBLE_EQ(j.at("generatedAt").get<double>(), 800'000'000.5);
    EXPECT_EQ(j.at("exclusionReasons"), json::parse(R"({"Не фото":5,"duplicate":2})"));
    EXPECT_EQ(j.get<QueuePreparationSummary>(), s);

    json missing = j;
    missing.erase("excludedBytes");
    EXPECT_THROW(missing.get<QueuePreparationSummary>(), JsonError);
    json badCount = j;
    // A count written as text must be refused, not converted. One bad entry in the reasons map
    // fails the whole summary.
    badCount["exclusionReasons"]["x"] = "3";
    EXPECT_THROW(badCount.get<QueuePreparationSummary>(), JsonError);
}

TEST(QueueErrors, TextsAndEquality) {
    using Prep = QueuePreparationError::Kind;
    using Gate = SafetyGateError::Kind;
    // Complete texts are compared, so any change of wording, punctuation or dash in a message has
    // to be made here too.
    const std::vector<std::pair<Prep, const char*>> preparation = {
        {Prep::inventoryNotComplete,
         "Сначала обновите инвентарь. Незавершённое или ошибочное сканирование нельзя ставить в очередь."},
        {Prep::destinationMissing, "Папка архива не выбрана. Откройте «Назначения» и выберите папку архива."},
        {Prep::noCandidates,
         "Подходящих файлов для очереди нет. Проверьте media profile, расширения и причины исключения."},
        {Prep::acceptanceRequired,
         "Проверка скачивания на этом компьютере не прошла. Нажмите «Подготовить план заново» — программа повторит "
         "её сама; если не пройдёт снова, причина будет в журнале ошибок."},
        {Prep::readinessFixtureMissing,
         "Для проверки скачивания нужен хотя бы один файл от 8 до 256 МБ в Dropbox. Сначала сверьтесь с Dropbox."},
        {Prep::physicalAcceptanceRequired,
         "Сначала завершите проверку отключения и повторного подключения архивного диска."},
        {Prep::previewMissing, "Предварительный просмотр очереди отсутствует или устарел. Подготовьте его заново."},
        {Prep::timedOut, "Подготовка плана прервана. Нажмите «Подготовить план заново»."},
    };
    for (const auto& [kind, text] : preparation) EXPECT_STREQ(QueuePreparationError(kind).what(), text);
    const std::vector<std::pair<Gate, const char*>> gates = {
        {Gate::massQueueLocked,
         "Очередь на этом компьютере ещё не подтверждена. Нажмите «Поставить в очередь» и подтвердите план — после "
         "этого «Продолжить» заработает."},
        {Gate::transferAlreadyRunning,
         "Один файл уже скачивается. Дождитесь завершения, поставьте загрузку на паузу или следите за прогрессом."},
        {Gate::fixturePathRequired, "Нужен точный Dropbox path тестового файла."},
        {Gate::fixtureTooLarge, "Тестовый fixture превышает безопасный лимит."},
        {Gate::liveAcceptanceRequired, "Сначала должен успешно пройти один реальный Range/resume/hash fixture."},
        {Gate::managerConfirmationRequired, "Нужно отдельное подтверждение менеджера перед созданием очереди."},
    };
    for (const auto& [kind, text] : gates) EXPECT_STREQ(SafetyGateError(kind).what(), text);
    EXPECT_EQ(SafetyGateError(SafetyGateError::Kind::fixtureTooLarge),
              SafetyGateError(SafetyGateError::Kind::fixtureTooLarge));
    EXPECT_FALSE(SafetyGateError(SafetyGateError::Kind::fixtureTooLarge) ==
                 SafetyGateError(SafetyGateError::Kind::fixturePathRequired));
}

TEST(QueueErrors, AMissingReadinessFixtureNamesTheWindowsUpperBoundInWholeMiB) {
    // The limit is divided by 1,048,576 and rounded down. 268,435,456 gives 256, and 314,572,799,
    // one byte short of 300 MiB, gives 299, so the message does not promise a size that is over
    // the limit.
    const std::vector<std::pair<std::int64_t, const char*>> limits = {
        {268'435'456, "256"}, {536'870'912, "512"}, {8'388'608, "8"}, {314'572'799, "299"}};
    for (const auto& [limit, mebibytes] : limits) {
        EXPECT_EQ(std::string(QueuePreparationError::readinessFixtureMissing(limit).what()),
                  std::string("Для проверки скачивания нужен хотя бы один файл от 8 до ") + mebibytes +
                      " МБ в Dropbox. Сначала сверьтесь с Dropbox.");
    }
    // A limit of 256 MiB gives an error equal to the one built from the kind alone, whose text
    // already names 256.
    EXPECT_EQ(QueuePreparationError::readinessFixtureMissing(268'435'456),
              QueuePreparationError(QueuePreparationError::Kind::readinessFixtureMissing));
    // The kind is the same on both sides, so equality has to take the limit or its text into
    // account as well.
    EXPECT_FALSE(QueuePreparationError::readinessFixtureMissing(536'870'912) ==
                 QueuePreparationError(QueuePreparationError::Kind::readinessFixtureMissing));
}

}  // namespace
}  // namespace vandrel
