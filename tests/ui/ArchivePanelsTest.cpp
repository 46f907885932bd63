// The archive screen's panels over plain values: the status line of every live activity, the
// bottleneck titles, realised rates and the basis of the remaining time, the project and
// preflight panels, the capacity section with the fill offer and its dialog, the check results
// with the exclusion line, the queue preview with the disk boundary and the disk forecast.
// Exact texts; counts grouped under ru_RU (the test runs with LC_ALL=C); byte counts are the
// platform's formatting (formatByteCount).
#include "ui/screens/ArchivePanels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ArchiveTestJobs.h"
#include "support/ByteCountFormat.h"

namespace vandrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TS = TransferState;

// Fixed moment that stands for the present: ages and retry times in the cases are offsets from it,
// and it is passed in as an argument, so the expected seconds do not depend on the wall clock.
constexpr SystemTime kNow = test::kArchiveNow;
// Held as std::string so that a literal can be joined to it with +, as in "1" + kNbsp + "500", the
// grouped form of 1500 expected in the tiles.
const std::string kNbsp(test::kNbsp);

// Expected byte texts go through the formatter named in the header comment, so a failure here
// points at the wrong number being shown rather than at the wording of sizes. Rate tiles are the
// exception: their expected texts, such as "1,0 МБ/с", are spelled out.
std::string B(std::int64_t n) { return formatByteCount(n); }

// A job of 4,000,000 bytes.
QueueSnapshot job(std::string id, TS state, MediaTrack track = MediaTrack::video) {
    // The expectations below rely on what this helper fills in: a job with id "1" is named "Проект
    // 1", has the project ID "p-1" and four selected files. Changing those values breaks the tile,
    // row status and boundary tests.
    QueueSnapshot s = test::archiveTableJob(std::move(id), state, track);
    // Set after the helper so this total wins. The preview rows expect it in their counter, "0/4 ·
    // " followed by the text for 4,000,000 bytes.
    s.bytesTotal = 4'000'000;
    return s;
}

// Every text that must never show up, whatever the inputs.
void expectNoBadNumbers(const std::string& text) {
    // The search is by substring and case-sensitive, hence both spellings of nan and inf. "-0"
    // catches a negative zero and also a small negative figure such as "-0,5".
    for (const char* bad : {"nan", "inf", "-0", "NaN", "Inf"}) {
        EXPECT_EQ(text.find(bad), std::string::npos) << text;
    }
}

// The model's status word stand-in: the state's short label in its own tone.
RowStatus modelWord(const QueueSnapshot& s) { return {"model:" + std::string(shortLabel(s.state)), "accent"}; }

// A track's queue and the published values the panels read; by default the video track.
struct Scene {
    // A test fills these fields and then calls view(). An empty optional reaches the panels as a
    // null pointer, so leaving a field alone is how a test says that the model has published
    // nothing for it.
    std::vector<QueueSnapshot> queue;
    std::optional<TrackQueueOverview> overview;
    std::optional<ProjectPreflightProgress> preflight;
    PerformanceSnapshot performance;
    std::optional<QueueAggregateSummary> aggregate;
    std::vector<RealizedThroughput> throughput;
    std::optional<CapacityForecast> forecast;
    std::optional<CapacitySuggestion> suggestion;
    std::optional<QueuePreparationSummary> preparation;
    std::optional<LocalArchiveQuickCheckSummary> quickCheck;
    std::optional<PendingCapacityFill> pending;
    std::optional<UnqueuedBacklog> candidates;
    // Base inputs that a test may edit directly, for example the track or the profile. view()
    // replaces the queue, overview and candidates in its copy, so those three count here only when
    // a test passes `in` to deriveArchive itself.
    ArchiveInputs in;
    // The merged inputs of the latest view() call. The overview pointer in it leads back into this
    // Scene, so a copied Scene would still point at the original until its own view() runs.
    ArchiveInputs inputs_;

    // The baseline is a connected cloud with source folders chosen but no destination profile. A
    // test that needs a disk for the track has to set in.profile itself, as the plan panel test
    // does.
    Scene() {
        in.now = kNow;
        in.dropboxConnected = true;
        in.sourceFoldersEmpty = false;
    }
    // The pointers lead into this Scene, so the result is usable only while the Scene lives and
    // the optionals keep their values. Performance is the one value passed by pointer
    // unconditionally: a test cannot make it null, only leave it at its defaults.
    ArchivePanelInputs panelInputs() const {
        ArchivePanelInputs p;
        p.preflight = preflight ? &*preflight : nullptr;
        p.videoPerformance = &performance;
        p.aggregate = aggregate ? &*aggregate : nullptr;
        p.throughput = throughput;
        p.forecast = forecast ? &*forecast : nullptr;
        p.suggestion = suggestion ? &*suggestion : nullptr;
        p.preparation = preparation ? &*preparation : nullptr;
        p.quickCheck = quickCheck ? &*quickCheck : nullptr;
        p.pendingFill = pending ? &*pending : nullptr;
        return p;
    }
    // Order matters: the whole of `in` is copied first and the Scene's own fields are laid over
    // it, otherwise the copy would wipe them. Values are rebuilt on each call, so a test can
    // change a field and call view() again to see the next state.
    ArchivePanelsView view() {
        inputs_ = in;
        inputs_.queue = queue;
        inputs_.overview = overview ? &*overview : nullptr;
        inputs_.candidates = candidates;
        // The derived state and the panels are computed from the same merged inputs. Passing `in`
        // to either one would let them disagree about the queue.
        const ArchiveDerived d = deriveArchive(inputs_);
        return archivePanels(inputs_, d, panelInputs(), modelWord);
    }
};

// ---- Status line, bottleneck, rates -------------------------------------------------------

TEST(ArchiveStatusLine, EveryActivity) {
    // One row per activity: the fields are copied into a job and the text is compared at kNow.
    // Times left empty mean that the model has not recorded such a moment, which is a different
    // case from an old one.
    struct Case {
        const char* name;
        TS state;
        std::optional<SystemTime> lastByteAt;
        std::optional<SystemTime> lastActivityAt;
        std::optional<SystemTime> retryAt;
        std::int64_t pending;
        // An error text shows only for the failed state. The rows waiting for network and disk
        // carry "offline" and "no disk" and still expect the plain waiting words.
        std::optional<std::string> lastError;
        std::string expected;
    };
    // The rows pin down both limits and precedence. Silence starts at 8 s: 7.9 s still reads as
    // receiving, 8 s as no data. Silent seconds are cut (9.9 gives 9) but retry seconds are
    // rounded up (4.1 gives 5) and stop at 0. Pending verifications win over 20 s of silence, yet
    // not over the verifying state. A queued job silent for 8 s is just waiting, since the silence
    // text belongs to downloading.
    const std::vector<Case> cases = {
        {"no data 8.0 s after the last byte", TS::downloading, kNow - seconds(8), {}, {}, 0, {}, "Нет данных 8 с"},
        {"no data, seconds truncated", TS::downloading, kNow - milliseconds(9'900), {}, {}, 0, {}, "Нет данных 9 с"},
        {"no data since the last activity", TS::downloading, {}, kNow - seconds(30), {}, 0, {}, "Нет данных 30 с"},
        {"downloading, pending verifications", TS::downloading, kNow - seconds(20), {}, {}, 3, {},
         "Проверяем скачанное · осталось 3"},
        {"queued, pending verifications", TS::queued, {}, {}, {}, 2, {}, "Проверяем скачанное · осталось 2"},
        {"verifying ignores the pending count", TS::verifying, {}, {}, {}, 5, {}, "Проверяем контрольную сумму"},
        {"receiving", TS::downloading, kNow - milliseconds(7'900), {}, {}, 0, {}, "Данные поступают"},
        {"queued, a byte just now", TS::queued, kNow - seconds(1), {}, {}, 0, {}, "Данные поступают"},
        {"connecting without any time", TS::downloading, {}, {}, {}, 0, {}, "Подключаемся к Dropbox"},
        {"connecting, fresh activity", TS::downloading, {}, kNow - seconds(3), {}, 0, {}, "Подключаемся к Dropbox"},
        {"retry in the past: 0 s", TS::retry_backoff, {}, {}, kNow - seconds(30), 0, {}, "Повторная попытка через 0 с"},
        {"retry rounded up", TS::retry_backoff, {}, {}, kNow + milliseconds(4'100), 0, {},
         "Повторная попытка через 5 с"},
        {"retry without a time", TS::retry_backoff, {}, {}, {}, 0, {}, "Повторная попытка"},
        {"waiting for network", TS::waiting_for_network, {}, {}, {}, 0, "offline", "Ждём сеть"},
        {"waiting for disk", TS::waiting_for_disk, {}, {}, {}, 0, "no disk", "Ждём диск"},
        {"waiting for a new disk", TS::waiting_for_new_disk, {}, {}, {}, 0, {}, "Ждём диск"},
        {"insufficient space", TS::insufficient_space, {}, {}, {}, 0, {}, "Ждём диск"},
        {"failed with its reason", TS::failed_needs_attention, {}, {}, {}, 0, "Файл изменился", "Файл изменился"},
        {"failed without a reason", TS::failed_needs_attention, {}, {}, {}, 0, {}, "Ошибка"},
        {"idle queued", TS::queued, kNow - seconds(8), {}, {}, 0, {}, "Ожидание"},
        {"verified", TS::verified, {}, {}, {}, 0, {}, "Ожидание"},
        {"skipped", TS::skipped_for_now, {}, {}, {}, 0, {}, "Ожидание"},
        {"paused", TS::paused, {}, {}, {}, 0, {}, "Пауза"},
        {"pause requested", TS::pause_requested, {}, {}, {}, 0, {}, "Пауза"},
    };
    for (const Case& c : cases) {
        QueueSnapshot s = job("1", c.state);
        s.lastByteAt = c.lastByteAt;
        s.lastActivityAt = c.lastActivityAt;
        s.retryAt = c.retryAt;
        s.pendingVerifications = c.pending;
        s.lastError = c.lastError;
        EXPECT_EQ(liveStatusText(s, kNow), c.expected) << c.name;
    }
}

TEST(ArchiveStatusLine, BottleneckTitles) {
    const std::vector<std::pair<PerformanceBottleneck, std::string>> cases = {
        {PerformanceBottleneck::normal, "Норма"},
        {PerformanceBottleneck::network, "Узкое место: сеть"},
        {PerformanceBottleneck::disk, "Узкое место: диск"},
        {PerformanceBottleneck::hashVerification, "Проверка целостности"},
        {PerformanceBottleneck::hashVerificationConcurrent, "Проверка + загрузка"},
        {PerformanceBottleneck::retry, "Повторная попытка"},
        {PerformanceBottleneck::paused, "Пауза"},
        {PerformanceBottleneck::idle, "Ожидание"},
    };
    // The loop covers just the pairs listed above, so a bottleneck added to the enum needs its own
    // row here to be tested.
    for (const auto& [bottleneck, title] : cases) EXPECT_EQ(bottleneckTitle(bottleneck), title);
}

TEST(ArchiveRates, RealizedRateAndBasis) {
    // Each entry is a window in minutes, the files finished in it and their bytes. The rate is
    // bytes over the whole window: 600,000,000 / 600 s = 1,000,000 B/s for ten minutes and
    // 7,200,000,000 / 3,600 s = 2,000,000 B/s for the hour.
    const std::vector<RealizedThroughput> all = {{10, 3, 600'000'000}, {30, 5, 1'800'000'000}, {60, 9, 7'200'000'000}};
    // Windows without files are passed over when the basis is picked, so the half hour is left:
    // 900,000,000 / 1,800 s = 500,000 B/s.
    const std::vector<RealizedThroughput> only30 = {{10, 0, 0}, {30, 2, 900'000'000}, {60, 0, 0}};
    struct Case {
        const char* name;
        std::vector<RealizedThroughput> entries;
        // The window asked of realizedRate. It has no effect on the caption, which names the
        // window chosen by bestRealizedThroughput; hence the ten-minute row expects a ten-minute
        // rate beside a caption about the hour.
        std::int64_t minutes;
        double rate;
        std::string caption;
    };
    // A window that is missing from the entries gives rate 0 instead of borrowing another one. The
    // last row has a window of 0 minutes, where dividing by its length would give infinity; the
    // rate must be 0 although 100 bytes are recorded.
    const std::vector<Case> cases = {
        {"all three: the hour", all, 60, 2'000'000, "Осталось · по скорости за час"},
        {"all three: ten minutes", all, 10, 1'000'000, "Осталось · по скорости за час"},
        {"only 30 with files", only30, 30, 500'000, "Осталось · по скорости за 30 мин"},
        {"no 10-minute entry", {{30, 2, 900'000'000}}, 10, 0, "Осталось · по скорости за 30 мин"},
        {"no entries", {}, 60, 0, "Осталось"},
        {"window below 1", {{0, 2, 100}}, 0, 0, "Осталось · по скорости за 0 мин"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(realizedRate(c.entries, c.minutes), c.rate) << c.name;
        EXPECT_EQ(remainingBasisLabel(bestRealizedThroughput(c.entries)), c.caption) << c.name;
    }
}

TEST(ArchiveRates, WholeQueueLine) {
    QueueAggregateSummary aggregate;
    const std::vector<RealizedThroughput> hour = {{60, 9, 3'600'000'000}};  // 1,000,000 B/s
    // The line disappears altogether when nothing remains or there is no summary, even though a
    // usable rate is at hand.
    aggregate.remainingBytes = 0;
    EXPECT_EQ(queueRemainingText(&aggregate, hour), std::nullopt) << "nothing remaining";
    EXPECT_EQ(queueRemainingText(nullptr, hour), std::nullopt) << "no summary";
    // 5,400,000,000 bytes at 1,000,000 B/s take 5,400 s, which is 1 h 30 min. With no entries
    // there is no rate to divide by, so the same amount is shown with a promise of a time instead
    // of an estimate.
    aggregate.remainingBytes = 5'400'000'000;
    EXPECT_EQ(queueRemainingText(&aggregate, hour), "Вся очередь: " + B(5'400'000'000) +
                                                        " · при нынешней скорости ≈ 1 ч 30 мин");
    EXPECT_EQ(queueRemainingText(&aggregate, {}),
              "Вся очередь: " + B(5'400'000'000) + ". Скорость считаем — срок появится через несколько минут.");
}

// ---- The project and preflight panels -----------------------------------------------------

TEST(ArchiveProgressPanel, ActiveProjectWinsOverPreflight) {
    Scene s;
    // The steps share one Scene and depend on their order: a preflight alone shows its panel, then
    // an added active job takes the place over while the preflight is still set.
    s.preflight = ProjectPreflightProgress{};
    s.preflight->projectName = "Другая";
    EXPECT_EQ(s.view().progress, ProgressVariant::preflight) << "preflight of the other track, nothing active here";
    s.queue = {job("1", TS::downloading)};
    const auto v = s.view();
    EXPECT_EQ(v.progress, ProgressVariant::project);
    ASSERT_TRUE(v.project);
    EXPECT_FALSE(v.preflight);
    // Both have to go to reach the empty state. Clearing just the queue would bring the preflight
    // panel back, as in the first step.
    s.queue.clear();
    s.preflight.reset();
    EXPECT_EQ(s.view().progress, ProgressVariant::none);
}

TEST(ArchiveProgressPanel, ProjectTilesAndRemainingTime) {
    Scene s;
    QueueSnapshot active = job("1", TS::downloading);
    // One second is well inside the 8 s limit and no verifications are pending, which yields the
    // "Данные поступают" line expected below.
    active.lastByteAt = kNow - seconds(1);
    active.currentFile = "A001.mov";
    active.bytesCompleted = 1'000'000;
    active.bytesTotal = 4'000'000;
    active.verifiedFiles = 1;
    active.selectedFiles = 4;
    s.queue = {active};
    // The rate tiles count 1,048,576 bytes to a "МБ": 629,145,600 / 600 s is exactly 1,048,576 and
    // reads "1,0 МБ/с". The hour is the basis for the remaining time, and the half hour without
    // files has no tile.
    s.throughput = {{10, 3, 629'145'600}, {30, 0, 0}, {60, 9, 7'549'747'200}};  // 1 MiB/s and 2 MiB/s
    s.performance.mediaTrack = MediaTrack::video;
    s.performance.currentDurableWriteBytesPerSecond = 3 * 1'048'576.0;
    s.performance.bottleneck = PerformanceBottleneck::network;
    // The panel is copied out because the view is a temporary that is gone at the end of this
    // statement; a reference to its content would dangle.
    const auto p = *s.view().project;
    EXPECT_EQ(p.projectName, "Проект 1");
    EXPECT_EQ(p.stateLabel, "Скачивается");
    EXPECT_EQ(p.stateTone, "accent");
    EXPECT_EQ(p.currentFile, "A001.mov");
    EXPECT_DOUBLE_EQ(p.progress, 0.25);
    // The order of tiles is part of the contract. Other tests address the disk-write tile by index
    // 2, so inserting one before it means changing them too.
    const std::vector<MetricTile> tiles = {
        {"За 10 минут", "1,0 МБ/с"},
        {"За час", "2,0 МБ/с"},
        {"Записано на диск", "3,0 МБ/с"},
        {"Файлы", "1 из 4"},
        {"Скопировано", B(1'000'000) + " из " + B(4'000'000)},
    };
    EXPECT_EQ(p.tiles, tiles);
    // 3,000,000 bytes at 2 MiB/s: ⌈1.43⌉ = 2 s.
    EXPECT_EQ(p.remainingValue, "≈ 2 с");
    EXPECT_EQ(p.remainingCaption, "Осталось · по скорости за час");
    EXPECT_EQ(p.statusLine, "Данные поступают");
    EXPECT_EQ(p.bottleneck, "Узкое место: сеть");
}

// The model measures the video track only: a photo project must not read its figures.
TEST(ArchiveProgressPanel, PhotoProjectDoesNotShowTheVideoTracksFigures) {
    Scene s;
    // The screen's track has to match the job's, otherwise this job would not be the active
    // project of the view and there would be no project panel to read.
    s.in.track = MediaTrack::photo;
    s.queue = {job("1", TS::downloading, MediaTrack::photo)};
    s.performance.mediaTrack = MediaTrack::video;
    s.performance.currentDurableWriteBytesPerSecond = 50 * 1'048'576.0;
    s.performance.bottleneck = PerformanceBottleneck::disk;
    const auto p = *s.view().project;
    // A foreign track's figure is replaced with zero and the tile stays, so the layout keeps its
    // five places. The bottleneck has no neutral value to show and is left out instead.
    EXPECT_EQ(p.tiles[2], (MetricTile{"Записано на диск", "0 МБ/с"}));
    EXPECT_EQ(p.bottleneck, std::nullopt);
}

TEST(ArchiveProgressPanel, PlaceholdersAndBrokenFigures) {
    struct Case {
        const char* name;
        std::int64_t completed;
        std::int64_t total;
        double progress;
    };
    // Progress must stay within 0 and 1: 9,000,000 of 4,000,000 is held at 1, -5 of 4,000,000 at
    // 0, and a total of 0 gives 0 rather than the undefined 0 / 0.
    const std::vector<Case> cases = {
        {"bytesTotal 0", 0, 0, 0},
        {"completed above total", 9'000'000, 4'000'000, 1},
        {"negative completed", -5, 4'000'000, 0},
    };
    for (const Case& c : cases) {
        Scene s;
        QueueSnapshot active = job("1", TS::verifying);
        active.bytesCompleted = c.completed;
        active.bytesTotal = c.total;
        // The job carries an estimate of its own, so the check below also proves that it does not
        // slip into remainingValue once no bytes are left.
        active.etaSeconds = 90;
        s.queue = {active};
        s.throughput = {{60, 9, 3'600'000'000}};
        s.performance.currentDurableWriteBytesPerSecond = std::nan("");
        const auto p = *s.view().project;
        EXPECT_DOUBLE_EQ(p.progress, c.progress) << c.name;
        EXPECT_EQ(p.currentFile, "Сверяем следующий файл…") << c.name;
        EXPECT_EQ(p.tiles[2].value, "0 МБ/с") << c.name;
        // Applies to the first two rows, 0 of 0 and 9,000,000 of 4,000,000. In the third row bytes
        // do remain, so a remaining time is legitimate there.
        if (c.completed >= c.total) EXPECT_EQ(p.remainingValue, std::nullopt) << c.name << ": nothing remaining";
        for (const MetricTile& tile : p.tiles) expectNoBadNumbers(tile.value);
    }
    Scene s;
    s.queue = {job("1", TS::verifying)};
    // Infinity is tried apart from NaN because they get past different guards: NaN fails every
    // ordered comparison, whereas infinity passes a check such as "greater than zero".
    s.performance.currentDurableWriteBytesPerSecond = std::numeric_limits<double>::infinity();
    EXPECT_EQ(s.view().project->tiles[2].value, "0 МБ/с");
}

TEST(ArchiveProgressPanel, WithoutABasisTheOverviewEstimateWins) {
    Scene s;
    QueueSnapshot active = job("1", TS::downloading);
    // No throughput is set in this test, so there is no measured basis and remainingValue must be
    // empty. What is compared instead is which estimate the panel hands on: the job's 60 s, or the
    // overview's.
    StableETAEstimate own;
    own.status = StableETAEstimate::Status::ready;
    own.seconds = 60;
    active.etaEstimate = own;
    active.etaSeconds = 120;
    s.queue = {active};
    auto p = *s.view().project;
    EXPECT_EQ(p.remainingValue, std::nullopt);
    EXPECT_EQ(p.etaEstimate, own) << "no overview: the project's own";
    EXPECT_EQ(p.etaFallbackSeconds, 120);
    EXPECT_EQ(p.remainingCaption, "Осталось");
    s.overview = TrackQueueOverview{};
    // The overview's estimate is deliberately the poorer one, without enough data, against a ready
    // one on the job. It still wins, so mere presence of an overview decides. The fallback of 120
    // s goes on coming from the job.
    s.overview->eta.status = StableETAEstimate::Status::insufficientData;
    p = *s.view().project;
    EXPECT_EQ(p.etaEstimate, s.overview->eta) << "the overview's even though the project has one";
    EXPECT_EQ(p.etaFallbackSeconds, 120);
}

TEST(ArchivePreflight, PanelAndClock) {
    ProjectPreflightProgress pf;
    pf.projectName = "Свадьба";
    // 3,725 s is 1 h 2 min 5 s, which the first clock row expects as "01:02:05".
    pf.startedAt = kNow - seconds(3'725);
    pf.totalFiles = 12'000;
    pf.examinedFiles = 1'500;
    pf.matchedFiles = 1'200;
    pf.totalBytes = 10'000'000'000;
    pf.examinedBytes = 4'000'000'000;
    const auto panel = preflightPanel(pf);
    EXPECT_EQ(panel.header, "Сверяем уже лежащие файлы · Свадьба");
    EXPECT_EQ(panel.currentFile, "Читаем список файлов проекта…");
    // Progress goes by files, 1,500 / 12,000 = 0.125. By bytes it would be 4 of 10 billion, 0.4,
    // so this value tells the two apart.
    EXPECT_DOUBLE_EQ(panel.progress, 0.125);
    // The third tile is derived: examined minus matched, 1,500 - 1,200 = 300 files that were
    // looked at and have to be downloaded again.
    const std::vector<MetricTile> tiles = {{"Проверено", "1" + kNbsp + "500 из 12" + kNbsp + "000"},
                                           {"Уже на диске", "1" + kNbsp + "200"},
                                           {"Скачать заново", "300"}};
    EXPECT_EQ(panel.tiles, tiles);

    // More matched than examined files would give 12 - 15 = -3 to download, so the tile has to
    // stop at 0. The total is left unset as well, which covers the division by zero in the
    // progress.
    ProjectPreflightProgress odd;
    odd.examinedFiles = 12;
    odd.matchedFiles = 15;
    EXPECT_EQ(preflightPanel(odd).tiles[2].value, "0") << "counters out of step";
    EXPECT_EQ(preflightPanel(odd).tiles[0].value, "12 из 0");
    EXPECT_DOUBLE_EQ(preflightPanel(odd).progress, 0) << "no files in total";

    struct Case {
        const char* name;
        SystemTime started;
        std::optional<double> rate;
        PreflightClock expected;
    };
    // The remaining 10 - 4 = 6 billion bytes at 2,000,000 B/s take 3,000 s, or 50 min; at
    // 1,500,000 B/s they take 4,000 s, shown as 1 h 6 min. The estimate needs more than 5 s
    // elapsed, so 5.001 s has it while the clock still reads 00:00:05, and a finite rate of at
    // least 1,000,000 B/s. A start in the future counts as zero elapsed.
    const std::vector<Case> cases = {
        {"an hour and more", kNow - seconds(3'725), 2'000'000,
         {"01:02:05", "· осталось ≈ 50 мин · " + B(2'000'000) + "/с"}},
        {"exactly 5 s", kNow - seconds(5), 2'000'000, {"00:00:05", std::nullopt}},
        {"just past 5 s", kNow - milliseconds(5'001), 2'000'000,
         {"00:00:05", "· осталось ≈ 50 мин · " + B(2'000'000) + "/с"}},
        {"rate below 1,000,000", kNow - seconds(60), 999'999, {"00:01:00", std::nullopt}},
        {"no rate", kNow - seconds(60), std::nullopt, {"00:01:00", std::nullopt}},
        {"infinite rate", kNow - seconds(60), std::numeric_limits<double>::infinity(), {"00:01:00", std::nullopt}},
        {"NaN rate", kNow - seconds(60), std::nan(""), {"00:01:00", std::nullopt}},
        {"start in the future", kNow + seconds(60), 2'000'000, {"00:00:00", std::nullopt}},
        {"rate truncated to whole bytes", kNow - seconds(60), 1'500'000.9,
         {"00:01:00", "· осталось ≈ 1 ч 6 мин · " + B(1'500'000) + "/с"}},
    };
    for (const Case& c : cases) {
        // Only the start changes between rows; the byte counters stay as set above, so the 6
        // billion remaining bytes hold for each row.
        pf.startedAt = c.started;
        EXPECT_EQ(preflightClock(pf, kNow, 0, c.rate), c.expected) << c.name;
    }
}

// ---- Capacity and fill ------------------------------------------------------------------

TEST(ArchiveCapacity, TilesByProjectedFreeSpace) {
    QueueAggregateSummary a;
    a.verifiedFiles = 12'345;
    a.remainingFiles = 7;
    // A negative remainder must be shown as zero bytes, which the third tile expects with B(0).
    a.remainingBytes = -3;
    a.readyProjects = 1'234;
    a.totalProjects = 2'000;
    // Counts of files are grouped, "12 345" with a no-break space, while the pair in the last tile
    // is not, "1234 из 2000". The difference is intended by the expectations.
    const std::vector<MetricTile> four = {
        {"Уже на диске", "12" + kNbsp + "345", "success"},
        {"Скачать файлов", "7"},
        {"Скачать объём", B(0)},
        {"Проектов целиком на диске", "1234 из 2000"},
    };
    struct Case {
        const char* name;
        std::optional<std::int64_t> free;
        std::optional<MetricTile> fifth;
    };
    // The sign picks the title, and a shortage is shown as a positive amount; exactly 0 still
    // counts as fitting. The lowest 64-bit value has no positive counterpart, so plain negation
    // would overflow; the largest value is expected in its place.
    const std::vector<Case> cases = {
        {"does not fit", -5'000'000'000, MetricTile{"Не хватит места", B(5'000'000'000), "danger"}},
        {"exactly fits", 0, MetricTile{"Останется места", B(0)}},
        {"room left", 7'000, MetricTile{"Останется места", B(7'000)}},
        {"most negative", std::numeric_limits<std::int64_t>::min(),
         MetricTile{"Не хватит места", B(std::numeric_limits<std::int64_t>::max()), "danger"}},
        {"absent", std::nullopt, std::nullopt},
    };
    Scene s;
    for (const Case& c : cases) {
        a.projectedFreeBytes = c.free;
        // Starts from the four common tiles and adds the fifth only if the row has one, so an
        // absent projection must leave the section with exactly four.
        auto expected = four;
        if (c.fifth) expected.push_back(*c.fifth);
        const auto section = capacitySection(deriveArchive(s.in), a, s.panelInputs());
        EXPECT_EQ(section.tiles, expected) << c.name;
        for (const MetricTile& tile : section.tiles) expectNoBadNumbers(tile.value);
    }
}

TEST(ArchiveCapacity, NextDiskWarningPlurals) {
    struct Case {
        std::int64_t fitting;
        std::int64_t disks;
        std::string projectWord;
        std::string diskWord;
    };
    // Russian word forms follow the last digits: 1 but not 11 takes the first form, 2 to 4 but not
    // 12 to 14 the second, the rest the third. So 21 reads "проект", 22 "проекта", 11 and 14
    // "проектов". Projects and disks are declined separately, hence pairs such as 22 and 5.
    const std::vector<Case> cases = {
        {1, 1, "проект", "диск"},      {21, 21, "проект", "диск"},    {2, 2, "проекта", "диска"},
        {3, 3, "проекта", "диска"},    {4, 4, "проекта", "диска"},    {22, 5, "проекта", "дисков"},
        {5, 11, "проектов", "дисков"}, {11, 12, "проектов", "дисков"}, {12, 13, "проектов", "дисков"},
        {14, 14, "проектов", "дисков"}, {0, 1, "проектов", "диск"},
    };
    QueueAggregateSummary a;
    Scene s;
    for (const Case& c : cases) {
        s.forecast = CapacityForecast{};
        // Only the number of IDs matters for the sentence, so the same placeholder is repeated.
        s.forecast->fittingProjectIDs.assign(static_cast<std::size_t>(c.fitting), "x");
        s.forecast->fittingBytes = 2'000'000;
        s.forecast->additionalCapacityBytes = 9'000'000;
        s.forecast->additionalDiskCountEstimate = c.disks;
        const auto section = capacitySection(deriveArchive(s.in), a, s.panelInputs());
        EXPECT_EQ(section.nextDiskWarning,
                  "На этот диск поместится ещё " + std::to_string(c.fitting) + " " + c.projectWord + " (" +
                      B(2'000'000) + "). Дальше нужен следующий диск: " + B(9'000'000) + ", примерно " +
                      std::to_string(c.disks) + " " + c.diskWord +
                      " такого же размера. Подготовьте его заранее — очередь остановится на границе сама.")
            << c.fitting << "/" << c.disks;
    }
    // Continues with the forecast left by the last row. With no further disk needed there is no
    // warning, even if a blocked project has a title.
    s.forecast->additionalDiskCountEstimate = 0;
    s.forecast->firstBlockedProjectTitle = "Юбилей";
    EXPECT_EQ(capacitySection(deriveArchive(s.in), a, s.panelInputs()).nextDiskWarning, std::nullopt);
    s.forecast->fittingProjectIDs.assign(1'234, "x");
    // The count of disks must be above zero again for the warning to exist before its text is
    // searched. 1,234 ends in 34, so the second word form, "проекта", is expected after the
    // grouped number.
    s.forecast->additionalDiskCountEstimate = 2'000;
    EXPECT_NE(capacitySection(deriveArchive(s.in), a, s.panelInputs()).nextDiskWarning->find(
                  "ещё 1" + kNbsp + "234 проекта"),
              std::string::npos)
        << "grouped counts";
}

TEST(ArchiveCapacity, FillOfferTextsWithAndWithoutABlockedTitle) {
    CapacitySuggestion suggestion;
    suggestion.projectIDs = {"a", "b"};
    suggestion.projectTitles = {"Крестины", "Выпускной"};
    suggestion.totalBytes = 3'000'000'000;
    CapacityForecast blocked;
    blocked.firstBlockedProjectTitle = "Свадьба";
    struct Case {
        const char* name;
        std::optional<CapacityForecast> forecast;
        std::string text;
        std::string message;
    };
    // Common end of the dialog message. The three rows differ only in how the blocked shoot is
    // named before it.
    const std::string tail = ". Начатые съёмки остаются первыми, остальной порядок не меняется. Вернуть "
                             "автоматический порядок можно в «Очередь» → «Вернуть автоматический».";
    // A forecast without a title and no forecast at all must read the same: both fall back to the
    // general wording about the next shoot, and no empty quotes may appear.
    const std::vector<Case> cases = {
        {"blocked title", blocked,
         "«Свадьба» по очереди следующая, но сюда не помещается. В остаток поместится: Крестины, Выпускной · " +
             B(3'000'000'000) + ".",
         "Крестины, Выпускной — " + B(3'000'000'000) + ". Они встанут перед «Свадьба», которая сюда не помещается" +
             tail},
        {"forecast without a title", CapacityForecast{},
         "Следующая по очереди съёмка сюда не помещается. В остаток поместится: Крестины, Выпускной · " +
             B(3'000'000'000) + ".",
         "Крестины, Выпускной — " + B(3'000'000'000) + ". Они встанут перед съёмкой, которая сюда не помещается" +
             tail},
        {"no forecast", std::nullopt,
         "Следующая по очереди съёмка сюда не помещается. В остаток поместится: Крестины, Выпускной · " +
             B(3'000'000'000) + ".",
         "Крестины, Выпускной — " + B(3'000'000'000) + ". Они встанут перед съёмкой, которая сюда не помещается" +
             tail},
    };
    for (const Case& c : cases) {
        Scene s;
        s.suggestion = suggestion;
        s.forecast = c.forecast;
        const auto section = capacitySection(deriveArchive(s.in), QueueAggregateSummary{}, s.panelInputs());
        EXPECT_EQ(section.fillText, c.text) << c.name;
        EXPECT_EQ(section.fillButtonTitle, "Дописать сюда то, что помещается · 2") << c.name;
        // The request is made for the photo track although the suggestion says nothing about
        // tracks, so the check shows that the track comes from the argument. The title of the
        // blocked shoot is taken along in the request, since the dialog message is built from the
        // request alone.
        const PendingCapacityFill fill =
            capacityFillRequest(MediaTrack::photo, suggestion, c.forecast ? &*c.forecast : nullptr);
        EXPECT_EQ(fill.track, MediaTrack::photo);
        EXPECT_EQ(fill.suggestion, suggestion);
        EXPECT_EQ(fill.blockedTitle, c.forecast ? c.forecast->firstBlockedProjectTitle : std::nullopt);
        EXPECT_EQ(fillDialogMessage(&fill), c.message) << c.name;
    }
    EXPECT_EQ(fillDialogMessage(nullptr), "");
    EXPECT_EQ(fillDialogTitle(nullptr), "Дописать на этот диск 0 съёмок?");

    // Only the IDs grow to 1,234 while the titles stay at two, so the button's number must come
    // from the IDs.
    suggestion.projectIDs.assign(1'234, "x");
    Scene s;
    s.suggestion = suggestion;
    EXPECT_EQ(capacitySection(deriveArchive(s.in), QueueAggregateSummary{}, s.panelInputs()).fillButtonTitle,
              "Дописать сюда то, что помещается · 1234")
        << "the button's count is not grouped";
}

TEST(ArchiveCapacity, DialogTitlePlurals) {
    // The title uses the same rule of last digits with the accusative forms: 1 and 21 give
    // "съёмку", 24 "съёмки". 111 ends in 11 and so takes "съёмок", not the form for 1.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {1, "1 съёмку"},  {21, "21 съёмку"}, {2, "2 съёмки"},   {24, "24 съёмки"}, {5, "5 съёмок"},
        {11, "11 съёмок"}, {12, "12 съёмок"}, {111, "111 съёмок"}, {0, "0 съёмок"},
    };
    for (const auto& [n, words] : cases) {
        PendingCapacityFill fill;
        fill.suggestion.projectIDs.assign(n, "x");
        EXPECT_EQ(fillDialogTitle(&fill), "Дописать на этот диск " + words + "?");
    }
}

TEST(ArchiveCapacity, FindingsNoteAndBanner) {
    Scene s;
    QueueAggregateSummary a;
    a.capacityWarning = "Фотоархиву не хватает 3 ГБ";
    // Set on `in`, not on the Scene's own candidates, because this test calls deriveArchive(s.in)
    // directly and bypasses view(). The three values are projects, files and bytes.
    s.in.candidates = UnqueuedBacklog{21, 1'234, 5'000'000};
    auto section = capacitySection(deriveArchive(s.in), a, s.panelInputs());
    EXPECT_EQ(section.capacityWarning, "Фотоархиву не хватает 3 ГБ");
    EXPECT_EQ(section.findingsNote, "Найдено в Dropbox, чего ещё нет в очереди: 21 съёмка, 1" + kNbsp +
                                        "234 файлов, " + B(5'000'000) + " — нажмите «Поставить в очередь».");
    // Zero files suppress the note even though projects and bytes are not zero.
    s.in.candidates = UnqueuedBacklog{2, 0, 5'000'000};
    section = capacitySection(deriveArchive(s.in), a, s.panelInputs());
    EXPECT_EQ(section.findingsNote, std::nullopt) << "no files found";
    EXPECT_EQ(section.fillText, std::nullopt) << "no suggestion";
}

TEST(ArchivePlanPanel, Variant) {
    Scene s;
    EXPECT_EQ(s.view().plan, PlanVariant::none);
    s.preparation = QueuePreparationSummary{};
    s.preparation->eligibleFiles = 2;
    // A prepared plan alone is not enough: without a destination profile on the selected track it
    // must not be shown there.
    EXPECT_EQ(s.view().plan, PlanVariant::none) << "the track has no disk: the plan is the other track's";
    DestinationIdentity identity;
    identity.volumeUUID = "V";
    const DestinationProfile profile = DestinationProfile::makeDefault(MediaTrack::video, identity);
    // The inputs keep a pointer to this local, so it has to outlive the view() calls below.
    s.in.profile = &profile;
    EXPECT_EQ(s.view().plan, PlanVariant::checkResults);
    s.aggregate = QueueAggregateSummary{};
    EXPECT_EQ(s.view().plan, PlanVariant::checkResults) << "summary but no project of this track";
    // The capacity section needs both a summary and a project of the selected track in the queue.
    // A photo job does not count for the video track, and adding a video job flips the variant and
    // drops the check results.
    s.queue = {job("1", TS::queued, MediaTrack::photo)};
    EXPECT_EQ(s.view().plan, PlanVariant::checkResults) << "only the other track's projects";
    s.queue.push_back(job("2", TS::queued));
    const auto v = s.view();
    EXPECT_EQ(v.plan, PlanVariant::capacity);
    EXPECT_TRUE(v.capacity);
    EXPECT_FALSE(v.check);
    EXPECT_FALSE(v.fillDialogShown);
    // An empty request is enough to open the dialog: what counts is that one is pending, not what
    // it holds.
    s.pending = PendingCapacityFill{};
    EXPECT_TRUE(s.view().fillDialogShown);
}

// ---- Check results ----------------------------------------------------------------------

TEST(ArchiveCheckResults, TilesAndExclusionLine) {
    QueuePreparationSummary prep;
    prep.eligibleFiles = 4'321;
    prep.eligibleBytes = -1;
    prep.excludedFiles = 17;
    // The line lists three reasons at most, so the fourth, with count 1, is left out. Equal counts
    // of 7 are ordered by the original text, "Excluded" before "Source", and not by the Russian
    // wording shown.
    prep.exclusionReasons = {{"Source not found in the last scan", 7},
                             {"Excluded by folder rule /Временное", 7},
                             {"Пропущено менеджером", 2},
                             {"Unknown extension .xyz", 1}};
    // Without a quick check the tile for files already on disk reads "0" instead of vanishing. The
    // negative byte count set above must likewise come out as zero.
    auto results = checkResults(prep, nullptr);
    const std::vector<MetricTile> tiles = {{"Уже на диске", "0", "success"},
                                           {"Нужно скопировать", "4" + kNbsp + "321"},
                                           {"Объём", B(0)},
                                           {"Исключено", "17"}};
    EXPECT_EQ(results.tiles, tiles);
    EXPECT_EQ(results.exclusionLine,
              "Почему исключено: исключённая папка — 7; нет в последнем сканировании — 7; Пропущено менеджером — 2");
    // The second figure, 2,500, is the one that the tile shows as already on disk.
    const LocalArchiveQuickCheckSummary quick{10, 2'500, 3};
    EXPECT_EQ(checkResults(prep, &quick).tiles[0].value, "2" + kNbsp + "500");
    prep.exclusionReasons.clear();
    EXPECT_EQ(checkResults(prep, nullptr).exclusionLine, std::nullopt);
}

TEST(ArchiveCheckResults, ReasonsByCountAreOrderedWhateverTheirOrder) {
    // Expected order is by falling count, then by text. "Я" follows "b" among the threes because
    // std::string compares bytes as unsigned and UTF-8 Cyrillic lies above ASCII. "Z" would
    // precede "a" by bytes but is last with its count of 1.
    const std::map<std::string, std::int64_t> reasons = {{"b", 3}, {"a", 3}, {"c", 9}, {"Я", 3}, {"Z", 1}};
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"c", 9}, {"a", 3}, {"b", 3}, {"Я", 3}, {"Z", 1}};
    EXPECT_EQ(exclusionReasonsByCount(reasons), expected);
}

TEST(ArchiveCheckResults, ShortReasons) {
    // Reasons are recognised by how they begin, and the rest, such as a path or extension, is
    // dropped. Matching is case-sensitive and only at the start, so the "Note: " and lower-case
    // rows come back unchanged, as does a text that matches no prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Excluded by media profile video_raw: .jpg", "не тот тип файлов"},
        {"Excluded by media profile", "не тот тип файлов"},
        {"Source not found", "нет в последнем сканировании"},
        {"Служебный файл .DS_Store", "служебные файлы"},
        {"Unknown extension .abc", "неизвестное расширение"},
        {"Excluded by folder rule", "исключённая папка"},
        {"Потенциальный дубликат /a/b", "дубликат по содержимому"},
        {"Photo archive не настроен", "диск для фото не выбран"},
        {"Video archive не настроен", "диск для видео не выбран"},
        {"Note: Excluded by media profile", "Note: Excluded by media profile"},
        {"excluded by media profile", "excluded by media profile"},
        {"Пропущено менеджером", "Пропущено менеджером"},
    };
    for (const auto& [reason, text] : cases) EXPECT_EQ(exclusionReasonText(reason), text) << reason;
}

// ---- Queue preview ----------------------------------------------------------------------

TEST(ArchivePreview, RowStatus) {
    struct Case {
        const char* name;
        TS state;
        std::int64_t verified;
        std::int64_t pending;
        bool overflows;
        RowStatus expected;
    };
    // Precedence from the top: a row beyond the boundary says so even while downloading. Next
    // comes partial progress, but not for a job that is downloading, and not while a verification
    // is pending, since then the job is merely between two files. A plain queued job has its own
    // words; the remaining rows use the model's.
    const std::vector<Case> cases = {
        {"beyond the boundary", TS::downloading, 0, 0, true, {"не поместится сюда", "warning"}},
        {"partial queued", TS::queued, 2, 0, false, {"частично · 2 из 4", "warning"}},
        {"partial paused", TS::paused, 3, 0, false, {"частично · 3 из 4", "warning"}},
        {"partial verified", TS::verified, 1, 0, false, {"частично · 1 из 4", "warning"}},
        {"queued", TS::queued, 0, 0, false, {"в очереди", "textSecondary"}},
        {"queued, between two files", TS::queued, 2, 1, false, {"model:В очереди", "accent"}},
        {"partial but downloading", TS::downloading, 2, 0, false, {"model:Скачивается", "accent"}},
        {"waiting for a disk", TS::waiting_for_new_disk, 0, 0, false, {"model:Ждёт свой диск", "accent"}},
    };
    for (const Case& c : cases) {
        QueueSnapshot s = job("1", c.state);
        s.verifiedFiles = c.verified;
        s.pendingVerifications = c.pending;
        EXPECT_EQ(queueRowStatus(s, c.overflows, kNow, modelWord), c.expected) << c.name;
    }
}

TEST(ArchivePreview, RowsOverflowAndButton) {
    struct Case {
        const char* name;
        std::size_t projects;
        std::int64_t additionalDisks;
        std::size_t fitting;  // the first `fitting` projects fit
        // Index of the row with the disk boundary above it. Empty if there is none or if it falls
        // below the visible rows.
        std::optional<std::size_t> marker;
        std::size_t firstOverflowing;  // rows from here read "не поместится сюда"
        std::optional<std::string> button;
    };
    // The preview shows five rows, and the button appears from the sixth project on, with the full
    // count. A boundary at 7 of 10 lies outside those five, so no visible row is marked or
    // overflowing; 5 in that column means none. Two of ten fitting draws no boundary while no
    // further disk is estimated.
    const std::vector<Case> cases = {
        {"five, no forecast", 5, 0, 5, std::nullopt, 5, std::nullopt},
        {"six: the button", 6, 0, 6, std::nullopt, 5, "Показать все · 6"},
        {"boundary at 0", 6, 1, 0, 0, 0, "Показать все · 6"},
        {"boundary at 2", 5, 1, 2, 2, 2, std::nullopt},
        {"boundary at 7 of 10", 10, 2, 7, std::nullopt, 5, "Показать все · 10"},
        {"no further disk: no boundary", 10, 0, 2, std::nullopt, 5, "Показать все · 10"},
    };
    for (const Case& c : cases) {
        Scene s;
        s.forecast = CapacityForecast{};
        s.forecast->additionalDiskCountEstimate = c.additionalDisks;
        for (std::size_t i = 0; i < c.projects; ++i) {
            s.queue.push_back(job(std::to_string(i), TS::queued));
            // Fitting entries alternate between the job's id and its project ID, "0", "p-1", "2",
            // "p-3", so a row has to be recognised by either one.
            if (i < c.fitting) s.forecast->fittingProjectIDs.push_back(i % 2 ? "p-" + std::to_string(i) : std::to_string(i));
        }
        const auto preview = s.view().preview;
        EXPECT_EQ(preview.showAllTitle, c.button) << c.name;
        EXPECT_EQ(preview.emptyText, std::nullopt) << c.name;
        ASSERT_EQ(preview.rows.size(), std::min<std::size_t>(c.projects, 5)) << c.name;
        for (std::size_t i = 0; i < preview.rows.size(); ++i) {
            const PreviewRow& row = preview.rows[i];
            // An empty optional compares unequal to any index, so rows without a boundary expect
            // false without a separate branch.
            EXPECT_EQ(row.markerBefore, c.marker == i) << c.name << " row " << i;
            EXPECT_EQ(row.status.text == "не поместится сюда", i >= c.firstOverflowing) << c.name << " row " << i;
            EXPECT_EQ(row.counter, "0/4 · " + B(4'000'000));
        }
    }
}

TEST(ArchivePreview, BoundarySkipsStartedAndFittingProjects) {
    Scene s;
    s.forecast = CapacityForecast{};
    // The blocked project is given by its project ID and belongs to the last job. The first job is
    // listed as fitting, the second already has a verified file and the third is paused; none of
    // them may carry the boundary.
    s.forecast->firstBlockedProjectID = "p-3";
    s.forecast->fittingProjectIDs = {"0"};
    QueueSnapshot started = job("1", TS::queued);
    started.verifiedFiles = 1;
    s.queue = {job("0", TS::queued), started, job("2", TS::paused), job("3", TS::insufficient_space)};
    const auto rows = s.view().preview.rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[3].markerBefore);
    EXPECT_EQ(rows[2].status.text, "model:На паузе");
    EXPECT_EQ(rows[3].status, (RowStatus{"не поместится сюда", "warning"}));
}

TEST(ArchivePreview, EmptyStates) {
    Scene s;
    EXPECT_EQ(s.view().preview.emptyText, "Очередь пуста — сверьтесь с Dropbox и поставьте найденное в очередь.");
    QueueSnapshot done = job("1", TS::verified);
    done.verifiedFiles = 4;
    // The photo job is still queued, but it belongs to the other track. For the video track there
    // is one fully verified and one skipped job, so its queue counts as done, not as empty, and
    // gets the second text.
    s.queue = {done, job("2", TS::skipped_for_now), job("3", TS::queued, MediaTrack::photo)};
    const auto preview = s.view().preview;
    EXPECT_EQ(preview.emptyText, "Все проекты очереди уже на дисках.");
    EXPECT_TRUE(preview.rows.empty());
    EXPECT_EQ(preview.showAllTitle, std::nullopt);
}

// ---- Disk forecast ----------------------------------------------------------------------

TEST(ArchiveForecast, TilesAndNotes) {
    struct Case {
        const char* name;
        std::int64_t disks;
        std::optional<std::int64_t> eta;
        std::optional<std::string> blockedTitle;
        std::optional<std::int64_t> shortfall;
        std::string diskTone;
        std::optional<std::string> diskWord;  // none: no next-disk note
        bool blockedNote;
    };
    // The blocked note needs both the title and the shortfall; the rows with just one of them
    // expect none. A fill time of 0 is still a value and gets its tile, unlike an absent one.
    const std::vector<Case> cases = {
        {"fits", 0, std::nullopt, std::nullopt, std::nullopt, "success", std::nullopt, false},
        {"one more disk", 1, 5'400, "Свадьба", 2'000'000, "warning", "1 диск", true},
        {"three", 3, std::nullopt, "Свадьба", std::nullopt, "warning", "3 диска", false},
        {"five", 5, std::nullopt, std::nullopt, 2'000'000, "warning", "5 дисков", false},
        {"eleven", 11, 0, std::nullopt, std::nullopt, "warning", "11 дисков", false},
    };
    for (const Case& c : cases) {
        Scene s;
        s.forecast = CapacityForecast{};
        s.forecast->fittingProjectIDs = {"a", "b"};
        s.forecast->fittingBytes = 8'000'000;
        s.forecast->additionalDiskCountEstimate = c.disks;
        s.forecast->additionalCapacityBytes = 9'000'000;
        s.forecast->capacityETASeconds = c.eta;
        s.forecast->firstBlockedProjectTitle = c.blockedTitle;
        s.forecast->firstBlockedShortfallBytes = c.shortfall;
        // Checked before the overview is set: a forecast by itself does not bring up the section.
        // The same Scene then gets a default overview, which is enough for it to appear.
        EXPECT_FALSE(s.view().forecast) << c.name << ": no overview";
        s.overview = TrackQueueOverview{};
        const auto f = *s.view().forecast;
        std::vector<MetricTile> tiles = {{"Поместится на этот диск", "2 проекта"},
                                         {"Объём", B(8'000'000)},
                                         {"Понадобится ещё дисков", std::to_string(c.disks), c.diskTone}};
        // An absent time equals neither 5,400 nor 0, so such rows keep three tiles. 5,400 s is 1 h
        // 30 min.
        if (c.eta == 5'400) tiles.push_back({"Диск заполнится через", "≈ 1 ч 30 мин"});
        if (c.eta == 0) tiles.push_back({"Диск заполнится через", "≈ 0 с"});
        EXPECT_EQ(f.tiles, tiles) << c.name;
        if (c.blockedNote) {
            EXPECT_EQ(f.blockedNote, "Первый проект, который не поместится: «Свадьба» — не хватает " + B(2'000'000) + ".");
        } else {
            EXPECT_EQ(f.blockedNote, std::nullopt) << c.name;
        }
        // The note about the next disk depends on the number of disks alone; it is expected also
        // where neither a blocked title nor a shortfall is known, as for eleven disks.
        if (c.diskWord) {
            EXPECT_EQ(f.nextDiskNote, "Подготовьте следующий диск заранее: за границей этого остаётся " + B(9'000'000) +
                                          " — примерно " + *c.diskWord +
                                          " такого же размера. Очередь остановится на границе сама, ничего не потеряется.")
                << c.name;
        } else {
            EXPECT_EQ(f.nextDiskNote, std::nullopt) << c.name;
        }
    }
}

}  // namespace
}  // namespace vandrel
