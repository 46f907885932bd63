// What the screens derive from the queue: status word and colour of a row, the phase of a
// track, its play control, and the video job needing attention with its two messages.
#include <gtest/gtest.h>

#include "AppModelTestSupport.h"
#include "app_model/TrackQueuePhase.h"

namespace vandrel::test {
namespace {

using S = TransferState;
using P = TrackQueuePhase;
using namespace std::chrono_literals;

// A fixed moment passed in as the present, so the ages in these tests are exact and do not depend
// on the clock of the machine.
const SystemTime kNow = fromSecondsSince1970(1'800'000'000.0);

// By default a row has three files chosen and none verified, which means work is left. That holds
// for the verified state as well, so a test that needs a finished job has to pass equal counts.
QueueSnapshot snapshot(std::string id, S state, MediaTrack track = MediaTrack::video, std::int64_t selected = 3,
                       std::int64_t verified = 0) {
    return queueJob(std::move(id), state, track, selected, verified);
}

TEST(TrackQueuePhaseTest, StatusWordAndColourOfEveryState) {
    // Several states share a colour: waiting for the disk, for the network and for a retry are all
    // warnings. The word is what tells them apart, so both are checked for each state.
    const struct {
        S state;
        const char* word;
        ThemeColor color;
    } cases[] = {
        {S::queued, "В очереди", ThemeColor::textSecondary},
        {S::downloading, "Скачивается", ThemeColor::accent},
        {S::pause_requested, "Пауза запрошена — докачиваю текущую часть…", ThemeColor::accent},
        {S::waiting_for_disk, "Ждёт диск", ThemeColor::warning},
        {S::waiting_for_network, "Ожидание сети", ThemeColor::warning},
        {S::paused, "На паузе", ThemeColor::textSecondary},
        {S::verifying, "Проверяется", ThemeColor::accent},
        {S::verified, "На диске", ThemeColor::success},
        {S::retry_backoff, "Повторная попытка", ThemeColor::warning},
        {S::failed_needs_attention, "Нужно разобраться", ThemeColor::danger},
        {S::skipped_for_now, "Отложен", ThemeColor::textSecondary},
        {S::waiting_for_new_disk, "Ждёт свой диск", ThemeColor::warning},
        {S::insufficient_space, "Не хватает места", ThemeColor::danger},
    };
    // Each row is read three times: with the time alone, with a preflight of this very job, and
    // with a preflight of another job.
    for (const auto& c : cases) {
        const auto row = snapshot("j", c.state);
        EXPECT_EQ(queueJobStatusWord(row, kNow), c.word) << rawValue(c.state);
        EXPECT_EQ(queueJobStatusColor(row, kNow), c.color) << rawValue(c.state);
        // The job in the disk preflight reads the same whatever its state.
        const QueueRowContext preflight(kNow, std::string("j"));
        EXPECT_EQ(queueJobStatusWord(row, preflight), "Сверяем с диском") << rawValue(c.state);
        EXPECT_EQ(queueJobStatusColor(row, preflight), ThemeColor::accent) << rawValue(c.state);
        // A preflight changes the row whose id it names; under another id the word falls back to
        // that of the state.
        EXPECT_EQ(queueJobStatusWord(row, QueueRowContext(kNow, std::string("other"))), c.word);
    }
}

TEST(TrackQueuePhaseTest, RecentTransferActivityLastsEightSeconds) {
    // The limit itself is outside the window: 7.9 s still counts as activity, 8 s does not. A byte
    // stamped 2 s after the present has a negative age and counts as recent. A pending
    // verification is enough without a byte time, while a paused row keeps its own word despite a
    // byte 1 s old.
    const struct {
        const char* what;
        S state;
        std::optional<Duration> byteAgo;
        std::int64_t pendingVerifications;
        const char* word;
    } cases[] = {
        {"last byte 7.9 s ago", S::queued, 7900ms, 0, "Скачивается"},
        {"last byte 8 s ago", S::queued, 8s, 0, "В очереди"},
        {"last byte after now", S::queued, -2s, 0, "Скачивается"},
        {"pending verification", S::queued, std::nullopt, 1, "Скачивается"},
        {"no byte", S::queued, std::nullopt, 0, "В очереди"},
        {"paused with a recent byte", S::paused, 1s, 0, "На паузе"},
    };
    for (const auto& c : cases) {
        auto row = snapshot("j", c.state);
        // The age is cast to the tick of SystemTime so that the difference can be stored in the
        // field. Subtracting the negative age puts the byte at two seconds after the present.
        // Cases without an age leave the field as the row was built.
        if (c.byteAgo) row.lastByteAt = kNow - std::chrono::duration_cast<SystemTime::duration>(*c.byteAgo);
        row.pendingVerifications = c.pendingVerifications;
        EXPECT_EQ(queueJobStatusWord(row, kNow), c.word) << c.what;
        // The expected colour follows from the expected word: accent for activity, otherwise the
        // secondary text colour, which queued and paused have in common.
        const bool recent = std::string(c.word) == "Скачивается";
        EXPECT_EQ(queueJobStatusColor(row, kNow), recent ? ThemeColor::accent : ThemeColor::textSecondary) << c.what;
    }
}

TEST(TrackQueuePhaseTest, RemainingWork) {
    // What counts is chosen files not yet verified, not the state alone: a verified job with 3 of
    // 5 still has work, and a queued job with no file chosen has none. Failed and skipped jobs do
    // not count, although their rows have three files left.
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        bool remaining;
    } cases[] = {
        {"no jobs", {}, false},
        {"queued", {snapshot("a", S::queued)}, true},
        {"verified 5 of 5", {snapshot("a", S::verified, MediaTrack::video, 5, 5)}, false},
        {"verified 3 of 5", {snapshot("a", S::verified, MediaTrack::video, 5, 3)}, true},
        {"no file chosen", {snapshot("a", S::queued, MediaTrack::video, 0)}, false},
        {"only failed and skipped", {snapshot("a", S::failed_needs_attention), snapshot("b", S::skipped_for_now)}, false},
        {"only the other track's work", {snapshot("a", S::queued, MediaTrack::photo)}, false},
    };
    // The question is put for the video track throughout, so the queue holding just a photo job
    // must answer false.
    for (const auto& c : cases) EXPECT_EQ(trackHasRemainingWork(c.queue, MediaTrack::video), c.remaining) << c.what;
}

TEST(TrackQueuePhaseTest, PhasePlayControlAndAction) {
    // The variants below copy this authorised set and change one field each, so a differing result
    // can be traced to that field.
    TrackControlInputs plain;
    plain.managerQueueAuthorized = true;
    TrackControlInputs continuous = plain;
    continuous.continuous = true;
    TrackControlInputs active = plain;
    active.transferActive = true;
    // Left at its defaults, so the cases using it rely on a queue being unauthorised until it is
    // told otherwise.
    TrackControlInputs unauthorised;
    TrackControlInputs photoPreflight = plain;
    // Must equal the id of photoJob below: the preflight is tied to a track through the job it
    // names, and this one must not make the video track run.
    photoPreflight.preflightJobID = "photo-job";
    TrackControlInputs ownPreflight = plain;
    // The id given to the first video job in the cases, which turns the same field into a
    // preflight of the video track.
    ownPreflight.preflightJobID = "v";
    TrackControlInputs pausing = plain;
    pausing.pauseCommandInFlight = true;
    TrackControlInputs recovering = plain;
    recovering.queueRecoveryInFlight = true;
    const auto photoJob = snapshot("photo-job", S::queued, MediaTrack::photo);
    // The order of the phases can be read from the mixed queues: a running job outranks a failed
    // one, and a failed one outranks a paused one. With work left and nothing of that kind, the
    // continuous flag decides between paused and ready. A missing authorisation disables starting
    // and resuming, but neither pausing a running track nor looking for a replacement. An active
    // transfer makes even a track without jobs running, yet its control stays disabled.
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        TrackControlInputs inputs;
        P phase;
        bool disabled;
        PlayControlAction action;
    } cases[] = {
        {"empty queue", {}, plain, P::idle, true, PlayControlAction::nothing},
        {"ready", {snapshot("v", S::queued)}, plain, P::ready, false, PlayControlAction::confirmContinuousStart},
        {"ready, not authorised", {snapshot("v", S::queued)}, unauthorised, P::ready, true,
         PlayControlAction::confirmContinuousStart},
        {"continuous with work left", {snapshot("v", S::queued)}, continuous, P::paused, false, PlayControlAction::resume},
        {"retry_backoff runs", {snapshot("v", S::retry_backoff)}, plain, P::running, false, PlayControlAction::pause},
        {"running, not authorised", {snapshot("v", S::downloading)}, unauthorised, P::running, false,
         PlayControlAction::pause},
        {"active transfer of the track", {snapshot("v", S::queued)}, active, P::running, false, PlayControlAction::pause},
        {"pause_requested", {snapshot("v", S::pause_requested)}, plain, P::pausing, true, PlayControlAction::nothing},
        {"paused", {snapshot("v", S::paused)}, plain, P::paused, false, PlayControlAction::resume},
        {"paused, not authorised", {snapshot("v", S::paused)}, unauthorised, P::paused, true, PlayControlAction::resume},
        {"only failed and skipped", {snapshot("v", S::failed_needs_attention), snapshot("w", S::skipped_for_now)}, plain,
         P::needsAttention, false, PlayControlAction::findExactReplacement},
        {"failed, not authorised", {snapshot("v", S::failed_needs_attention)}, unauthorised, P::needsAttention, false,
         PlayControlAction::findExactReplacement},
        {"failed outranks paused", {snapshot("v", S::failed_needs_attention), snapshot("w", S::paused)}, plain,
         P::needsAttention, false, PlayControlAction::findExactReplacement},
        {"running outranks failed", {snapshot("v", S::failed_needs_attention), snapshot("w", S::verifying)}, plain,
         P::running, false, PlayControlAction::pause},
        {"own preflight runs", {snapshot("v", S::queued)}, ownPreflight, P::running, false, PlayControlAction::pause},
        {"photo preflight does not", {photoJob, snapshot("v", S::queued)}, photoPreflight, P::ready, false,
         PlayControlAction::confirmContinuousStart},
        {"verified only", {snapshot("v", S::verified, MediaTrack::video, 2, 2)}, plain, P::idle, true,
         PlayControlAction::nothing},
        {"pause command in flight", {snapshot("v", S::downloading)}, pausing, P::running, true, PlayControlAction::pause},
        {"recovery in flight", {snapshot("v", S::failed_needs_attention)}, recovering, P::needsAttention, true,
         PlayControlAction::findExactReplacement},
        {"no jobs of the track", {photoJob}, active, P::running, true, PlayControlAction::pause},
    };
    for (const auto& c : cases) {
        const P phase = trackQueuePhase(c.queue, MediaTrack::video, c.inputs);
        EXPECT_EQ(rawValue(phase), rawValue(c.phase)) << c.what;
        EXPECT_EQ(isPlayControlDisabled(c.queue, MediaTrack::video, c.inputs), c.disabled) << c.what;
        // The action is derived from the phase alone. A ready track without authorisation
        // therefore still answers with the start action, and a caller has to look at the disabled
        // flag before acting on it.
        EXPECT_EQ(playControlAction(phase), c.action) << c.what;
        // Both tracks from one pass agree with one track at a time.
        const auto both = trackControlStates(c.queue, {c.inputs, c.inputs});
        for (MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            // The result is indexed by the numeric value of the track, so the enumerators and the
            // order of the states have to stay in step.
            const auto& one = both[static_cast<std::size_t>(track)];
            EXPECT_EQ(one.phase, trackQueuePhase(c.queue, track, c.inputs)) << c.what;
            EXPECT_EQ(one.playControlDisabled, isPlayControlDisabled(c.queue, track, c.inputs)) << c.what;
        }
    }
}

TEST(TrackQueuePhaseTest, VideoJobNeedingAttentionAndItsMessages) {
    // Builds a failed row for the given track; nullopt stands for a failure that left no text,
    // which is a case of its own below.
    auto failed = [](std::string id, MediaTrack track, std::optional<std::string> error) {
        auto row = snapshot(std::move(id), S::failed_needs_attention, track);
        row.lastError = std::move(error);
        return row;
    };
    // The raw text carries a full path, the smoke check wording and the moov line. The message
    // made from it keeps just the file name, clip.mov, and explains the missing index in plain
    // words.
    const std::string probe = "/Volumes/A/RAW/clip.mov: ffprobe smoke check failed\nmoov atom not found";
    // Both variants open with this and close with the outcome below; they differ only in the
    // instruction between the two.
    const std::string probeOpening = "Файл «clip.mov» скачан полностью, но не открывается: в нём нет индекса видео "
                                     "(moov). Скорее всего, он повреждён уже в Dropbox — запись на камере оборвалась "
                                     "или файл не докопировали с карты. ";
    const std::string outcome =
        "если байты совпадут с Dropbox, файл сохранится как есть, с пометкой, и съёмка пойдёт дальше.";
    // In the mixed queue the failed photo job comes first and is passed over, and v is chosen
    // before w, so queue order decides among video jobs. An error with ffprobe but no smoke check
    // keeps its text, with "conflict" translated, and still counts as a probe failure. The match
    // is case-sensitive: FFPROBE is shown unchanged and does not count.
    const struct {
        const char* what;
        std::vector<QueueSnapshot> queue;
        std::optional<std::string> firstID;
        std::optional<std::string> variant0;
        std::optional<std::string> variant1;
        bool probeFailure;
    } cases[] = {
        {"none failed", {snapshot("v", S::queued)}, std::nullopt, std::nullopt, std::nullopt, false},
        {"a failed photo job does not count", {failed("p", MediaTrack::photo, probe)}, std::nullopt, std::nullopt,
         std::nullopt, false},
        {"failed without an error", {failed("v", MediaTrack::video, std::nullopt)}, "v", std::nullopt, std::nullopt,
         false},
        {"smoke check",
         {failed("p", MediaTrack::photo, "x"), failed("v", MediaTrack::video, probe),
          failed("w", MediaTrack::video, "other")},
         "v", probeOpening + "Откройте «Требует внимания» и нажмите «Повторить» у этой съёмки: " + outcome,
         probeOpening + "Нажмите «Повторить»: " + outcome, true},
        {"ffprobe without the smoke check", {failed("v", MediaTrack::video, "ffprobe exited 1: conflict")}, "v",
         "ffprobe exited 1: конфликт пути", "ffprobe exited 1: конфликт пути", true},
        {"FFPROBE is another word", {failed("v", MediaTrack::video, "FFPROBE")}, "v", "FFPROBE", "FFPROBE", false},
    };
    for (const auto& c : cases) {
        // The pointer is null when no video job has failed, so the id is read only behind that
        // check.
        const QueueSnapshot* first = firstVideoJobNeedingAttention(c.queue);
        EXPECT_EQ(first ? std::optional<std::string>(first->id) : std::nullopt, c.firstID) << c.what;
        // No message does not mean no failure: a job that failed without a text is found above,
        // yet both variants are empty for it. The flag false gives the wording that first sends
        // the user to the attention screen.
        EXPECT_EQ(videoAttentionMessage(c.queue, false), c.variant0) << c.what;
        // With true the message names the retry button directly, without the detour. For errors
        // other than the smoke check the two variants are the same.
        EXPECT_EQ(videoAttentionMessage(c.queue, true), c.variant1) << c.what;
        // Judged from the error of the failed video job: the photo job with the same probe text
        // gives false.
        EXPECT_EQ(videoAttentionIsPlaybackProbeFailure(c.queue), c.probeFailure) << c.what;
    }
}

}  // namespace
}  // namespace vandrel::test
