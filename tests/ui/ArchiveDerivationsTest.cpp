// The archive screen's decisions over plain values: the derived values of a track, its stage
// in precedence order, the stage header, the primary and secondary actions with the disabled
// reasons, the notes per other disk, the disk card, the notice and the catalog banner. Exact
// texts; counts grouped under ru_RU (the test runs with LC_ALL=C).
#include "ui/screens/ArchiveDerivations.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ArchiveTestJobs.h"
#include "ui/design/SymbolGlyphs.h"

namespace vandrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TS = TransferState;

// Fixed clock for the whole test. Whether a project counts as active depends on the age of its
// last byte, so the 7.9 s and 8.0 s cases are exact only while the jobs and Scene::in.now share
// this one value.
constexpr SystemTime kNow = test::kArchiveNow;
using test::kNbsp;
// Thin wrapper that fills in the video track, the one most scenes have selected. A case sets only
// the fields it is about on the returned snapshot; the texts and counts below also lean on what
// the shared helper puts into a job, so a change there can move expectations here.
QueueSnapshot job(std::string id, TS state, MediaTrack track = MediaTrack::video) {
    return test::archiveTableJob(std::move(id), state, track);
}

// A queue's tie to one disk. total and notStarted feed the disk notes, where the started count is
// their difference; waiting decides whether the disk's name appears in the list of awaited disks,
// so the default 0 keeps it out.
QueueVolumeBinding binding(std::string uuid, std::string name, std::int64_t total, std::int64_t notStarted,
                           std::int64_t waiting = 0) {
    QueueVolumeBinding b;
    b.mediaTrack = MediaTrack::video;
    b.volumeUUID = std::move(uuid);
    // The path is built from the display name, and the note ids expected further down contain it:
    // "Бета" gives /media/Бета/Архив. The name is read again on the next line, which is why it is
    // not moved as the UUID is.
    b.rootPath = "/media/" + name + "/Архив";
    b.volumeDisplayName = name;
    b.totalJobs = total;
    b.notStartedJobs = notStarted;
    b.waitingJobs = waiting;
    return b;
}

// The records behind one set of inputs; by default a connected cloud, a video disk "DISK-A"
// mounted at /media/A/Видео, folders chosen, phase idle, an empty queue.
struct Scene {
    // Scene owns the profile and the overview, and inputs() lends them out as pointers. An empty
    // optional becomes a null pointer, which is how a case says "no profile" or "no overview".
    std::optional<DestinationProfile> profile;
    std::optional<TrackQueueOverview> overview;
    std::vector<QueueSnapshot> queue;
    std::vector<QueueVolumeBinding> bindings;
    // Holds the UUIDs of attached disks. Clearing it unmounts the track's own disk while the
    // profile stays chosen; inserting "V9" attaches another disk.
    std::set<std::string> mounted{"DISK-A"};
    std::vector<ArchiveVolumeSnapshot> volumes;
    // Carries the flags, phase, messages and candidates that a case sets directly. The profile,
    // overview, queue, bindings, mounted set and volumes must be set on the Scene's own members
    // instead, because inputs() overwrites those fields in its copy.
    ArchiveInputs in;

    Scene() {
        DestinationIdentity identity;
        identity.volumeUUID = "DISK-A";
        identity.destinationPath = "/media/A/Видео";
        // The default profile's display name is what the cards and notes below show as
        // «Видеоархив», so those texts depend on makeDefault() for the video track.
        profile = DestinationProfile::makeDefault(MediaTrack::video, identity);
        in.now = kNow;
        in.dropboxConnected = true;
        // With the folders left empty and nothing in the queue, the stage would stop at
        // chooseFolders and the later stages could not be reached, so the baseline has folders
        // chosen.
        in.sourceFoldersEmpty = false;
    }
    // Drops the whole profile. Cases that reset only profile->identity cover the other way of
    // having no disk, where a profile exists but points nowhere.
    void noDisk() { profile.reset(); }
    // Joins the scalar inputs with the records at the time of the call. The result points into
    // this Scene, so it must not outlive it, and a change to the queue or the bindings calls for a
    // new call.
    ArchiveInputs inputs() {
        ArchiveInputs out = in;
        out.profile = profile ? &*profile : nullptr;
        out.overview = overview ? &*overview : nullptr;
        out.queue = queue;
        out.bindings = bindings;
        out.mountedVolumeUUIDs = &mounted;
        out.archiveVolumes = volumes;
        return out;
    }
    // The derived values hold pointers to jobs and bindings, so the inputs behind them are kept in
    // a member and not in a local that would be gone on return. Each call replaces that member, so
    // finish with one result before asking the same scene for another.
    ArchiveDerived derived() {
        inputs_ = inputs();
        return deriveArchive(inputs_);
    }
    // derived() has to run first, on its own line: it refreshes inputs_, which the next call then
    // reads. The other accessors below follow the same order.
    ArchiveStage stage() {
        const ArchiveDerived d = derived();
        return archiveStage(inputs_, d);
    }
    // The stage is worked out from the same inputs and derived values that the header gets, so the
    // two cannot disagree about the scene.
    StageHeader header() {
        const ArchiveDerived d = derived();
        return stageHeader(inputs_, d, archiveStage(inputs_, d));
    }
    PrimaryAction primary() {
        const ArchiveDerived d = derived();
        return primaryAction(inputs_, d, archiveStage(inputs_, d));
    }
    // Unlike the primary action, this one takes no inputs: what it needs about the new shoots has
    // to come through the derived values and the stage.
    SecondaryActions secondary() {
        const ArchiveDerived d = derived();
        return secondaryActions(d, archiveStage(inputs_, d));
    }
    // Makes one note per foreign binding, in the order deriveArchive() lists them. A binding to
    // the track's own disk is not in that list, so it yields nothing here.
    std::vector<QueueDiskNote> notes() {
        const ArchiveDerived d = derived();
        std::vector<QueueDiskNote> out;
        for (const QueueVolumeBinding* b : d.foreignBindings) out.push_back(queueDiskNote(inputs_, d, *b));
        return out;
    }
    DiskCard card() {
        const ArchiveDerived d = derived();
        return diskCard(inputs_, d);
    }
    std::optional<ArchiveNotice> notice() {
        const ArchiveDerived d = derived();
        return archiveNotice(inputs_, d);
    }

private:
    // The snapshot behind the latest derived() call; it also keeps alive what the returned
    // pointers may refer to.
    ArchiveInputs inputs_;
};

using SceneSetup = void (*)(Scene&);

// Sets the backlog of shoots found but not yet queued. The file count matters as much as the
// project count: 2 projects with 0 files are treated as no backlog, so the default is a non-zero
// 10.
void candidates(Scene& s, std::int64_t projects, std::int64_t files = 10, std::int64_t bytes = 2'000'000) {
    s.in.candidates = UnqueuedBacklog{projects, files, bytes};
}

// ---- The stage -----------------------------------------------------------------------------

TEST(ArchiveStage, PrecedenceFirstMatchWins) {
    // Each row sets only what is needed to reach its stage, and several also set something that
    // would lead to a later one, so a swapped pair of checks in archiveStage() shows up as a
    // failure.
    const struct {
        const char* name;
        SceneSetup setup;
        ArchiveStage stage;
    } cases[] = {
        {"cloud not connected, whatever the queue", [](Scene& s) {
             // The missing disk, the downloading job and the running inventory would each suggest
             // another answer; the lost connection still wins, because it is checked first.
             s.in.dropboxConnected = false;
             s.noDisk();
             s.queue = {job("1", TS::downloading)};
             s.in.inventoryRunning = true;
         }, ArchiveStage::connectDropbox},
        {"no profile", [](Scene& s) { s.noDisk(); }, ArchiveStage::connectDisk},
        {"profile without identity, a job active", [](Scene& s) {
             // A profile without an identity is the same as no disk. Neither the downloading job
             // nor the running phase lifts the stage past connectDisk.
             s.profile->identity.reset();
             s.queue = {job("1", TS::downloading)};
             s.in.phase = TrackQueuePhase::running;
         }, ArchiveStage::connectDisk},
        {"quick check running", [](Scene& s) { s.in.localArchiveQuickCheckRunning = true; }, ArchiveStage::blocked},
        {"inventory running", [](Scene& s) { s.in.inventoryRunning = true; }, ArchiveStage::blocked},
        {"queue preparing", [](Scene& s) { s.in.queuePreparing = true; }, ArchiveStage::blocked},
        {"full scan", [](Scene& s) { s.in.localArchiveScanRunning = true; }, ArchiveStage::blocked},
        {"queue committing", [](Scene& s) { s.in.queueCommitting = true; }, ArchiveStage::blocked},
        {"no source, nothing active or remaining", [](Scene& s) { s.in.sourceFoldersEmpty = true; },
         ArchiveStage::chooseFolders},
        {"no source but file requests", [](Scene& s) {
             // File requests are a source in their own right, so an empty folder list no longer
             // asks for folders and the idle scene falls through to needsCheck.
             s.in.sourceFoldersEmpty = true;
             s.in.includeFileRequests = true;
         }, ArchiveStage::needsCheck},
        {"no source, a project remains", [](Scene& s) {
             // The queued project is work left to do, so the empty folder list is passed over and
             // the phase decides.
             s.in.sourceFoldersEmpty = true;
             s.queue = {job("1", TS::queued)};
             s.in.phase = TrackQueuePhase::ready;
         }, ArchiveStage::ready},
        {"every remaining waits for a new disk", [](Scene& s) {
             // The second job is verified with 4 files and so is finished. It drops out of the
             // remaining projects, and what is left consists only of jobs that wait for a new
             // disk; that blocks the stage although the phase says ready.
             s.queue = {job("1", TS::waiting_for_new_disk), job("2", TS::verified)};
             s.queue[1].verifiedFiles = 4;
             s.in.phase = TrackQueuePhase::ready;
         }, ArchiveStage::blocked},
        {"waiting for a new disk but one active", [](Scene& s) {
             // One downloading job is enough to lift the block: copying can go on while the other
             // project waits, so the phase is used again.
             s.queue = {job("1", TS::waiting_for_new_disk), job("2", TS::downloading)};
             s.in.phase = TrackQueuePhase::running;
         }, ArchiveStage::running},
        {"phase ready", [](Scene& s) { s.in.phase = TrackQueuePhase::ready; }, ArchiveStage::ready},
        {"phase running", [](Scene& s) { s.in.phase = TrackQueuePhase::running; }, ArchiveStage::running},
        {"phase pausing", [](Scene& s) { s.in.phase = TrackQueuePhase::pausing; }, ArchiveStage::pausing},
        {"phase paused", [](Scene& s) { s.in.phase = TrackQueuePhase::paused; }, ArchiveStage::paused},
        {"phase needsAttention", [](Scene& s) { s.in.phase = TrackQueuePhase::needsAttention; },
         ArchiveStage::needsAttention},
        {"idle, candidates, nothing remaining", [](Scene& s) { candidates(s, 3); }, ArchiveStage::newShoots},
        {"idle, candidates, projects remain, no plan", [](Scene& s) {
             // New shoots get their own stage only when the queue has nothing left. Here one
             // project remains, so the idle scene is judged by its plan, and without a plan it
             // needs a check.
             candidates(s, 3);
             s.queue = {job("1", TS::queued)};
         }, ArchiveStage::needsCheck},
        {"idle, candidates, projects remain, a plan", [](Scene& s) {
             // Same scene with a plan present: the answer moves from needsCheck to recheck, and
             // the candidates still do not produce newShoots.
             candidates(s, 3);
             s.queue = {job("1", TS::queued)};
             s.in.hasQueuePreparation = true;
         }, ArchiveStage::recheck},
        {"idle, candidates of 2 projects and 0 files are none", [](Scene& s) { candidates(s, 2, 0); },
         ArchiveStage::needsCheck},
        {"idle, no plan", [](Scene&) {}, ArchiveStage::needsCheck},
        {"idle, a plan", [](Scene& s) { s.in.hasQueuePreparation = true; }, ArchiveStage::recheck},
    };
    // A fresh Scene per row keeps one setup from leaking into the next. The case name is printed
    // on failure since the rows share one assertion line.
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        EXPECT_EQ(rawValue(s.stage()), rawValue(c.stage)) << c.name;
    }
}

// The table covers the choice of the active project alone. The mixed scene after it checks the
// remaining projects, the attention count, the awaited disk names and the foreign bindings
// together, as they are all drawn from the same queue and bindings.
TEST(ArchiveStage, DerivedValues) {
    // activeProject: a queued job's last byte 7.9 s ago is active, 8.0 s is not; a
    // downloading job later in the list wins over a recent queued one; pending verifications
    // and a byte in the future count; other tracks never do.
    const struct {
        const char* name;
        std::vector<QueueSnapshot> queue;
        const char* active;  // id, or "" for none
    } cases[] = {
        {"7.9 s", [] {
             auto j = job("q", TS::queued);
             // The age is 7900 ms, just under the 8000 ms limit, so a job that is merely queued
             // still counts as active.
             j.lastByteAt = kNow - milliseconds(7900);
             return std::vector{j};
         }(), "q"},
        {"8.0 s", [] {
             auto j = job("q", TS::queued);
             // The age equals the limit exactly and the job is no longer active, so the comparison
             // has to be strictly less than 8 s.
             j.lastByteAt = kNow - milliseconds(8000);
             return std::vector{j};
         }(), ""},
        {"future byte", [] {
             auto j = job("q", TS::queued);
             // The age comes out as minus 30 s, which is below the limit. A clock that steps back
             // therefore does not make a project look idle.
             j.lastByteAt = kNow + seconds(30);
             return std::vector{j};
         }(), "q"},
        {"pending verifications", [] {
             auto j = job("q", TS::queued);
             // There is no recent byte here; files still to be verified are enough on their own to
             // keep a queued job active.
             j.pendingVerifications = 1;
             return std::vector{j};
         }(), "q"},
        {"downloading later wins", [] {
             auto q = job("q", TS::queued);
             // The queued job has an age of 0 s and comes first in the list, yet "d" is chosen.
             // Jobs active by state must be looked for before recent bytes are considered; a
             // single pass in list order would return "q".
             q.lastByteAt = kNow;
             return std::vector{q, job("d", TS::downloading)};
         }(), "d"},
        {"verifying", std::vector{job("a", TS::queued), job("v", TS::verifying)}, "v"},
        {"pause requested", std::vector{job("p", TS::pause_requested)}, "p"},
        {"other track", std::vector{job("ph", TS::downloading, MediaTrack::photo)}, ""},
        {"paused is not active", std::vector{job("x", TS::paused)}, ""},
    };
    for (const auto& c : cases) {
        Scene s;
        s.queue = c.queue;
        const ArchiveDerived d = s.derived();
        // activeProject is null when nothing is active, so it is mapped to an empty id before
        // comparing and never dereferenced in that case.
        EXPECT_EQ(d.activeProject ? d.activeProject->id : "", c.active) << c.name;
    }

    Scene s;
    // A verified job with nothing selected cannot prove completion, so it stays among the
    // remaining projects even though 0 of 0 files are done.
    auto zero = job("zero", TS::verified);
    zero.selectedFiles = 0;
    auto done = job("done", TS::verified);
    // All files are verified, so this job leaves the remaining list; the next one, with 3, has the
    // same state but stays. The verified state alone is not enough.
    done.verifiedFiles = 4;
    auto partial = job("partial", TS::verified);
    partial.verifiedFiles = 3;
    // Eight jobs go in and seven are video, hence the trackQueue size of 7. The photo job is there
    // to show that the attention count looks beyond the selected track.
    s.queue = {zero, done, partial, job("skip", TS::skipped_for_now), job("photo", TS::insufficient_space, MediaTrack::photo),
               job("f", TS::failed_needs_attention), job("w", TS::waiting_for_disk), job("n", TS::waiting_for_new_disk)};
    // V2 and V3 share the name "Бета" and are listed ahead of "Альфа". The expected "Альфа, Бета"
    // therefore requires both sorting and removal of duplicates. "Свой" has no waiting jobs and is
    // left out.
    s.bindings = {binding("V2", "Бета", 1, 0, 1), binding("V1", "Альфа", 1, 0, 2), binding("V3", "Бета", 1, 0, 1),
                  binding("DISK-A", "Свой", 1, 0, 0)};
    const ArchiveDerived d = s.derived();
    std::vector<std::string> remaining;
    // Ids are collected in list order, so the comparison checks the order of the remaining
    // projects as well as their membership: "done", "skip" and "photo" vanish and the rest keep
    // their places.
    for (const auto* j : d.remainingProjects) remaining.push_back(j->id);
    EXPECT_EQ(remaining, (std::vector<std::string>{"zero", "partial", "f", "w", "n"}));
    EXPECT_EQ(d.trackQueue.size(), 7u);
    EXPECT_EQ(d.attentionCount, 4);  // the photo job counts while video is selected
    EXPECT_EQ(d.waitingDiskNames, "Альфа, Бета");
    ASSERT_EQ(d.foreignBindings.size(), 3u);  // the current disk's binding is not foreign
    // Foreign bindings keep the order of the input, without the sorting applied to the names: V2
    // was listed first and stays first.
    EXPECT_EQ(d.foreignBindings[0]->volumeUUID, "V2");
    EXPECT_TRUE(d.selectedDiskMounted);
    // "zero", "partial" and "f" remain and are not waiting for a disk, so one waiting job in the
    // list must not set this flag.
    EXPECT_FALSE(d.allRemainingWaitForDisk);

    // The mounted set still contains DISK-A, but with no identity there is nothing to match it
    // against. The binding on that very disk becomes foreign, and the selected disk counts as not
    // mounted.
    Scene none;
    none.noDisk();
    none.bindings = {binding("DISK-A", "Свой", 1, 0)};
    EXPECT_EQ(none.derived().foreignBindings.size(), 1u);  // without an identity every binding
    EXPECT_FALSE(none.derived().selectedDiskMounted);
}

// The word form follows the last two digits first: 11 to 14 take the plural "проектов". Otherwise
// the last digit decides. So 21 ends in 1 and gives "21 проект", while 111 ends in 11 and gives
// "111 проектов".
TEST(ArchiveStage, RussianPlurals) {
    const struct {
        std::int64_t n;
        const char* projects;
        const char* shoots;
    } cases[] = {
        {0, "0 проектов", "0 съёмок"},     {1, "1 проект", "1 съёмка"},     {2, "2 проекта", "2 съёмки"},
        {3, "3 проекта", "3 съёмки"},      {5, "5 проектов", "5 съёмок"},   {11, "11 проектов", "11 съёмок"},
        {12, "12 проектов", "12 съёмок"},  {14, "14 проектов", "14 съёмок"}, {21, "21 проект", "21 съёмка"},
        {22, "22 проекта", "22 съёмки"},   {111, "111 проектов", "111 съёмок"},
    };
    for (const auto& c : cases) {
        Scene ready;  // "Осталось N проектов · …"
        ready.in.phase = TrackQueuePhase::ready;
        // The count in the header comes from real queue entries, so n jobs with distinct ids are
        // built. No overview is set, which is why the size part reads "Ноль КБ" in each row.
        for (std::int64_t i = 0; i < c.n; ++i) ready.queue.push_back(job(std::to_string(i), TS::queued));
        EXPECT_EQ(ready.header().description,
                  std::string("Осталось ") + c.projects + " · Ноль КБ. Запуск потребует отдельного подтверждения.")
            << c.n;
        // Zero is checked only through the ready header, since the title about new shoots is meant
        // for a backlog with something in it.
        if (c.n == 0) continue;
        Scene shoots;
        candidates(shoots, c.n);
        EXPECT_EQ(shoots.header().title, std::string("Есть новые съёмки: ") + c.shoots) << c.n;
    }
    Scene grouped;
    // Groups are split by a no-break space: 12345 becomes 12 and 345, and 1234567 becomes 1, 234
    // and 567. Sizes use decimal units, so 5000000000 bytes read as "5 ГБ". The expected strings
    // are joined from pieces to place that space exactly.
    candidates(grouped, 12'345, 1'234'567, 5'000'000'000);
    EXPECT_EQ(grouped.header().title, "Есть новые съёмки: 12" + std::string(kNbsp) + "345 съёмок");
    EXPECT_EQ(grouped.header().description, "Их ещё нет ни на одном диске: 1" + std::string(kNbsp) + "234" +
                                                std::string(kNbsp) +
                                                "567 файлов · 5 ГБ. Нажмите «Поставить в очередь», потом «Начать "
                                                "архивирование».");
}

// ---- The stage header --------------------------------------------------------------------

TEST(ArchiveStageHeader, FourValues) {
    // The header is not a plain lookup by stage: it also looks at the active project, the queue
    // and the messages. The rows therefore include scenes with the same stage but different texts.
    const struct {
        const char* name;
        SceneSetup setup;
        StageHeader header;
    } cases[] = {
        {"cloud not connected", [](Scene& s) {
             // The downloading job would give "Идёт копирование", but the missing connection is
             // reported ahead of it.
             s.in.dropboxConnected = false;
             s.queue = {job("1", TS::downloading)};
         },
         {"Шаг 2 · Подключите Dropbox",
          "Программа читает съёмки из вашего Dropbox и копирует их на архивные диски. Вход проходит в браузере, доступ "
          "только на чтение: изменить или удалить что-либо в Dropbox она не может.",
          "shippingbox.fill", "warning"}},
        {"active project before the disk", [](Scene& s) {
             // The stage here is connectDisk, yet the header says that copying is going on: an
             // active project is looked at before the disk step, though after the Dropbox
             // connection.
             s.noDisk();
             s.queue = {job("1", TS::downloading)};
         },
         {"Идёт копирование", "Можно закрыть окно: прогресс сохраняется, безопасная остановка — в любой момент.",
          "arrow.down.circle.fill", "accent"}},
        {"no disk", [](Scene& s) { s.noDisk(); },
         {"Шаг 3 · Подключите архивный диск",
          "Выберите прежний диск, новый пустой или замену умершего. Мастер проведёт по шагам.",
          "externaldrive.badge.plus", "warning"}},
        {"a quick check runs", [](Scene& s) {
             // The title for a running check is fixed, and the description is taken from
             // activityTitle, so the text set on the next line reappears unchanged.
             s.in.localArchiveQuickCheckRunning = true;
             s.in.activityTitle = "Быстрая проверка диска";
         },
         {"Идёт проверка", "Быстрая проверка диска", "hourglass", "accent"}},
        {"choose folders", [](Scene& s) { s.in.sourceFoldersEmpty = true; },
         {"Шаг 4 · Выберите папки Dropbox",
          "Диск подключён и просканирован, но не выбрано, что с Dropbox на него копировать. Отметьте папки — на этой "
          "машине это делается один раз, и проверка станет возможна.",
          "folder.badge.questionmark", "warning"}},
        {"every remaining waits, no binding waits", [](Scene& s) {
             // The names come from bindings with waiting jobs, not from the queue. With no such
             // binding the list is empty and the guillemets enclose nothing, while the count of 2
             // projects still comes from the queue.
             s.queue = {job("1", TS::waiting_for_new_disk), job("2", TS::waiting_for_new_disk)};
         },
         {"Ждём диск «»",
          "2 проекта начаты на этом диске. Как только он появится, копирование продолжится без вашего участия.",
          "externaldrive.badge.exclamationmark", "warning"}},
        {"ready without overview", [](Scene& s) {
             // A missing overview is read as 0 remaining bytes and must not be dereferenced; the
             // header shows "Ноль КБ".
             s.in.phase = TrackQueuePhase::ready;
             s.queue = {job("1", TS::queued)};
         },
         {"Готово к архивированию", "Осталось 1 проект · Ноль КБ. Запуск потребует отдельного подтверждения.",
          "checkmark.circle.fill", "success"}},
        {"ready with overview", [](Scene& s) {
             s.in.phase = TrackQueuePhase::ready;
             s.queue = {job("1", TS::queued), job("2", TS::queued)};
             // The optional starts empty, so it has to be created before a field can be set.
             // 12345678 bytes then become "12,3 МБ": decimal megabytes, one digit after a comma.
             s.overview.emplace();
             s.overview->remainingBytes = 12'345'678;
         },
         {"Готово к архивированию", "Осталось 2 проекта · 12,3 МБ. Запуск потребует отдельного подтверждения.",
          "checkmark.circle.fill", "success"}},
        {"running without an active project", [](Scene& s) {
             // Phase running with no active job: the title still speaks of copying, but the
             // description tells about the backlog instead of the safe stop. 1500 bytes are 1.5 KB
             // and round up to "2 КБ".
             s.in.phase = TrackQueuePhase::running;
             candidates(s, 2, 5, 1500);
         },
         {"Идёт копирование",
          "Их ещё нет ни на одном диске: 5 файлов · 2 КБ. Нажмите «Поставить в очередь» — они встанут в очередь "
          "после текущих.",
          "checkmark.circle.fill", "success"}},
        {"pausing without a preflight", [](Scene& s) { s.in.phase = TrackQueuePhase::pausing; },
         {"Останавливаем после текущего файла",
          "Дочитываем текущий файл, затем очередь встанет. «Продолжить» появится сразу после этого.", "hourglass",
          "warning"}},
        {"pausing with a preflight's file", [](Scene& s) {
             // The file name is added to the sentence when a preflight exists and names its
             // current file; the row above, without a preflight, gets the same sentence with no
             // name.
             s.in.phase = TrackQueuePhase::pausing;
             s.in.hasProjectPreflight = true;
             s.in.preflightCurrentFile = "A001.mov";
         },
         {"Останавливаем после текущего файла",
          "Дочитываем текущий файл «A001.mov», затем очередь встанет. «Продолжить» появится сразу после этого.",
          "hourglass", "warning"}},
        {"paused", [](Scene& s) { s.in.phase = TrackQueuePhase::paused; },
         {"На паузе", "Контрольная точка сохранена. Нажмите «Продолжить», когда будете готовы.", "pause.circle.fill",
          "warning"}},
        {"needs attention, video, the model's message", [](Scene& s) {
             // A specific message replaces the general advice to open the attention list; the
             // title, symbol and tone stay the same.
             s.in.phase = TrackQueuePhase::needsAttention;
             s.in.videoAttentionMessage = "Файл A001.mov изменился в Dropbox.";
         },
         {"Нужно разобраться", "Файл A001.mov изменился в Dropbox.", "exclamationmark.triangle.fill", "danger"}},
        {"needs attention, photo ignores the video message", [](Scene& s) {
             // The profile's track is switched along with the selected one so that the two agree.
             // The video message is left set on purpose: it must not show up on the photo track,
             // which falls back to the general text.
             s.in.track = MediaTrack::photo;
             s.profile->mediaTrack = MediaTrack::photo;
             s.in.phase = TrackQueuePhase::needsAttention;
             s.in.videoAttentionMessage = "Файл A001.mov изменился в Dropbox.";
         },
         {"Нужно разобраться", "Один из проектов остановлен. Откройте «Требует внимания».",
          "exclamationmark.triangle.fill", "danger"}},
        {"everything archived", [](Scene& s) {
             // The skipped job is not remaining but keeps the queue from being empty. That is what
             // separates "Всё заархивировано" from the next row, where an empty queue in the same
             // idle phase leads to the request for a check.
             s.queue = {job("1", TS::skipped_for_now)};
         },
         {"Всё заархивировано",
          "Всё из очереди лежит на дисках. Что нового в Dropbox — покажет «Свериться с Dropbox».",
          "checkmark.circle.fill", "success"}},
        {"needs a check", [](Scene&) {},
         {"Диск подключён — нужна проверка",
          "Сверка прочитает Dropbox, сравнит с дисками и покажет, чего ещё нет ни на одном. Ничего не пишется.",
          "checkmark.circle.fill", "success"}},
        {"nothing to write", [](Scene& s) { s.in.hasQueuePreparation = true; },
         {"Писать нечего", "Всё, что есть в Dropbox, уже лежит на дисках. Новых съёмок пока нет.",
          "checkmark.circle.fill", "success"}},
        {"new shoots, negative bytes as 0", [](Scene& s) { candidates(s, 1, 1, -5); },
         {"Есть новые съёмки: 1 съёмка",
          "Их ещё нет ни на одном диске: 1 файлов · Ноль КБ. Нажмите «Поставить в очередь», потом «Начать "
          "архивирование».",
          "checkmark.circle.fill", "success"}},
    };
    // Expectations are compared field by field, so a failure names the part of the header that
    // differs.
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        const StageHeader h = s.header();
        EXPECT_EQ(h.title, c.header.title) << c.name;
        EXPECT_EQ(h.description, c.header.description) << c.name;
        EXPECT_EQ(h.symbol, c.header.symbol) << c.name;
        EXPECT_EQ(h.tone, c.header.tone) << c.name;
        // A symbol name is only a string, and a typo would pass the comparison if it were made on
        // both sides. Looking up its glyph proves that the screen has something to draw.
        EXPECT_TRUE(symbolGlyphPath(h.symbol)) << c.name;
    }
    Scene titled;  // the waiting disk names fill the guillemets
    titled.queue = {job("1", TS::waiting_for_new_disk)};
    titled.bindings = {binding("V2", "Бета", 1, 0, 1), binding("V1", "Альфа", 1, 0, 1)};
    EXPECT_EQ(titled.header().title, "Ждём диск «Альфа, Бета»");
}

// ---- Actions --------------------------------------------------------------------------------

constexpr const char* kCheckHelp =
    "Прочитает список файлов в Dropbox (на этом компьютере это ~10 минут) и сверит его с диском по имени и размеру. "
    "Покажет, чего ещё нет ни на одном диске. На диск ничего не записывается, из Dropbox ничего не скачивается.";

// One row per stage. The command matters as much as the title: needsCheck and recheck differ in
// wording but both run check, and the two passive stages, pausing and blocked, map to nothing.
TEST(ArchivePrimaryAction, TitleHelpCommandByStage) {
    const struct {
        const char* name;
        SceneSetup setup;
        ArchiveStage stage;
        const char* title;
        const char* help;
        ArchiveCommand command;
    } cases[] = {
        {"connectDropbox", [](Scene& s) { s.in.dropboxConnected = false; }, ArchiveStage::connectDropbox,
         "Подключить Dropbox…", "", ArchiveCommand::openDropboxCard},
        {"connectDisk", [](Scene& s) { s.noDisk(); }, ArchiveStage::connectDisk, "Подключить диск", "",
         ArchiveCommand::openDriveWizard},
        {"chooseFolders", [](Scene& s) { s.in.sourceFoldersEmpty = true; }, ArchiveStage::chooseFolders,
         "Выбрать папки Dropbox…", "", ArchiveCommand::openDropboxCard},
        {"needsCheck", [](Scene&) {}, ArchiveStage::needsCheck, "Свериться с Dropbox · ~10 мин", kCheckHelp,
         ArchiveCommand::check},
        {"newShoots", [](Scene& s) { candidates(s, 2); }, ArchiveStage::newShoots, "Поставить в очередь",
         "Поставит найденные съёмки в очередь на скачивание. Само скачивание начнётся только после «Начать "
         "архивирование».",
         ArchiveCommand::confirmQueueCommit},
        {"ready", [](Scene& s) {
             s.in.phase = TrackQueuePhase::ready;
             // Without this permission the start button would carry a disabled reason, and the
             // check at the end of the loop expects none for a ready scene.
             s.in.managerQueueAuthorized = true;
         }, ArchiveStage::ready, "Начать архивирование",
         "Начнёт копировать файлы из Dropbox на диск по очереди, с проверкой каждого файла после записи.",
         ArchiveCommand::confirmStart},
        {"running", [](Scene& s) { s.in.phase = TrackQueuePhase::running; }, ArchiveStage::running, "Приостановить", "",
         ArchiveCommand::pause},
        {"pausing", [](Scene& s) { s.in.phase = TrackQueuePhase::pausing; }, ArchiveStage::pausing, "Останавливаем…", "",
         ArchiveCommand::nothing},
        {"paused", [](Scene& s) { s.in.phase = TrackQueuePhase::paused; }, ArchiveStage::paused, "Продолжить", "",
         ArchiveCommand::resume},
        {"needsAttention", [](Scene& s) { s.in.phase = TrackQueuePhase::needsAttention; }, ArchiveStage::needsAttention,
         "Разобраться", "", ArchiveCommand::findReplacement},
        {"recheck", [](Scene& s) { s.in.hasQueuePreparation = true; }, ArchiveStage::recheck,
         "Свериться с Dropbox заново",
         "Заново прочитает список файлов в Dropbox и пересчитает, чего ещё нет на дисках. На диск ничего не пишется.",
         ArchiveCommand::check},
        {"blocked", [](Scene& s) { s.in.inventoryRunning = true; }, ArchiveStage::blocked, "Идёт проверка…", "",
         ArchiveCommand::nothing},
    };
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        // ASSERT and not EXPECT: if the scene lands in another stage, comparing the button texts
        // would only add noise. It leaves the whole test, so the rows after it are not run.
        ASSERT_EQ(rawValue(s.stage()), rawValue(c.stage)) << c.name;
        const PrimaryAction a = s.primary();
        EXPECT_EQ(a.title, c.title) << c.name;
        EXPECT_EQ(a.help, c.help) << c.name;
        EXPECT_EQ(rawValue(a.command), rawValue(c.command)) << c.name;
        // The blocked stage is exempt because its button does carry a reason; the next test covers
        // that text.
        if (c.stage != ArchiveStage::blocked) {
            EXPECT_EQ(a.disabledReason, std::nullopt) << c.name;
        }
    }
}

// Several rows break more than one condition at once, to fix which reason is told. For ready the
// order is permission, then the mounted disk, then a command in flight.
TEST(ArchivePrimaryAction, DisabledReasons) {
    const struct {
        const char* name;
        SceneSetup setup;
        std::optional<std::string> reason;
    } cases[] = {
        {"waiting for two disks, no check", [](Scene& s) {
             s.queue = {job("1", TS::waiting_for_new_disk)};
             // Both disks have a waiting job, so both are named, in sorted order rather than in
             // the order given here.
             s.bindings = {binding("V2", "Бета", 1, 0, 1), binding("V1", "Альфа", 1, 1, 1)};
         },
         "Все проекты очереди ждут диск «Альфа, Бета». Подключите его — копирование продолжится само; не начатые "
         "можно перенести сюда."},
        {"waiting while a check runs", [](Scene& s) {
             s.queue = {job("1", TS::waiting_for_new_disk)};
             // A running check takes over from the wait for a disk: the user is told to let the
             // operation finish, and the disk names are not mentioned.
             s.in.inventoryRunning = true;
         }, "Дождитесь завершения текущей операции."},
        {"ready, not authorised and unmounted", [](Scene& s) {
             s.in.phase = TrackQueuePhase::ready;
             // Both permission and disk are missing. Only the permission is reported, as it is the
             // earlier step: a plan has to be applied before the disk matters.
             s.mounted.clear();
         }, "Запуск ещё не разрешён: сначала примените план очереди."},
        {"ready, authorised, unmounted", [](Scene& s) {
             s.in.phase = TrackQueuePhase::ready;
             s.in.managerQueueAuthorized = true;
             s.mounted.clear();
             // The command in flight is set as well and does not show, because the unmounted disk
             // is checked first.
             s.in.transferCommandInFlight = true;
         }, "Диск назначения сейчас не подключён."},
        {"paused, unmounted", [](Scene& s) {
             s.in.phase = TrackQueuePhase::paused;
             // Resuming needs the disk but not the queue permission: that flag is left unset here,
             // and the reason given is still the disk.
             s.mounted.clear();
         }, "Диск назначения сейчас не подключён."},
        {"ready, command in flight", [](Scene& s) {
             s.in.phase = TrackQueuePhase::ready;
             s.in.managerQueueAuthorized = true;
             // With permission given and the disk mounted, this is the last condition left, and it
             // keeps a second start from being sent while the first is under way.
             s.in.transferCommandInFlight = true;
         }, "Команда уже выполняется."},
        {"running, command in flight", [](Scene& s) {
             s.in.phase = TrackQueuePhase::running;
             // Pausing stays available while another command is in flight; the in-flight check
             // applies to starting.
             s.in.transferCommandInFlight = true;
         }, std::nullopt},
        {"paused, mounted, command in flight", [](Scene& s) {
             s.in.phase = TrackQueuePhase::paused;
             // Resume is not held back by a command in flight either, so of the two conditions
             // only the mounted disk can disable it.
             s.in.transferCommandInFlight = true;
         }, std::nullopt},
        {"pausing stays enabled", [](Scene& s) { s.in.phase = TrackQueuePhase::pausing; }, std::nullopt},
        {"running, unmounted", [](Scene& s) {
             s.in.phase = TrackQueuePhase::running;
             // Losing the disk must not take away the pause button, so the mount check is not
             // applied to a running queue.
             s.mounted.clear();
         }, std::nullopt},
    };
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        EXPECT_EQ(s.primary().disabledReason, c.reason) << c.name;
    }
}

TEST(ArchiveSecondaryActions, ShownByStage) {
    // One help text serves each row that shows the queue button, because they all use 1 file and
    // 1500 bytes, shown as 2 КБ. A new row with other numbers needs its own text.
    const std::string queueHelp =
        "Поставит в очередь съёмки, которых ещё нет в очереди: 1 файлов, 2 КБ. Скачивание начнётся только после "
        "«Начать архивирование» или «Продолжить».";
    const struct {
        const char* name;
        SceneSetup setup;
        std::optional<std::string> queueTitle;
        bool checkAgain;
    } cases[] = {
        {"needsCheck: neither", [](Scene&) {}, std::nullopt, false},
        {"recheck: check again", [](Scene& s) { s.in.hasQueuePreparation = true; }, std::nullopt, true},
        {"newShoots: no queue button", [](Scene& s) { candidates(s, 1, 1, 1500); }, std::nullopt, true},
        {"ready with candidates of 1 and 1 file", [](Scene& s) {
             // The ready stage offers both extras: the primary button starts copying, so adding
             // the new shoot to the queue needs a button of its own. In newShoots that is already
             // the primary action, and the queue button is left out.
             s.in.phase = TrackQueuePhase::ready;
             s.queue = {job("1", TS::queued)};
             candidates(s, 1, 1, 1500);
         }, "Поставить в очередь · 1 съёмка", true},
        {"running with candidates", [](Scene& s) {
             s.in.phase = TrackQueuePhase::running;
             candidates(s, 3, 1, 1500);
         }, "Поставить в очередь · 3 съёмки", true},
        {"blocked by a check: none", [](Scene& s) {
             // A check in progress hides both buttons, even with a backlog of 3 projects, since
             // the backlog may be about to change.
             s.in.queuePreparing = true;
             candidates(s, 3, 1, 1500);
         }, std::nullopt, false},
        {"blocked waiting for a disk: queue only", [](Scene& s) {
             // This is the same blocked stage as in the row above, but the cause is a wait for a
             // disk. Queueing is still offered, so the stage alone is not enough to decide and the
             // derived values are needed too.
             s.queue = {job("1", TS::waiting_for_new_disk)};
             candidates(s, 3, 1, 1500);
         }, "Поставить в очередь · 3 съёмки", false},
        {"connectDisk", [](Scene& s) {
             // A backlog can be queued before any disk is chosen, while another check is not
             // offered at this step.
             s.noDisk();
             candidates(s, 3, 1, 1500);
         }, "Поставить в очередь · 3 съёмки", false},
        {"connectDropbox", [](Scene& s) { s.in.dropboxConnected = false; }, std::nullopt, false},
        {"chooseFolders", [](Scene& s) { s.in.sourceFoldersEmpty = true; }, std::nullopt, false},
        {"paused", [](Scene& s) { s.in.phase = TrackQueuePhase::paused; }, std::nullopt, true},
    };
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        const SecondaryActions a = s.secondary();
        EXPECT_EQ(a.queueTitle, c.queueTitle) << c.name;
        // The help is compared only when the button exists; without a title the text is never
        // shown and is left open.
        if (a.queueTitle) {
            EXPECT_EQ(a.queueHelp, queueHelp) << c.name;
        }
        EXPECT_EQ(a.checkAgain, c.checkAgain) << c.name;
        // The check's help has to be empty when its button is hidden, which is stricter than the
        // rule for the queue button above.
        EXPECT_EQ(a.checkHelp, c.checkAgain ? kCheckHelp : "") << c.name;
    }
}

// Zero gives no title at all, so the button disappears instead of showing 0. The number is written
// plainly, without the digit grouping used in the headers.
TEST(ArchiveAttentionButton, CountOrNone) {
    EXPECT_EQ(attentionButtonTitle(0), std::nullopt);
    EXPECT_EQ(attentionButtonTitle(1), "Требует внимания · 1");
    EXPECT_EQ(attentionButtonTitle(12'345), "Требует внимания · 12345");
}

// ---- Queue-disk notes ------------------------------------------------------------------------

TEST(ArchiveQueueDiskNote, Variants) {
    const struct {
        const char* name;
        // The started count is total minus not started: 5 and 2 give 3, 2000 and 1234 give 766.
        // When the result is not positive, as with 1 and 1 or 2 and 5, the sentence about started
        // projects is left out.
        QueueVolumeBinding binding;
        // Attached or not changes three things: the tone (info or warning), the title ("пойдёт на"
        // or "ждёт") and the word in brackets. The counts and the sentences about them do not
        // depend on it.
        bool mounted;
        // Without a profile there is no disk to move projects to, so the button is missing even
        // with 5 projects not started, and the current disk's name is empty in the text.
        bool profile;
        // The first value is the note's id, joined from track, volume UUID and root path, so
        // bindings that differ in any of the three have separate ids.
        QueueDiskNote note;
    } cases[] = {
        {"5 of which 2 not started, unmounted", binding("V9", "Бета", 5, 2), false, true,
         {"video|V9|/media/Бета/Архив", BannerTone::warning, "Очередь ждёт диск «Бета»",
          "5 проектов очереди привязаны к диску «Бета» (не подключён). 3 проекта уже начаты на нём и продолжатся, "
          "когда он появится — съёмка не делится между дисками. Не начатых: 2 — их можно перенести на текущий диск "
          "«Видеоархив».",
          "Перенести не начатые сюда · 2"}},
        {"1 not started", binding("V9", "Бета", 1, 1), false, true,
         {"video|V9|/media/Бета/Архив", BannerTone::warning, "Очередь ждёт диск «Бета»",
          "1 проект очереди привязаны к диску «Бета» (не подключён). Не начатых: 1 — их можно перенести на текущий "
          "диск «Видеоархив».",
          "Перенести не начатые сюда · 1"}},
        {"21 started, attached", binding("V9", "Бета", 21, 0), true, true,
         {"video|V9|/media/Бета/Архив", BannerTone::info, "Очередь пойдёт на диск «Бета»",
          "21 проект очереди привязаны к диску «Бета» (подключён). 21 проект уже начат на нём и продолжатся, когда "
          "он появится — съёмка не делится между дисками. ",
          std::nullopt}},
        {"no profile", binding("V9", "Бета", 2, 5), false, false,
         {"video|V9|/media/Бета/Архив", BannerTone::warning, "Очередь ждёт диск «Бета»",
          "2 проекта очереди привязаны к диску «Бета» (не подключён). Не начатых: 5 — их можно перенести на текущий "
          "диск «».",
          std::nullopt}},
        {"1 234 not started of 2 000", binding("V9", "Бета", 2000, 1234), false, true,
         {"video|V9|/media/Бета/Архив", BannerTone::warning, "Очередь ждёт диск «Бета»",
          "2\u00a0000 проектов очереди привязаны к диску «Бета» (не подключён). 766 проектов уже начаты на нём и "
          "продолжатся, когда он появится — съёмка не делится между дисками. Не начатых: 1234 — их можно перенести "
          "на текущий диск «Видеоархив».",
          "Перенести не начатые сюда · 1234"}},
    };
    for (const auto& c : cases) {
        Scene s;
        if (!c.profile) s.noDisk();
        s.bindings = {c.binding};
        // "V9" is the UUID used by the bindings in the table, so this attaches the other disk; the
        // track's own disk is mounted in each row anyway.
        if (c.mounted) s.mounted.insert("V9");
        const auto notes = s.notes();
        // The size is asserted before notes[0] is read, as an empty list would make that access
        // undefined.
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(notes[0], c.note) << c.name << "\n" << notes[0].detail;
    }
    Scene own;  // a binding on the track's own disk gets no note
    // The binding has 3 projects not started, so it would earn a note with a move button on any
    // other disk; only the match with the profile's UUID suppresses it.
    own.bindings = {binding("DISK-A", "Свой", 3, 3)};
    EXPECT_TRUE(own.notes().empty());
}

// ---- Disk card --------------------------------------------------------------------------------

TEST(ArchiveDiskCard, Variants) {
    // The title is built from the profile name plus what is known about the volume; the subtitle
    // from the path, the mounted state and the free space. Each row removes or adds one of these
    // sources.
    const struct {
        const char* name;
        SceneSetup setup;
        DiskCard card;
    } cases[] = {
        {"no profile", [](Scene& s) { s.noDisk(); },
         {"Диск не выбран", "Мастер подключения покажет, что уже есть на диске и что нужно докачать.", "textTertiary",
          "Писать видео на другой диск…"}},
        {"profile without identity, photo", [](Scene& s) {
             // Same card as with no profile at all, so the name of a profile that points to no
             // disk is not shown. The photo track changes only the wording of the button.
             s.profile->identity.reset();
             s.in.track = MediaTrack::photo;
         },
         {"Диск не выбран", "Мастер подключения покажет, что уже есть на диске и что нужно докачать.", "textTertiary",
          "Писать фото на другой диск…"}},
        {"chosen, unmounted", [](Scene& s) { s.mounted.clear(); },
         {"Видеоархив", "/media/A/Видео · не подключён", "warning", "Писать видео на другой диск…"}},
        {"mounted, volume known, overview without free space", [](Scene& s) {
             ArchiveVolumeSnapshot v;
             v.volumeUUID = "DISK-A";
             v.displayName = "Архив А";
             // The sticker is reformatted for display: the number is padded to two digits and
             // parted from the word, so "7 video" becomes "07 · video". The volume's own name
             // follows it.
             v.stickerNumber = "7 video";
             s.volumes = {v};
             // The overview exists but has no free space value. The subtitle has to end after
             // "подключён" and not claim that 0 bytes are free.
             s.overview.emplace();
         },
         {"Видеоархив · 07 · video · Архив А", "/media/A/Видео · подключён", "success",
          "Писать видео на другой диск…"}},
        {"volume with empty sticker and name, free space", [](Scene& s) {
             ArchiveVolumeSnapshot v;
             v.volumeUUID = "DISK-A";
             s.volumes = {v};
             s.overview.emplace();
             // Free space of a gigabyte or more has two decimals: 1234567898 bytes give "1,23 ГБ",
             // in decimal units and with a comma.
             s.overview->freeBytes = 1'234'567'898;
         },
         {"Видеоархив · ", "/media/A/Видео · подключён · свободно 1,23 ГБ", "success", "Писать видео на другой диск…"}},
        {"negative free space as 0", [](Scene& s) {
             s.overview.emplace();
             // A negative value is present, unlike a missing one, so the free-space part is shown
             // with the amount raised to zero.
             s.overview->freeBytes = -10;
         },
         {"Видеоархив", "/media/A/Видео · подключён · свободно Ноль КБ", "success", "Писать видео на другой диск…"}},
    };
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        EXPECT_EQ(s.card(), c.card) << c.name << "\n" << s.card().title;
    }
}

// ---- Notice, pause line, catalog banner ------------------------------------------------------

TEST(ArchiveNotice, Variants) {
    // A notice shows one error at a time: the scan error first, then the inventory, then the plan.
    // The remaining flags change its title or its command, not which message is picked.
    const struct {
        const char* name;
        SceneSetup setup;
        std::optional<ArchiveNotice> notice;
    } cases[] = {
        {"no error", [](Scene&) {}, std::nullopt},
        {"busy hides every error", [](Scene& s) {
             s.in.inventoryErrorMessage = "сбой";
             // Any message would be out of date while work is under way, so the error stays hidden
             // until the operation ends.
             s.in.queueCommitting = true;
         }, std::nullopt},
        {"light re-check scan error is skipped", [](Scene& s) {
             // This error is told apart by its text alone; the row with "диск не читается" uses
             // the same field and is shown. Rewording the automatic re-check message where it is
             // produced would therefore make it appear as a notice.
             s.in.localArchiveScanError = "Автоматическая лёгкая перепроверка не прошла";
             s.in.inventoryErrorMessage = "сбой описи";
         },
         ArchiveNotice{"Проверка не завершилась", "сбой описи", "Свериться с Dropbox заново", ArchiveCommand::check}},
        {"light re-check alone", [](Scene& s) {
             s.in.localArchiveScanError = "Автоматическая лёгкая перепроверка не прошла";
         }, std::nullopt},
        {"scan error first", [](Scene& s) {
             s.in.localArchiveScanError = "диск не читается";
             // Both errors are set and the scan's text wins, although the title and the command
             // would be the same for either.
             s.in.inventoryErrorMessage = "сбой описи";
         },
         ArchiveNotice{"Проверка не завершилась", "диск не читается", "Свериться с Dropbox заново",
                       ArchiveCommand::check}},
        {"plan error alone", [](Scene& s) { s.in.queuePreparationError = "план"; },
         ArchiveNotice{"План очереди не собрался", "план", "Подготовить план заново", ArchiveCommand::preparePlan}},
        {"inventory and plan errors", [](Scene& s) {
             s.in.inventoryErrorMessage = "сбой описи";
             // With both set, the inventory error is shown and the command is a new check.
             // Preparing the plan again is offered only when the plan error stands alone.
             s.in.queuePreparationError = "план";
         },
         ArchiveNotice{"Проверка не завершилась", "сбой описи", "Свериться с Dropbox заново", ArchiveCommand::check}},
        {"stale folder list", [](Scene& s) {
             s.in.queuePreparationError = "план";
             // A plan error would normally offer to rebuild the plan. With a changed folder list
             // the plan's basis is outdated, so the title names the changed list and the command
             // becomes a full check.
             s.in.inventoryConfigurationStale = true;
         },
         ArchiveNotice{"Список папок Dropbox изменился", "план", "Свериться с Dropbox заново", ArchiveCommand::check}},
        {"no folder chosen", [](Scene& s) {
             // An empty choice of folders outranks the stale list: a check has nothing to read
             // until folders are picked, so the button opens the Dropbox card. The message itself
             // is still the plan error.
             s.in.sourceFoldersEmpty = true;
             s.in.inventoryConfigurationStale = true;
             s.in.queuePreparationError = "план";
         },
         ArchiveNotice{"Проверка не завершилась", "план", "Выбрать папки Dropbox…", ArchiveCommand::openDropboxCard}},
        {"present but empty", [](Scene& s) { s.in.inventoryErrorMessage = ""; },
         ArchiveNotice{"Проверка не завершилась", "", "Свериться с Dropbox заново", ArchiveCommand::check}},
    };
    for (const auto& c : cases) {
        Scene s;
        c.setup(s);
        EXPECT_EQ(s.notice(), c.notice) << c.name;
    }

    // pauseLine() reads the inputs directly, so no Scene is needed. An unset and an empty message
    // both give no line, unlike the notice above, where an empty inventory error still counts as
    // an error.
    ArchiveInputs in;
    EXPECT_EQ(pauseLine(in), std::nullopt);
    in.pauseStatusMessage = "";
    EXPECT_EQ(pauseLine(in), std::nullopt);
    in.pauseStatusMessage = "Пауза запрошена";
    EXPECT_EQ(pauseLine(in), "Пауза запрошена");
}

// The banner gets nothing but the message, so its wording has to decide between success and
// warning. A failed restore also arrives as a message, and showing it in the success tone would
// hide the failure. The text is passed on unchanged as the detail.
TEST(ArchiveCatalogBanner, FailedRestoreIsNotSuccess) {
    EXPECT_EQ(catalogRestoreBanner(std::nullopt), std::nullopt);
    EXPECT_EQ(catalogRestoreBanner("Каталог и очередь согласованы: повторно качать нечего."),
              (CatalogRestoreBanner{BannerTone::success, "Каталог сверен с очередью",
                                    "Каталог и очередь согласованы: повторно качать нечего."}));
    EXPECT_EQ(catalogRestoreBanner("Не удалось восстановить отметки из каталога: диск занят"),
              (CatalogRestoreBanner{BannerTone::warning, "Каталог не сверен с очередью",
                                    "Не удалось восстановить отметки из каталога: диск занят"}));
}

}  // namespace
}  // namespace vandrel
